#pragma once
// Purchase lines taken from a workbook: which columns hold key, name, units and cost, how each
// cell reads as a quantity, an amount or a text, and the walk over the rows that adds one line
// per row through the editor's own line entry. No widgets.

#include "purchasing/cmp_documentos.h"
#include "sheet/lector.h"

#include <QString>
#include <functional>

class AlmacenRegistro;
class Conexiones;

namespace cmp {

// The column dialog's values: column letters and the first row of data.
struct ColumnasExcel {
    QString clave = QStringLiteral("A");
    QString nombre = QStringLiteral("B");
    QString unidades = QStringLiteral("C");
    QString costo = QStringLiteral("D");
    int renglon = 2;
};

// The stored settings, each empty one by its default.
ColumnasExcel LeeColumnasExcel(AlmacenRegistro& r);
void GuardaColumnasExcel(AlmacenRegistro& r, const ColumnasExcel& c);

// A cell as a quantity or an amount: a number cell's number, a text holding a number (blanks
// trimmed, a point for decimals) that number, anything else 0. Quantities keep five decimals.
fb::Decimal CantidadCelda(const sheet::Celda& c);
Currency ImporteCelda(const sheet::Celda& c);
// A cell as a key or a name: a text cell's text, a number cell's plain decimal text
// (7501234567890, 2.5), anything else empty.
QString TextoCelda(const sheet::Celda& c);

struct ResultadoExcel {
    int importados = 0;
    bool fallo = false; // the walk stopped: the lines added before stay
    QString texto;      // the message shown at the end
    QString titulo;
    int flags = 0;
};

// The editor's line entry: adds the article with those units (no key, no date) and gives the
// line just added, or nullptr when the editor refuses it.
using AgregaArticulo = std::function<LineaCompra*(int articuloId, const fb::Decimal& unidades)>;

// Every row from the first row of data to the last row of the sheet's used range: units above 0,
// the article by its exact name, else (only when no article has that name) by its key; the line
// added takes the cost cell as its price. A file that cannot be read, and any failure on the way,
// give "No fue posible abrir el archivo: " and its text.
class ImportaExcel {
public:
    explicit ImportaExcel(Conexiones& c);
    ResultadoExcel Importa(const QString& archivo, const ColumnasExcel& col, const AgregaArticulo& agrega);
    ResultadoExcel Importa(const sheet::Hoja& hoja, const ColumnasExcel& col, const AgregaArticulo& agrega);

private:
    int porNombre(const QString& nombre);
    int porClave(const QString& clave);
    Conexiones& m_c;
};

} // namespace cmp
