/*
 * Turns report values into display text by format strings in which 0, #, point and comma shape
 * numbers and letters such as d, m, y and h shape dates. A number format is split into sections, a
 * section is chosen from the sign and the rounded value, and its digits are composed with the
 * separators in Regional. Doubles and decimals share that path and differ just in how they are
 * rounded. Dates are scanned left to right, with recursive calls for the regional patterns.
 * textoDato picks the route from the type a cell holds.
 */
#include "formato.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace rpt {

namespace {

// --- numbers -----------------------------------------------------------------

struct Seccion {
    // Literal text before the first digit place; in a section with no digit place it holds the
    // whole literal text, which is why formatea can return it alone.
    QString prefijo;
    QString sufijo;
    // Count of 0 places left of the point; a # there sets digitos but demands no digit.
    int minEnteros = 0;
    int minDecimales = 0;
    int maxDecimales = 0;
    bool miles = false;
    bool digitos = false; // has any digit place
};

// Splits at semicolons outside quotes. The quotes stay in the pieces because leeSeccion still
// needs them to tell literals from places. The last piece is appended even when empty, so the
// result has at least one entry and sec.at(0) is valid.
QStringList secciones(const QString& f) {
    QStringList r;
    QString actual;
    QChar comilla;
    for (QChar c : f) {
        if (!comilla.isNull()) {
            if (c == comilla) comilla = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            comilla = c;
        } else if (c == QLatin1Char(';')) {
            r << actual;
            actual.clear();
            continue;
        }
        actual += c;
    }
    r << actual;
    return r;
}

// Parses one section. "$ #,##0.0#" gives prefijo "$ ", miles true, minEnteros 1, minDecimales 1
// and maxDecimales 2.
Seccion leeSeccion(const QString& f) {
    Seccion s;
    bool enDecimales = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        QString literal;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype k = f.indexOf(c, i + 1);
            // An unclosed quote runs to the end of the section.
            if (k < 0) k = f.size();
            literal = f.mid(i + 1, k - i - 1);
            i = k;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            s.digitos = true;
            if (enDecimales) {
                ++s.maxDecimales;
                // A 0 makes every decimal place up to it mandatory, so "0.#0" requires two
                // decimals.
                if (c == QLatin1Char('0')) s.minDecimales = s.maxDecimales;
            } else if (c == QLatin1Char('0')) {
                ++s.minEnteros;
            }
            continue;
        } else if (c == QLatin1Char('.')) {
            if (!enDecimales) {
                enDecimales = true;
                s.digitos = true;
            }
            continue;
        } else if (c == QLatin1Char(',')) {
            // One comma anywhere before the point turns on grouping for the whole integer part;
            // its position does not matter.
            if (!enDecimales) s.miles = true;
            continue;
        } else {
            literal = c;
        }
        (s.digitos ? s.sufijo : s.prefijo) += literal;
    }
    return s;
}

// The absolute value rounded to `dec` decimals: integer digits and exactly `dec` decimals.
using Redondeo = std::function<std::pair<QString, QString>(int dec)>;

// Builds the text from digits already rounded to maxDecimales. With "#,##0.0#" and a comma for
// thousands, the parts "1234" and "50" become "1,234.5".
QString compone(const Seccion& s, const std::pair<QString, QString>& partes, const Regional& r) {
    QString entero = partes.first;
    while (entero.size() > 1 && entero.startsWith(QLatin1Char('0')))
        entero.remove(0, 1);
    // Without a 0 place a lone zero disappears, so 0.5 under "#.##" prints as ".5".
    if (entero == QLatin1String("0") && s.minEnteros == 0) entero.clear();
    // Padding comes before grouping so that the added zeros are grouped too: 5 under "0,000" gives
    // "0,005".
    while (entero.size() < s.minEnteros)
        entero.prepend(QLatin1Char('0'));
    if (s.miles && entero.size() > 3) {
        QString g;
        const qsizetype n = entero.size();
        for (qsizetype i = 0; i < n; ++i) {
            // A separator goes in where the digits left are a multiple of three; the test on i
            // keeps it from leading the number.
            if (i > 0 && (n - i) % 3 == 0) g += r.separadorMiles;
            g += entero.at(i);
        }
        entero = g;
    }
    QString dec = partes.second;
    // Drops optional trailing zeros, but not below the count the 0 places demand.
    while (dec.size() > s.minDecimales && dec.endsWith(QLatin1Char('0')))
        dec.chop(1);
    QString t = s.prefijo + entero;
    if (!dec.isEmpty()) t += r.separadorDecimal + dec;
    return t + s.sufijo;
}

bool todoCeros(const std::pair<QString, QString>& p) {
    for (QChar c : p.first + p.second)
        if (c != QLatin1Char('0')) return false;
    return true;
}

