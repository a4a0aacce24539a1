#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

// Linear bar codes through libzint, as geometry: the bars as rectangles and
// the human-readable line, in thousandths of a millimetre from the symbol's
// top left corner. Reports and labels both draw them from here.
namespace rpt {

enum class Simbologia { Code128, Code39, Ean13, Ean8, UpcA, Int2de5 };

// The template names (bcCode128, bcEAN_13, ...); nothing for the others.
std::optional<Simbologia> simbologiaDe(const QString& nombre);

struct OpcionesBarras {
    Simbologia simbologia = Simbologia::Code128;
    double modulo = 254;          // width of the narrowest bar
    double alto = 12700;          // the whole symbol, text included
    bool legible = true;          // the human-readable line under the bars
    bool digitoControl = true;    // Code 39 and 2 of 5: add the optional check digit
    double altoTexto = 2540;      // height of the human-readable line
};

struct Barras {
    std::vector<QRectF> barras;
    QString texto;      // the human-readable line (check digits included)
    QRectF cajaTexto;   // where it goes, centred under the bars
    double ancho = 0;   // width of the symbol
    double alto = 0;
    QString error;      // data the symbology does not take; nothing is drawn
    bool valido() const { return error.isEmpty(); }
};

Barras codificaBarras(const QString& datos, const OpcionesBarras& opciones);

// Black bars and the text (font given by the caller) with `origen` as the symbol's corner.
void pintaBarras(QPainter& p, const Barras& b, QPointF origen);

} // namespace rpt
