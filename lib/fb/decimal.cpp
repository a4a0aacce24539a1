/*
 * Converts scaled integers to and from text and double, changes their scale and compares them,
 * with integer arithmetic wherever the result must be exact. The powers of ten come from one
 * table, behind a range check that throws. Widening and comparison go through Int128, where the
 * product can exceed 64 bits, and equality rests on the ordering.
 */
#include "decimal.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace fb {

namespace {

__extension__ typedef __int128 Int128;

void checkScale(int n) {
    if (n < 0 || n > Decimal::maxScale) throw std::invalid_argument("decimal scale out of range 0..18");
}

// 10^18 is the last power of ten below 2^63, so the table can end at maxScale.
constexpr auto kPow10 = [] {
    std::array<qint64, Decimal::maxScale + 1> t{};
    t[0] = 1;
    for (size_t i = 1; i < t.size(); ++i)
        t[i] = t[i - 1] * 10;
    return t;
}();

qint64 pow10(int n) {
    // Has to come first, since operator[] on the array checks nothing.
    checkScale(n);
    return kPow10[size_t(n)];
}

} // namespace

QString Decimal::toString() const {
    const quint64 divisor = quint64(pow10(scale));
    // Magnitude as unsigned so that the most negative value has one too.
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    QString out;
    // The sign is written apart because the division would drop it: -5 at scale 2 gives magnitude
    // 5, then "0", "." and "05", so "-0.05".
    if (value < 0) out += QLatin1Char('-');
    out += QString::number(magnitude / divisor);
    if (scale > 0) {
        out += QLatin1Char('.');
        out += QString::number(magnitude % divisor).rightJustified(scale, QLatin1Char('0'));
    }
    return out;
}

std::optional<Decimal> Decimal::fromString(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    quint64 magnitude = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') return std::nullopt;
        // 2^63 is the largest magnitude any sign can take.
        if (magnitude > (quint64(1) << 63) / 10) return std::nullopt;
        // The bound tested before keeps this product within 64 bits; the test after it catches the
        // last digit, as in 9223372036854775809.
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > (quint64(1) << 63)) return std::nullopt;
        ++digits;
        if (point && ++decimals > maxScale) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    // 2^63 itself needs the minus sign, as qint64 reaches one further below zero.
    if (!negative && magnitude > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    const qint64 v = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return Decimal{v, decimals};
}

Decimal Decimal::rescaled(int newScale) const {
    checkScale(scale);
    checkScale(newScale);
    if (newScale == scale) return *this;
    if (newScale > scale) {
        const Int128 v = Int128(value) * pow10(newScale - scale);
        if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
            throw std::overflow_error("decimal value out of range");
        return Decimal{qint64(v), newScale};
    }
    // Division truncates toward zero and r keeps the sign of value: -1.250 to one decimal gives q
    // = -12 and r = -50, and 100 >= 100 moves q to -13.
    const qint64 divisor = pow10(scale - newScale);
    qint64 q = value / divisor;
    const qint64 r = value % divisor;
    // |r| < divisor <= 10^18, so doubling it cannot overflow.
    if (2 * (r < 0 ? -r : r) >= divisor) q += value < 0 ? -1 : 1;
    return Decimal{q, newScale};
}

double Decimal::toDouble() const {
    const qint64 divisor = pow10(scale);
    // Both operands are exact doubles here, so the one division rounds correctly.
    constexpr qint64 exactLimit = qint64(1) << 53;
    if (value > -exactLimit && value < exactLimit) return double(value) / double(divisor);
    // Larger values are parsed from their text, so they too are rounded once.
    return toString().toDouble();
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    // 2^63 * 10^18 still fits in 128 bits.
    const int common = std::max(a.scale, b.scale);
    const Int128 x = Int128(a.value) * pow10(common - a.scale);
    const Int128 y = Int128(b.value) * pow10(common - b.scale);
    return x <=> y;
}

bool operator==(const Decimal& a, const Decimal& b) {
    return (a <=> b) == 0;
}

} // namespace fb
