#pragma once

// The program's number formats, each named for what it shows; "," between thousands and "."
// before the decimals whatever the machine's locale.

#include "fb/currency.h"

#include <QString>

// A number with at least minDec and at most maxDec decimals: "#,##0.###" is (0, 3), "#,##0.00"
// is (2, 2). A value that shows as zero has no sign; not a finite number: empty.
QString FormatoNumero(double v, int minDec, int maxDec);
// A quantity of a document's lines, "#,##0.###".
inline QString FormatoCantidad(double v) { return FormatoNumero(v, 0, 3); }
// An amount of money shows as Currency::format(2) says it: "#,##0.00" from its exact value.
// A price as the collector's article file writes it: four decimals without trailing zeros, at
// most 15 significant digits, "." as point, no grouping; a negative price is "0".
QString FormatoPrecioArchivo(Currency precio);
