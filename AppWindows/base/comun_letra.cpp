/*
 * Writes an amount of money in Spanish words. Both Num2Letra overloads refuse negative amounts,
 * turn the rest into text with exactly two decimals and hand it to enLetra. That routine works on
 * digits, not on the number: it pads the whole part to 15 digits, walks five groups of three from
 * the left and appends each group's words and scale. The cents are copied as digits.
 */
#include "comun.h"

#include <cmath>

namespace {

// Stems without their ending: enLetra adds "os " or "as ". Entries 0 and 1 are blank because 1 is
// written "cien" or "ciento".
const char* const centenas[] = {"",           "",           "doscient", "trescient", "cuatrocient",
                                "quinient",   "seiscient",  "setecient", "ochocient", "novecient"};
const char* const decenas[] = {"", "", "", "treinta ", "cuarenta ", "cincuenta ", "sesenta ", "setenta ",
                               "ochenta ", "noventa "};
const char* const unidades[] = {"", "", "dos ", "tres ", "cuatro ", "cinco ", "seis ", "siete ", "ocho ",
                                "nueve "};
// Used when the tens digit is 1 and the units digit is 2 or more; 10 and 11 are written
// separately.
const char* const dieciAlgo[] = {"", "", "doce ", "trece ", "catorce ", "quince ", "dieciseis ",
                                 "diecisiete ", "dieciocho ", "diecinueve "};

// amount: "<whole>.<cents>", whole without sign or leading zeros.
QString enLetra(const QString& amount, QChar cGenero) {
    // Relies on the text ending in a point and two digits: "1234.50" splits into "1234" and "50".
    const QString cents = amount.right(2);
    const QString whole = amount.left(amount.size() - 3);
    // A longer whole part would not fit the five groups, and the digits would be read at the wrong
    // scale.
    if (whole.size() > 15) return QString();
    // "1234" becomes 000 000 000 001 234, read as "mil doscientos treinta y cuatro".
    const QString digits = whole.rightJustified(15, QLatin1Char('0'));
    const bool femenino = cGenero.toUpper() == QLatin1Char('F');
    const bool cero = whole.toLongLong() == 0;

    QString words;
    // Group 5 is the leftmost (billions), group 1 the units.
    for (int group = 5; group >= 1; --group) {
        const QString g = digits.mid((5 - group) * 3, 3);
        const int c = g.at(0).unicode() - '0';
        const int d = g.at(1).unicode() - '0';
        const int u = g.at(2).unicode() - '0';
        const bool uno = g == QLatin1String("001");
        const bool algo = g != QLatin1String("000");

        // 100 alone is "cien"; 101 starts with "ciento".
        if (c == 1)
            words += (d == 0 && u == 0) ? QLatin1String("cien ") : QLatin1String("ciento ");
        else if (c >= 2)
            words += QLatin1String(centenas[c]) +
                     ((group <= 2 && femenino) ? QLatin1String("as ") : QLatin1String("os "));

        // "veinti" has no trailing blank, so the unit joins it: 25 is "veinticinco", while 35 is
        // "treinta y cinco".
        if (d == 1 && u == 0)
            words += QLatin1String("diez ");
        else if (d == 2)
            words += u == 0 ? QLatin1String("veinte ") : QLatin1String("veinti");
        else if (d >= 3)
            words += QLatin1String(decenas[d]) + (u != 0 ? QLatin1String("y ") : QLatin1String());

        if (u == 0) {
            // Zero is written once, in the last group, and only when the whole part is zero; 1000
            // stays "mil".
            if (cero && group == 1) words += QLatin1String("cero");
        } else if (u == 1) {
            if (d == 1)
                words += QLatin1String("once ");
            else if ((group == 2 || group == 4) && uno)
                ; // "mil", not "un mil"
            else if (group >= 3)
                words += QLatin1String("un ");
            else
                words += femenino ? QLatin1String("una ") : QLatin1String("un ");
        } else {
            words += QLatin1String(d == 1 ? dieciAlgo[u] : unidades[u]);
        }

        switch (group) {
        case 2:
        case 4:
            if (algo) words += QLatin1String("mil ");
            break;
        case 3:
            // The word is also needed when this group is 000 but the thousands of millions are
            // not: 2000000000 gives "dos mil millones".
            if (algo || digits.mid(3, 3) != QLatin1String("000"))
                words += uno ? QStringLiteral("millón ") : QStringLiteral("millones ");
            break;
        case 5:
            if (algo) words += uno ? QStringLiteral("billón ") : QStringLiteral("billones ");
            break;
        default:
            break;
        }
    }
    while (words.endsWith(QLatin1Char(' '))) words.chop(1);

    // The singular is for a whole part of exactly 1: 1.50 gives "Son: un peso 50/100 M.N.".
    return QStringLiteral("Son: ") + words + QLatin1String(" peso") +
           (whole == QLatin1String("1") ? QLatin1String(" ") : QLatin1String("s ")) + cents +
           QLatin1String("/100 M.N.");
}

} // namespace

// The sign test comes first because enLetra would take a minus sign for a digit.
QString Num2Letra(Currency Numero, QChar cGenero) {
    if (Numero.raw() < 0) return QString();
    return enLetra(Numero.toString(2), cGenero);
}

// The 'f' format never uses an exponent, so the text keeps the shape enLetra cuts up.
QString Num2Letra(double Numero, QChar cGenero) {
    if (!std::isfinite(Numero) || Numero < 0) return QString();
    // + 0.0 turns a negative zero into zero, which would otherwise be written "-0.00".
    return enLetra(QString::number(Numero + 0.0, 'f', 2), cGenero);
}
