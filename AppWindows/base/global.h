#pragma once

class Conexiones;

// The connections of the running program (the main window's), or those a test set.
Conexiones* conexionesGlobales();
void setConexionesGlobales(Conexiones* c);
