/*
 * Does money arithmetic on a 64-bit count of ten-thousandths. Arithmetic widens to 128 bits,
 * rounds at most once through divRound, and comes back through make and narrow, which throw when
 * the result does not fit. Arithmetic and parsing settle ties to even, whereas render and Redondea
 * settle them away from zero. fromString does its own rounding and reports failure as nullopt
 * instead of throwing.
 */
#include "currency.h"

#include <limits>
#include <stdexcept>

namespace {

__extension__ typedef __int128 Int128;

constexpr qint64 pow10(int n) {
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

qint64 narrow(Int128 v) {
    if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
        throw std::overflow_error("currency value out of range");
    return qint64(v);
}

Int128 abs128(Int128 v) {
    return v < 0 ? -v : v;
}

enum class Ties { ToEven, AwayFromZero };

// n / d rounded to nearest integer; operands stay far below the 128-bit limit.
Int128 divRound(Int128 n, Int128 d, Ties ties) {
    if (d == 0) throw std::domain_error("currency division by zero");
    Int128 q = n / d;
    const Int128 r = n % d;
    if (r == 0) return q;
    // Doubling the remainder compares it with one half without fractions. With 25 / 10, q is 2 and
    // twice equals absD: ToEven keeps the even 2, AwayFromZero gives 3, and 35 / 10 gives 4 either
    // way.
    const Int128 twice = 2 * abs128(r);
    const Int128 absD = abs128(d);
    const bool up = twice > absD || (twice == absD && (ties == Ties::AwayFromZero || (q & 1) != 0));
    // The sign comes from the operands because q may be 0: -7 / 10 truncates to 0 and must become
    // -1.
    if (up) q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

Currency make(Int128 v) {
    return Currency::fromRaw(narrow(v));
}

} // namespace

Currency Currency::fromUnits(qint64 units) {
    return make(Int128(units) * rawPerUnit);
}

Currency Currency::fromDecimal(const fb::Decimal& d) {
    if (d.scale < 0 || d.scale > fb::Decimal::maxScale)
        throw std::invalid_argument("decimal scale out of range 0..18");
    // Up to four decimals scale up exactly, so only longer values round: 1.00005 is 100005 at
    // scale 5, and dividing by 10 ties to the even 10000.
    if (d.scale <= scale) return make(Int128(d.value) * pow10(scale - d.scale));
    return make(divRound(d.value, pow10(d.scale - scale), Ties::ToEven));
}

std::optional<Currency> Currency::fromString(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Four decimals exactly; the fifth decides the rounding, the rest only
    // whether a 5 there is an exact half.
    Int128 value = 0;
    int digits = 0;
    int decimals = 0;
    int fifth = 0;
    bool beyondFifth = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        ++digits;
        if (!point || decimals < scale) {
            value = value * 10 + digit;
            // Stops long input before it can overflow 128 bits. The extra 1 lets the magnitude of
            // the most negative qint64 through; the check after the sign is applied rejects it
            // when positive.
            if (value > Int128(std::numeric_limits<qint64>::max()) + 1) return std::nullopt;
            if (point) ++decimals;
        } else if (decimals++ == scale) {
            fifth = digit;
        } else if (digit != 0) {
            beyondFifth = true;
        }
    }
    if (digits == 0) return std::nullopt;
    if (decimals < scale) value *= pow10(scale - decimals);
    // 1.00005 stays 10000 because that is even, 1.00015 goes from 10001 to 10002, and 1.000051
    // goes up to 10001 because of the digit after the 5.
    if (fifth > 5 || (fifth == 5 && (beyondFifth || (value & 1) != 0))) ++value;
    if (negative) value = -value;
    if (value > std::numeric_limits<qint64>::max() || value < std::numeric_limits<qint64>::min())
        return std::nullopt;
    return fromRaw(qint64(value));
}

QString Currency::render(int decimals, bool grouped) const {
    if (decimals < 0 || decimals > scale) throw std::invalid_argument("currency decimals out of range 0..4");
    // Rounding comes before the split so that a carry reaches the whole part: 9.9999 to two
    // decimals is 1000 cents, printed 10.00. The sign is taken from the rounded value, so -0.0004
    // prints 0.00 without a minus.
    const Int128 rounded = divRound(m_raw, pow10(scale - decimals), Ties::AwayFromZero);
    const Int128 magnitude = abs128(rounded);
    const qint64 unit = pow10(decimals);
    QString whole = QString::number(quint64(magnitude / unit));
    if (grouped) {
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, QLatin1Char(','));
    }
    QString out;
    if (rounded < 0) out += QLatin1Char('-');
    out += whole;
    if (decimals > 0) {
        out += QLatin1Char('.');
        out += QString::number(quint64(magnitude % unit)).rightJustified(decimals, QLatin1Char('0'));
    }
    return out;
}

QString Currency::toString(int decimals) const {
    return render(decimals, false);
}

QString Currency::format(int decimals) const {
    return render(decimals, true);
}

Currency Currency::operator-() const {
    return make(-Int128(m_raw));
}

Currency& Currency::operator+=(Currency other) {
    return *this = make(Int128(m_raw) + other.m_raw);
}

Currency& Currency::operator-=(Currency other) {
    return *this = make(Int128(m_raw) - other.m_raw);
}

Currency operator+(Currency a, Currency b) {
    return a += b;
}

Currency operator-(Currency a, Currency b) {
    return a -= b;
}

Currency operator*(Currency a, Currency b) {
    // The raw product carries the factor 10000 twice, so one is divided out: 1.5 * 2.25 is 15000 *
    // 22500 / 10000 = 33750, or 3.3750.
    return make(divRound(Int128(a.raw()) * b.raw(), Currency::rawPerUnit, Ties::ToEven));
}

Currency operator/(Currency a, Currency b) {
    return make(divRound(Int128(a.raw()) * Currency::rawPerUnit, b.raw(), Ties::ToEven));
}

Currency operator*(Currency a, qint64 n) {
    return make(Int128(a.raw()) * n);
}

Currency operator*(qint64 n, Currency a) {
    return a * n;
}

Currency operator/(Currency a, qint64 n) {
    return make(divRound(a.raw(), n, Ties::ToEven));
}

Currency operator*(Currency a, const fb::Decimal& d) {
    if (d.scale < 0 || d.scale > fb::Decimal::maxScale)
        throw std::invalid_argument("decimal scale out of range 0..18");
    // |raw * value| < 2^126: fits before the division.
    return make(divRound(Int128(a.raw()) * d.value, pow10(d.scale), Ties::ToEven));
}

Currency operator*(const fb::Decimal& d, Currency a) {
    return a * d;
}

Currency operator/(Currency a, const fb::Decimal& d) {
    if (d.scale < 0 || d.scale > fb::Decimal::maxScale)
        throw std::invalid_argument("decimal scale out of range 0..18");
    // Multiplying by 10^scale first undoes the divisor's scale: 10 / 2.5 is 100000 * 10 / 25 =
    // 40000, or 4.
    return make(divRound(Int128(a.raw()) * pow10(d.scale), d.value, Ties::ToEven));
}

Currency Redondea(Currency c) {
    return make(divRound(c.raw(), 100, Ties::AwayFromZero) * 100);
}
