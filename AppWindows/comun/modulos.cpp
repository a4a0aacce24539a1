/*
 * Keeps the module registry, keyed by number, and a pointer to the running program that it does
 * not own.
 */
#include "modulos.h"

#include <QMap>

namespace {

// Built on first use, so static initialisers can register modules.
QMap<int, DefModulo>& registrados() {
    static QMap<int, DefModulo> m;
    return m;
}

Modulos* g_programa = nullptr;

} // namespace

void registraModulo(int modulo, const QString& clase, FabricaModulo crear) {
    registrados().insert(modulo, DefModulo{clase, std::move(crear)});
}

const DefModulo* moduloRegistrado(int modulo) {
    auto it = registrados().constFind(modulo);
    return it == registrados().constEnd() ? nullptr : &*it;
}

Modulos* programa() { return g_programa; }

void setPrograma(Modulos* p) { g_programa = p; }
