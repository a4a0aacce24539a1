#pragma once

// The article file of the handheld collectors ("ART.TXT") and the launch of the collector
// utility that sends it, without windows.

#include "fb/currency.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class AlmacenRegistro;
class Conexiones;

namespace colectora {

// The collector settings both actions read first.
struct AjustesColectora {
    int lista = 0;     // "PrecioArticulosUnitech"
    int com = 0;       // "com"
    QString direccion; // "pt_address": the store, then etiquetas.ini, then "A"
};

// Throws ErrorRegistro when the port or the price list is not a whole number (nothing else has
// been done then). `ini` is the path of etiquetas.ini (may not exist).
AjustesColectora LeeAjustes(AlmacenRegistro& r, const QString& ini);

// The machine-wide folder of the collector files (getProgramData() + "/Ostrevia/"), with its
// trailing separator; empty when there is none.
QString carpetaArchivos();
QString rutaArchivo();                   // "ART.TXT" there
QString rutaBatch(const QString& modelo); // "batch_ht.txt" for "HT-630", "batch_pt.txt" for "PT-630"
// The utility under the program's install folder, which only the administrator writes.
QString rutaUtilidad();

// One line of the file, CR LF included, in Windows-1252: commas, carriage returns and line
// feeds of the name removed; a character outside the code page becomes "?".
QByteArray lineaArticulo(const QString& clave, const QString& nombre, Currency precio);

// The query of every key of every article with the article's name and its price in :lista.
QString consultaArticulos();

struct Resultado {
    int lineas = 0;
    int omitidos = 0; // rows without a key
};

// Writes the article file at `ruta`, replaced whole or not at all: a failing query leaves the
// earlier file. The query runs in the company read transaction; `log` receives each log line
// as it is written. Throws fb::Error or std::runtime_error.
Resultado GeneraArchivo(Conexiones& c, int lista, const QString& ruta,
                        const std::function<void(const QString&)>& log = {});

// The utility's arguments: "/exit", "/comport:N", "/ptaddr:A", "/batch:<path>".
QStringList argumentosUtilidad(const AjustesColectora& a, const QString& batch);
// Starts the utility detached in its own folder; false when it cannot be started.
bool lanzaUtilidad(const QString& exe, const QStringList& argumentos);

} // namespace colectora
