/*
 * Holds what the signed-in user may do as one permission word per module. CargaAccesos fills the
 * shared array at sign-in; PalabraAcceso and AccionHabilitada then read it without going to the
 * database. Until it is loaded every word is 0 and no module is open. The company's name is looked
 * up separately, with a default behind it.
 */
#include "permisos.h"

#include "conexiones.h"
#include "entorno.h"
#include "global.h"

#include <stdexcept>

std::array<quint32, NumModulos> Accesos{};
QString GlobalClavePers;

// "Mi Empresa"
const char* const EmpresaPredeterminadaCifrada = "030095202147016194227149245215";

QString EmpresaPredeterminada() {
    return Desencripta2(QString::fromLatin1(EmpresaPredeterminadaCifrada));
}

bool EsAdministrador(const QString& usuario) {
    // An exact comparison, case included, so usuario must come in the form NombreAdministrador
    // gives.
    return usuario == NombreAdministrador();
}

void FijaAccesos(quint32 valor) {
    Accesos.fill(valor);
}

void CargaAccesos(Conexiones& c, const QString& usuario) {
    if (EsAdministrador(usuario)) {
        FijaAccesos(AccesoAdministrador);
    } else {
        // Cleared before the query, so a module without a row does not keep the previous user's
        // word.
        FijaAccesos(0);
        fb::Statement q(c.fbDatabase, &c.fbViewTrans);
        q.setAutoStart(true);
        q.setSql(QStringLiteral("select modulo,acceso from kvo_permisos where usuario=:u"));
        q.setParam(QStringLiteral("u"), usuario);
        q.exec();
        while (q.next()) {
            if (q.field(0).isNull()) continue;
            const qint64 modulo = q.field(0).asInt64();
            // a row of a module this program does not have is no permission
            if (modulo < 0 || modulo >= NumModulos) continue;
            // Only the low 32 bits are kept: a stored -1 becomes 0xFFFFFFFF, every option. If a
            // module has two rows, the last one read counts.
            Accesos[std::size_t(modulo)] = q.field(1).isNull() ? 0u : quint32(q.field(1).asInt64());
        }
        q.close();
    }
    // Runs after both branches, so even the administrator's word for module 0 ends as 1.
    Accesos[0] = 1;
}

quint32 PalabraAcceso(int modulo) {
    if (modulo < 0 || modulo >= NumModulos) return 0;
    return Accesos[std::size_t(modulo)];
}

bool AccionHabilitada(int modulo) {
    // One option bit is enough; which options are granted is for the caller to test in the word.
    return PalabraAcceso(modulo) != 0;
}

QString NombreEmpresa(Conexiones& c) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setAutoStart(true);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select Valor from registry where padre_id=(select elemento_id from registry "
                            "where padre_id=0 and nombre='DatosEmpresa') and nombre='Nombre'"));
    q.exec();
    QString nombre;
    if (q.next() && !q.field(0).isNull()) nombre = q.field(0).asString().trimmed();
    q.close();
    // A missing row, a null and a name of blanks all end here as an empty text.
    return nombre.isEmpty() ? EmpresaPredeterminada() : nombre;
}
