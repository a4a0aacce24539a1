#pragma once

// The arithmetic of purchase lines and totals, exact: money as Currency (four decimals),
// quantities to five decimals and percentages to six as fb::Decimal. Each result is computed
// exactly, brought to four decimals once (nearest, ties to even) and, where the document shows
// cents, rounded by Redondea.

#include "fb/currency.h"
#include "fb/decimal.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace cmp {

constexpr int EscalaCantidad = 5;   // UNIDADES numeric(18,5)
constexpr int EscalaPorcentaje = 6; // PCTJE_TYPE numeric(9,6)

// Text with "." as the point to a quantity or a percentage at its scale; nullopt when it is no
// number or has more decimals than the scale keeps.
std::optional<fb::Decimal> Cantidad(QStringView texto);
std::optional<fb::Decimal> Porcentaje(QStringView texto);
// Any decimal brought to the given scale; more decimals round to nearest, ties to even.
fb::Decimal AEscala(const fb::Decimal& d, int escala);

// A line's amount: price x quantity, less its discount percentage, to four decimals, then to cents.
Currency Neto(Currency precio, const fb::Decimal& cantidad, const fb::Decimal& descuento);
// A line's tax: rate / 100 x amount, to four decimals (never to cents).
Currency Impuestos(const fb::Decimal& porcImpuesto, Currency neto);

enum class TipoDescuento { Porcentaje, Importe };

// What CalculaTotal needs of one line.
struct LineaTotal {
    Currency neto;
    Currency impuestos;
    fb::Decimal cantidad;
};

struct Totales {
    Currency DescImp;     // extra discount as an amount
    Currency DescPor;     // extra discount as a percentage (four decimals)
    Currency PreSubTotal; // sum of the line amounts
    Currency SubTotal;    // after the extra discount
    Currency Impuestos;
    Currency Total;
    int Partidas = 0;
    qint64 Unidades = 0; // each line's units rounded to a whole number, ties to even
};

// The document totals. `descuento` is the typed extra discount (a percentage or an amount by
// `tipo`); it applies only when it and the lines' sum are above 0.
Totales CalculaTotal(const QList<LineaTotal>& lineas, TipoDescuento tipo, Currency descuento);

// The extra discount's bound: a percentage above 100, an amount above the lines' sum.
bool DescuentoExcesivo(TipoDescuento tipo, Currency descuento, Currency preSubTotal);
// "El porcentaje de descuento extra incorrecto. Es demasiado grande." and its amount twin.
QString TextoDescuentoExcesivo(TipoDescuento tipo);

// The price-variation check of a new price P against the reference C with tolerance T (percent):
// passes when (100 - T) x C <= P x 100 <= (100 + T) x C, exactly. Only the variation shown is
// rounded.
struct Variacion {
    bool fuera = false; // the question must be asked
    Currency v;         // P x 100 / C - 100, to four decimals
    QString pregunta;   // "El precio de compra cambia en ..." when fuera
};
Variacion RevisaVariacion(Currency precio, Currency costoInicial, const fb::Decimal& tolerancia);

} // namespace cmp
