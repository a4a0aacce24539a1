/*
 * Splits a folio into its letters and its number part, and rebuilds it short, padded or advanced
 * by one. Numbers are handled as text, and only obtenConsecutivo converts to int.
 */
#include "folios.h"

#include "comun.h"

namespace {

struct Partes {
    QString serie;
    QString numero;
};

// Lower-case letters end the series: "Ab12" splits into "A" and "b12".
Partes separa(const QString& F) {
    qsizetype i = 0;
    while (i < F.size() && F.at(i) >= QLatin1Char('A') && F.at(i) <= QLatin1Char('Z')) ++i;
    return {F.left(i), F.mid(i)};
}

QString sinCerosIniciales(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char('0')) ++i;
    return s.mid(i);
}

// The decimal digits the number part begins with (after blanks), plus one. Done on
// the digits themselves so that no folio number is too long to advance.
QString siguienteNumero(const QString& numero) {
    qsizetype i = 0;
    while (i < numero.size() && numero.at(i).isSpace()) ++i;
    qsizetype end = i;
    while (end < numero.size() && numero.at(end) >= QLatin1Char('0') && numero.at(end) <= QLatin1Char('9'))
        ++end;
    // The zeros are dropped here and the caller pads again. Text after the digits is lost: "12B"
    // advances to "13".
    QString digits = sinCerosIniciales(numero.mid(i, end - i));
    // Carries from the right: "199" turns both nines into 0, then 1 into 2, giving "200".
    for (qsizetype k = digits.size() - 1; k >= 0; --k) {
        if (digits.at(k) != QLatin1Char('9')) {
            digits[k] = QChar(digits.at(k).unicode() + 1);
            return digits;
        }
        digits[k] = QLatin1Char('0');
    }
    // Reached when every digit was 9 or there were none: "99" gives "100", and an empty number
    // gives "1".
    return QLatin1Char('1') + digits;
}

} // namespace

QString FolioCorto(const QString& F) {
    const Partes p = separa(F);
    return Trim(p.serie + sinCerosIniciales(p.numero));
}

QString FolioCompleto(const QString& F, int Largo) {
    const Partes p = separa(F);
    return p.serie + Strg(QStringLiteral("0"), Largo - int(p.numero.size()) - int(p.serie.size())) + p.numero;
}

QString IncrementaFolio(const QString& F, int Largo) {
    const Partes p = separa(F);
    const QString n = siguienteNumero(p.numero);
    // The padding is measured with the new number, so "A99" with Largo 5 gives "A0100".
    return p.serie + Strg(QStringLiteral("0"), Largo - int(p.serie.size() + n.size())) + n;
}

int obtenConsecutivo(const QString& Folio) {
    return Str2Int(sinCerosIniciales(separa(Folio).numero));
}
