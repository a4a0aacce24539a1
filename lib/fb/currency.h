#pragma once

#include "decimal.h"

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// Money: an exact count of 1/10000. A product or quotient is brought back to four
// decimals rounding to nearest, ties to even; nothing goes through a double.
// Overflow throws std::overflow_error, division by zero std::domain_error.
class Currency {
public:
    static constexpr int scale = 4;
    static constexpr qint64 rawPerUnit = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(qint64 raw) {
        Currency c;
        c.m_raw = raw;
        return c;
    }
    static Currency fromUnits(qint64 units);
    // More than four decimals round to nearest, ties to even.
    static Currency fromDecimal(const fb::Decimal& d);
    // Like fb::Decimal::fromString, with any number of decimals (ties to even
    // beyond the fourth); nullopt for malformed text or a value out of range.
    static std::optional<Currency> fromString(QStringView text);

    constexpr qint64 raw() const { return m_raw; }
    fb::Decimal toDecimal() const { return fb::Decimal{m_raw, scale}; }

    // decimals 0..4; fewer than four round half away from zero, like Redondea.
    // "." as point, no grouping: "-1234.50".
    QString toString(int decimals = 4) const;
    // The same with "," between thousands: "-1,234.50".
    QString format(int decimals) const;

    Currency operator-() const;
    Currency& operator+=(Currency other);
    Currency& operator-=(Currency other);

    bool operator==(const Currency&) const = default;
    std::strong_ordering operator<=>(const Currency&) const = default;

private:
    QString render(int decimals, bool grouped) const;

    qint64 m_raw = 0;
};

Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);

Currency operator*(Currency a, Currency b);
Currency operator/(Currency a, Currency b);

Currency operator*(Currency a, qint64 n);
Currency operator*(qint64 n, Currency a);
Currency operator/(Currency a, qint64 n);

// A quantity (NUMERIC(18,5) and the like) times or into a price.
Currency operator*(Currency a, const fb::Decimal& d);
Currency operator*(const fb::Decimal& d, Currency a);
Currency operator/(Currency a, const fb::Decimal& d);

// To cents, half away from zero: 10.005 -> 10.01, -10.005 -> -10.01.
Currency Redondea(Currency c);
