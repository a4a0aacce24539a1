#pragma once

// Folios of the ERP's documents: a series of capital letters A to Z followed by
// a number, stored zero-padded to the ERP's nine characters (A00000123) and shown
// without the zeros (A123). The series is the leading run of the letters A to Z
// and may be empty; whatever follows it is the number part.

#include <QString>

// The short display form: series and number without its leading zeros, with
// every blank, carriage return and line feed removed ("A00000123" -> "A123").
QString FolioCorto(const QString& F);
// The full form: zeros between series and number up to Largo characters
// ("A123", 9 -> "A00000123"); a longer folio is left as it is.
QString FolioCompleto(const QString& F, int Largo);
// The next folio, zero-padded to Largo ("A00000123" -> "A00000124"); it grows
// past Largo when the number needs more digits ("ZZ9999999" -> "ZZ10000000").
// A number part that does not begin with a number counts as 0.
QString IncrementaFolio(const QString& F, int Largo);
// The number of a folio ("INV000017" -> 17); 0 when it has none.
int obtenConsecutivo(const QString& Folio);