QString formatea(bool negativo, const Redondeo& redondea, const QString& formato, const Regional& r) {
    const QStringList sec = secciones(formato);
    const Seccion pos = leeSeccion(sec.at(0));
    // Rounding comes before the choice of section, so zero means zero as printed: -0.004 under
    // "0.00" takes the zero section if there is one and otherwise gives "0.00" with no minus.
    std::pair<QString, QString> partes = redondea(pos.maxDecimales);
    const bool cero = todoCeros(partes);
    if (cero && sec.size() > 2 && !sec.at(2).isEmpty()) {
        const Seccion z = leeSeccion(sec.at(2));
        return z.digitos ? compone(z, redondea(z.maxDecimales), r) : z.prefijo;
    }
    // A negative section gets the absolute value and no automatic minus; it must bring its own
    // sign, as in "0.00;(0.00)". An empty section falls back to the first one, which does get the
    // minus. The value is rounded again because the section may have another number of decimals.
    if (negativo && !cero && sec.size() > 1 && !sec.at(1).isEmpty()) {
        const Seccion n = leeSeccion(sec.at(1));
        return n.digitos ? compone(n, redondea(n.maxDecimales), r) : n.prefijo;
    }
    if (!pos.digitos) return pos.prefijo;
    const QString t = compone(pos, partes, r);
    return negativo && !cero ? QLatin1Char('-') + t : t;
}

std::pair<QString, QString> partesDoble(double v, int dec) {
    const QString s = QString::number(std::fabs(v), 'f', dec);
    const qsizetype p = s.indexOf(QLatin1Char('.'));
    if (p < 0) return {s, QString()};
    return {s.left(p), s.mid(p + 1)};
}

std::pair<QString, QString> partesDecimal(const fb::Decimal& v, int dec) {
    const fb::Decimal d = v.rescaled(dec); // half away from zero; throws when it does not fit
    // The lowest 64-bit value has no positive counterpart, so its digits are written out instead
    // of negated.
    QString digitos = d.value == std::numeric_limits<qint64>::min()
                          ? QStringLiteral("9223372036854775808")
                          : QString::number(d.value < 0 ? -d.value : d.value);
    // Leaves at least one integer digit before the cut: 5 with two decimals becomes "005", then
    // "0" and "05".
    while (digitos.size() <= dec)
        digitos.prepend(QLatin1Char('0'));
    return {digitos.left(digitos.size() - dec), digitos.right(dec)};
}

// Tidies an unformatted number: "1.50" becomes "1.5" and "2.00" becomes "2". Exponent forms are
// left unstripped, since zeros at their end belong to the exponent. The regional separator goes in
// last because the steps above look for a point.
QString general(QString s, const Regional& r) {
    if (s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    s.replace(QLatin1Char('.'), r.separadorDecimal);
    return s;
}

} // namespace

QString formateaNumero(double v, const QString& formato, const Regional& r) {
    if (std::isnan(v) || std::isinf(v)) return QString::number(v);
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as 0.3.
    if (formato.isEmpty()) return general(QString::number(v, 'g', 15), r);
    return formatea(
        v < 0, [v](int dec) { return partesDoble(v, dec); }, formato, r);
}

QString formateaNumero(const fb::Decimal& v, const QString& formato, const Regional& r) {
    if (formato.isEmpty()) return general(v.toString(), r);
    bool exacto = true;
    const QString t = formatea(
        v.value < 0,
        [&](int dec) {
            try {
                return partesDecimal(v, dec);
            } catch (const std::exception&) {
                // The double stands in just to let formatea finish. The flag then discards that
                // text and the whole format is redone in double, so that the choice of section and
                // the digits come from the same arithmetic.
                exacto = false;
                return partesDoble(v.toDouble(), dec);
            }
        },
        formato, r);
    return exacto ? t : formateaNumero(v.toDouble(), formato, r);
}

// --- dates -------------------------------------------------------------------

