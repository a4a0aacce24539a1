#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace fb {

// NUMERIC/DECIMAL exactly as the engine stores it: value * 10^-scale.
// Our scale counts decimals (0..18); Firebird's own scale is the negative of it.
struct Decimal {
    static constexpr int maxScale = 18;

    qint64 value = 0;
    int scale = 0;

    // All `scale` decimals, "." as point, no grouping: "-12.34500".
    QString toString() const;
    // Optional sign, digits, optional "." and decimals; the scale is the number
    // of decimals given. Anything else, more than 18 decimals or a value out of
    // range gives nullopt.
    static std::optional<Decimal> fromString(QStringView text);

    // Exact when widening; narrowing rounds half away from zero, as the engine
    // does on a cast. Throws std::overflow_error when the value does not fit.
    Decimal rescaled(int newScale) const;

    double toDouble() const;

    // Exact comparison of the values, whatever the scales (1.5 == 1.50).
    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
};

// A scale outside 0..18 makes every member above throw std::invalid_argument.

} // namespace fb
