/*
 * Holds the registered picker, without owning it, and decides whether an editor may open it now.
 */
#include "selector_articulos.h"

#include "comun/mensajes.h"
#include "comun/tmform.h"

namespace {
SelectorArticulos* g_selector = nullptr;
}

const QString TextoSelectorEnUso =
    QString::fromUtf8("La lista de artículos está en uso por otro documento; termine esa captura primero.");

SelectorArticulos* selectorArticulos() {
    return g_selector;
}

void setSelectorArticulos(SelectorArticulos* s) {
    g_selector = s;
}

bool SelectorLibrePara(const TMForm* forma) {
    const TMForm* actual = g_selector ? g_selector->atendido() : nullptr;
    // Refused just when a different editor is being served and is still in its modal run.
    if (!actual || actual == forma || !actual->enModal()) return true;
    MsgBox(TextoSelectorEnUso, TituloAviso, mb::IconInformation);
    return false;
}
