/*
 * Provides stateless helpers that clean text, read numbers and column letters, name a printer
 * status and word a failed save. The number readers take the longest valid prefix and give 0
 * instead of an error, so a caller cannot tell a bad input from a real zero. Failures pass through
 * one chain: an exception is sorted by its type, and a database error is then worded by its code,
 * with the caller's own texts taking precedence.
 */
#include "comun.h"

#include "fb/error.h"

#include <cmath>
#include <limits>

namespace {

// Narrower than QChar::isDigit, which also accepts digits of other scripts; Str2Int subtracts '0'
// from the character code, so only these ten may pass.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Leading blanks, tabs and line breaks before a number are not part of the text's start.
qsizetype skipSpaces(const QString& t) {
    qsizetype i = 0;
    while (i < t.size() && t.at(i).isSpace()) ++i;
    return i;
}

} // namespace

// ---- Text and numbers ----

QString Trim(const QString& Texto) {
    // Removes blanks and line breaks everywhere, inner ones included: "a b" becomes "ab". Tabs
    // stay.
    QString out;
    out.reserve(Texto.size());
    for (const QChar c : Texto) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\r') && c != QLatin1Char('\n')) out += c;
    }
    return out;
}

bool Empty(const QString& Texto) {
    // Text made only of blanks and line breaks counts as empty; a lone tab does not.
    return Trim(Texto).isEmpty();
}

QString NoStr(const QString& Source, const QString& LookStr) {
    if (LookStr.isEmpty()) return Source; // nothing to remove; a loop on it would never end
    // Repeats because a removal can join the pieces around it into a new match: taking "ab" out of
    // "aabb" leaves "ab", which the next pass removes.
    QString out = Source;
    while (out.contains(LookStr)) out.remove(LookStr);
    return out;
}

QString Strg(const QString& c, int count) {
    return count > 0 ? c.repeated(count) : QString();
}

int Str2Int(const QString& t) {
    qsizetype i = skipSpaces(t);
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulate as a negative number so that INT_MIN fits.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    bool any = false;
    for (; i < t.size() && isAsciiDigit(t.at(i)); ++i) {
        any = true;
        value = value * 10 + (t.at(i).unicode() - '0');
        // Stopping here keeps the next multiplication far inside 64 bits, however many digits
        // follow.
        if (value > limit) return 0;
    }
    if (!any) return 0;
    if (negative) return int(-value);
    // 2147483648 passes the loop's limit for the sake of the negative side only; without a minus
    // sign it gives 0.
    return value > std::numeric_limits<int>::max() ? 0 : int(value);
}

double Str2Float(const QString& t) {
    qsizetype i = skipSpaces(t);
    const qsizetype start = i;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) ++i;
    qsizetype digits = 0;
    while (i < t.size() && isAsciiDigit(t.at(i))) ++i, ++digits;
    // From here on, end marks the close of the accepted number, while i may run ahead over
    // characters that turn out not to belong to it.
    qsizetype end = i;
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        ++i;
        qsizetype decimals = 0;
        while (i < t.size() && isAsciiDigit(t.at(i))) ++i, ++decimals;
        digits += decimals;
        // A point with no decimals is left out: "5." is read as "5", and in "5.e3" the exponent is
        // not reached either, giving 5.
        if (decimals > 0) end = i;
    }
    if (digits == 0) return 0;
    // An exponent counts only when digits follow it ("2e" is just 2).
    if (end < t.size() && (t.at(end) == QLatin1Char('e') || t.at(end) == QLatin1Char('E'))) {
        qsizetype j = end + 1;
        if (j < t.size() && (t.at(j) == QLatin1Char('+') || t.at(j) == QLatin1Char('-'))) ++j;
        const qsizetype expStart = j;
        while (j < t.size() && isAsciiDigit(t.at(j))) ++j;
        if (j > expStart) end = j;
    }
    bool ok = false;
    // QStringView::toDouble always reads "." as the point, whatever the locale.
    const double value = QStringView(t).mid(start, end - start).toDouble(&ok);
    // A number too large for a double, such as "1e999", gives 0 rather than infinity.
    return ok && std::isfinite(value) ? value : 0;
}

int ExcelColumnToIndex(const QString& Col) {
    if (Col.isEmpty()) return 0;
    qint64 index = 0;
    for (const QChar c : Col) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return 0;
        // Base 26 with digits 1 to 26, so the result counts from 1: "AB" is 1 * 26 + 2 = 28. Lower
        // case gives 0.
        index = index * 26 + (c.unicode() - 'A' + 1);
        if (index > std::numeric_limits<int>::max()) return 0;
    }
    return int(index);
}

// ---- Printer status ----

QString PrinterStatus(quint32 Status) {
    // The position in the table is the bit number, so entries must keep their order.
    static const char* const texts[] = {
        "Pausada",                 // 1
        "Error",                   // 2
        "Pendiente borrar",        // 4
        "Papel atorado",           // 8
        "Sin papel",               // 16
        "Alimentación manual",     // 32
        "Problema con el papel",   // 64
        "Apagada",                 // 128
        "E/S Activada",            // 256
        "Ocupada",                 // 512
        "Imprimiendo",             // 1024
        "Bandeja llena",           // 2048
        "No disponible",           // 4096
        "Esperando",               // 8192
        "Procesando",              // 16384
        "Inicializando",           // 32768
        "Calentandose",            // 65536
        "Toner bajo",              // 131072
        "Sin toner",               // 262144
        "Liberación de hoja",      // 524288
        "Se requiere que el usuario intervenga", // 1048576
        "Sin memoria",             // 2097152
        "Puerta abierta",          // 4194304
        "Desconocido",             // 8388608
        "Ahorro de energia",       // 16777216
    };
    if (Status == 0) return QStringLiteral("Inactiva");
    for (size_t bit = 0; bit < std::size(texts); ++bit) {
        // Compares the whole value, not single bits: 16 gives "Sin papel", but 18 (16 + 2) matches
        // no entry and gives an empty text.
        if (Status == (quint32(1) << bit)) return QString::fromUtf8(texts[bit]);
    }
    return QString();
}

// ---- Failed saves ----

const QString TituloErrorDatos = QStringLiteral("Error de datos");

QString TextoErrorDatos(qint64 codigo, const QString& mensajeServidor, const QHash<qint64, QString>& propios) {
    // Looked up first, so a caller can also replace the standard texts below.
    if (const auto it = propios.constFind(codigo); it != propios.constEnd()) return *it;
    switch (codigo) {
    case fb::gds::deadlock:
        return QStringLiteral("Bloqueo de datos, vuelva a guardar en un momento");
    case fb::gds::lock_conflict:
        return QStringLiteral("Conflicto de datos, vuelva a guardar en un momento");
    case fb::gds::foreign_key:
        return QStringLiteral("No se encontró un catálogo relacionado, vuelva a cargar la información");
    default:
        return QStringLiteral("Error ") + QString::number(codigo) + QLatin1Char('\r') + mensajeServidor;
    }
}

QString TextoErrorDatos(const fb::Error& e, const QHash<qint64, QString>& propios) {
    return TextoErrorDatos(e.code(), e.text(), propios);
}

MensajeFallo MensajeDeFallo(const std::exception& e, const QHash<qint64, QString>& propios) {
    // The pointer form of the cast gives null for other exceptions instead of throwing, which
    // leads to the general message below.
    if (const auto* db = dynamic_cast<const fb::Error*>(&e))
        return {TituloErrorDatos, TextoErrorDatos(*db, propios), true};
    return {QStringLiteral("Error"), QStringLiteral("Error: \r") + QString::fromUtf8(e.what()), false};
}
