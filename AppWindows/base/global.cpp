/*
 * Holds one process-wide pointer, null until set, without owning it.
 */
#include "global.h"

namespace {
Conexiones* g_conexiones = nullptr;
}

Conexiones* conexionesGlobales() { return g_conexiones; }
void setConexionesGlobales(Conexiones* c) { g_conexiones = c; }
