#pragma once

// What leaves the label list: the rows file the label program prints from, the label program's
// start, the list as a workbook and the print table of the templates.

#include "fb/currency.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace mt {
class Table;
}

namespace etiquetas {

class Etiquetas;

extern const QString MsgSinSeleccion; // "No hay artículos seleccionados a imprimir"
extern const QString MsgNoImprimio;   // "No fue posible imprimir el archivo, inténtelo manualmente"

// A price as the label program reads it: "." as point, no grouping, no trailing zeros (12.5, 100).
QString PrecioCorto(Currency c);

// The rows file: one line per ticked row in entry order, CR LF, Windows-1252, no byte order mark.
// Empty when no row is ticked.
QByteArray ArchivoBar(const Etiquetas& et);

// The file of `nombre` in `carpeta` whose extension is `extension` in any case ("Chico.BTW" for
// ".btw"), the one spelt as given first; empty when there is none.
QString ArchivoDeNombre(const QString& carpeta, const QString& nombre, const QString& extension);

// The label program's arguments: the format file as one argument, then the settings' parameters.
QStringList ArgumentosBar(const QString& carpeta, const QString& formato, const QString& parametros);

struct SalidaBar {
    enum Estado { SinArticulos, ErrorArchivo, NoIniciado, Iniciado } estado = SinArticulos;
    QString texto; // what the window shows; empty when started
};

// "Imprimir" through the label program: stores the format, writes the rows file of "BarTenderText"
// whole and starts the program of "BarTenderExe" in its own folder without waiting for it.
SalidaBar ImprimeBar(Etiquetas& et, const QString& formato);

// One column of the exported list.
struct ColumnaLibro {
    int campo = 0;
    QString titulo;
    enum Tipo { General, Texto, Moneda, SiNo } tipo = General;
};

// The list as the workbook "Cenefa": the header "Cenefa - " and the date in the first row, the
// captions in the second, then the rows in the order `filas` gives. Throws sheet::Error.
void ExportaLibro(const mt::Table& t, const QList<ColumnaLibro>& columnas, const QList<int>& filas,
                  const QString& archivo, const QDate& hoy);

} // namespace etiquetas