QString formateaFechaHora(const QDateTime& v, const QString& formato, const Regional& r) {
    // An empty format means "c", which expands fechaCorta. The regional date and time patterns
    // must therefore be neither empty nor contain a letter that leads back to themselves, or the
    // recursion would not end.
    const QString f = formato.isEmpty() ? QStringLiteral("c") : formato;
    const QDate d = v.date();
    const QTime t = v.time().isValid() ? v.time() : QTime(0, 0);
    // Looked up ahead of the scan because the marker usually follows the hour it affects. Each
    // recursive call decides this afresh from its own pattern.
    const bool doce = f.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                      f.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                      f.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    QString out;
    // Separators and quoted text leave the flag set, so in "dd/mm hh:mm" the first mm is the month
    // and the second the minutes.
    bool trasHora = false; // an "m" right after an hour means minutes
    auto dos = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    qsizetype i = 0;
    // Length of the run of the same letter from i, ignoring case; it does not advance i.
    auto corre = [&](QChar c) {
        qsizetype k = i;
        while (k < f.size() && f.at(k).toLower() == c.toLower())
            ++k;
        return int(k - i);
    };
    while (i < f.size()) {
        const QChar c = f.at(i);
        const QChar l = c.toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype k = f.indexOf(c, i + 1);
            if (k < 0) k = f.size();
            out += f.mid(i + 1, k - i - 1);
            i = k + 1;
            continue;
        }
        // The three markers are matched before single letters, otherwise their "m" would be read
        // as a month or minutes.
        if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            i += 5;
            continue;
        }
        if (f.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("a.m.") : QStringLiteral("p.m.");
            i += 4;
            continue;
        }
        if (f.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QLatin1Char('a') : QLatin1Char('p');
            i += 3;
            continue;
        }
        if (l == QLatin1Char('c')) {
            out += formateaFechaHora(QDateTime(d, QTime(0, 0)), r.fechaCorta, r);
            // Midnight prints the date alone, so a value without a time part shows no 00:00.
            if (t != QTime(0, 0))
                out += QLatin1Char(' ') + formateaFechaHora(QDateTime(d, t), r.horaLarga, r);
            ++i;
            continue;
        }
        const int n = (l.isLetter()) ? corre(c) : 1;
        if (l == QLatin1Char('d')) {
            if (n == 1)
                out += QString::number(d.day());
            else if (n == 2)
                out += dos(d.day());
            else if (n == 3)
                out += r.idioma.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else if (n == 4)
                out += r.idioma.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (n == 5)
                out += formateaFechaHora(QDateTime(d, t), r.fechaCorta, r);
            else
                out += formateaFechaHora(QDateTime(d, t), r.fechaLarga, r);
            trasHora = false;
        } else if (l == QLatin1Char('m')) {
            // Three or more letters give a month name even right after an hour.
            if (trasHora && n <= 2) {
                out += n == 1 ? QString::number(t.minute()) : dos(t.minute());
            } else if (n == 1) {
                out += QString::number(d.month());
            } else if (n == 2) {
                out += dos(d.month());
            } else if (n == 3) {
                out += r.idioma.monthName(d.month(), QLocale::ShortFormat);
            } else {
                out += r.idioma.monthName(d.month(), QLocale::LongFormat);
            }
            trasHora = false;
        } else if (l == QLatin1Char('y')) {
            out += n <= 2 ? dos(d.year() % 100) : QString::number(d.year());
            trasHora = false;
        } else if (l == QLatin1Char('h')) {
            int h = t.hour();
            if (doce) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n == 1 ? QString::number(h) : dos(h);
            trasHora = true;
        } else if (l == QLatin1Char('n')) {
            out += n == 1 ? QString::number(t.minute()) : dos(t.minute());
            trasHora = false;
        } else if (l == QLatin1Char('s')) {
            out += n == 1 ? QString::number(t.second()) : dos(t.second());
            trasHora = false;
        } else if (l == QLatin1Char('z')) {
            // Three letters pad to a fixed width: 7 ms gives "007", while "z" gives "7".
            out += n >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'))
                          : QString::number(t.msec());
        } else if (l == QLatin1Char('t')) {
            out += formateaFechaHora(QDateTime(d, t), n == 1 ? r.horaCorta : r.horaLarga, r);
            trasHora = false;
        } else {
            // separators and other characters stand for themselves
            out += c;
            i += 1;
            continue;
        }
        i += n;
    }
    return out;
}

// --- cells -------------------------------------------------------------------

bool esNumero(const Dato& d) {
    return std::holds_alternative<qint64>(d) || std::holds_alternative<fb::Decimal>(d) ||
           std::holds_alternative<double>(d);
}

// Tests the stored value, not the printed one: 0.001 is not zero here although "0.00" shows it as
// such. Null, text, dates and booleans are not zero.
bool esCero(const Dato& d) {
    if (const auto* i = std::get_if<qint64>(&d)) return *i == 0;
    if (const auto* x = std::get_if<fb::Decimal>(&d)) return x->value == 0;
    if (const auto* f = std::get_if<double>(&d)) return *f == 0;
    return false;
}

QString textoDato(const Dato& d, const QString& formato, const Regional& r) {
    return std::visit(
        [&](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, qint64>) {
                // Goes through a decimal of scale 0 rather than a double, which could not hold
                // every 64-bit integer exactly.
                return formato.isEmpty() ? QString::number(v) : formateaNumero(fb::Decimal{v, 0}, formato, r);
            } else if constexpr (std::is_same_v<T, fb::Decimal> || std::is_same_v<T, double>) {
                return formateaNumero(v, formato, r);
            } else if constexpr (std::is_same_v<T, QString>) {
                return v;
            } else if constexpr (std::is_same_v<T, QDate>) {
                return formateaFechaHora(QDateTime(v, QTime(0, 0)),
                                         formato.isEmpty() ? r.fechaCorta : formato, r);
            } else if constexpr (std::is_same_v<T, QTime>) {
                // The time needs some date to travel in a QDateTime; 30 Dec 1899 is day zero of
                // the stream's date values, and it shows if the format has date letters.
                return formateaFechaHora(QDateTime(QDate(1899, 12, 30), v),
                                         formato.isEmpty() ? r.horaLarga : formato, r);
            } else if constexpr (std::is_same_v<T, QDateTime>) {
                return formateaFechaHora(v, formato, r);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? QStringLiteral("True") : QStringLiteral("False");
            } else {
                // Takes whatever alternative is left and prints its bytes as hex; a new type in
                // Dato needs its own branch above unless it has toHex.
                return QString::fromLatin1(v.toHex());
            }
        },
        d);
}

} // namespace rpt
