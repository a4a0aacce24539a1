/*
 * Turns numbers into text, for display with grouping and for the article file without it.
 */
#include "formatos.h"

#include <cmath>

namespace {

// "1,234,567" from "1234567" (an optional sign kept in front).
QString agrupa(const QString& entero) {
    QString signo;
    QString d = entero;
    if (d.startsWith(QLatin1Char('-'))) {
        signo = QStringLiteral("-");
        d.remove(0, 1);
    }
    // Inserting from the right keeps the remaining positions valid: "1234567" gets commas at 4 and
    // then at 1.
    for (qsizetype i = d.size() - 3; i > 0; i -= 3)
        d.insert(i, QLatin1Char(','));
    return signo + d;
}

} // namespace

QString FormatoNumero(double v, int minDec, int maxDec) {
    if (!std::isfinite(v)) return QString();
    // Rounds the absolute value; the sign is decided afterwards from the rounded text.
    QString s = QString::number(std::fabs(v), 'f', maxDec);
    QString entero = s.section(QLatin1Char('.'), 0, 0);
    QString dec = maxDec > 0 ? s.section(QLatin1Char('.'), 1, 1) : QString();
    while (dec.size() > minDec && dec.endsWith(QLatin1Char('0')))
        dec.chop(1);
    QString r = agrupa(entero);
    if (!dec.isEmpty()) r += QLatin1Char('.') + dec;
    // True when only zeros and punctuation remain, so -0.0004 with three decimals shows "0", not
    // "-0".
    const bool cero =
        r.count(QLatin1Char('0')) + r.count(QLatin1Char(',')) + r.count(QLatin1Char('.')) == r.size();
    if (v < 0 && !cero) r.prepend(QLatin1Char('-'));
    return r;
}

QString FormatoPrecioArchivo(Currency precio) {
    if (precio.raw() <= 0) return QStringLiteral("0");
    // at most 15 significant digits, the rest rounded half away from zero (unsigned: no overflow
    // when the largest amounts round up)
    quint64 raw = quint64(precio.raw());
    int digitos = 0;
    for (quint64 v = raw; v > 0; v /= 10)
        ++digitos;
    if (digitos > 15) {
        quint64 p = 1;
        for (int i = 15; i < digitos; ++i)
            p *= 10;
        // With 16 digits p is 10: raw 1234567890123456 becomes 1234567890123460.
        raw = (raw / p + (raw % p >= p / 2 ? 1 : 0)) * p;
    }
    QString t = QString::number(raw / quint64(Currency::rawPerUnit));
    quint64 decimales = raw % quint64(Currency::rawPerUnit);
    if (decimales != 0) {
        // The left zeros keep each decimal in its place: with four decimals, a remainder of 500
        // becomes "0500" and then "05".
        QString d = QString::number(decimales).rightJustified(Currency::scale, QLatin1Char('0'));
        while (d.endsWith(QLatin1Char('0')))
            d.chop(1);
        t += QLatin1Char('.') + d;
    }
    return t;
}
