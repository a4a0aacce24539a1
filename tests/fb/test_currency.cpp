/*
 * Pins exact decimal arithmetic on two types: Decimal, a 64-bit integer with a scale from 0 to 18,
 * and Currency, a 64-bit count of ten-thousandths. Two rounding rules live side by side.
 * Rescaling, Redondea and text output send halves away from zero, while parsing money, converting
 * from Decimal, multiplying and dividing send ties to the even neighbour. Failures have fixed
 * forms as well: overflow_error for a result out of range, domain_error for a zero divisor,
 * invalid_argument for a bad scale, and an empty optional for text that cannot be parsed.
 */
#include "fb/currency.h"
#include "fb/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>

// Readable failure messages; static so another test file may print these its own way.
static void PrintTo(const Currency& c, std::ostream* os) {
    *os << c.toString().toStdString();
}

namespace fb {
// It sits in namespace fb so that GoogleTest finds it by argument-dependent lookup. Printing the
// two raw members tells 1.5 from 1.50, which compare equal, and still works for a scale that
// toString() refuses.
static void PrintTo(const Decimal& d, std::ostream* os) {
    *os << "{" << d.value << ", scale " << d.scale << "}";
}
} // namespace fb

namespace {

using fb::Decimal;

// As raw Currency units this is 922337203685477.5807, the largest amount.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// Its magnitude is one more than that of kMax, so negating it does not fit in 64 bits. That is why
// the tables give it rows of its own.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Parses a literal the test trusts; a typo fails the test rather than passing silently.
Currency money(const char* text) {
    const auto c = Currency::fromString(QString::fromLatin1(text));
    if (!c) throw std::invalid_argument(text);
    return *c;
}

// Unlike money(), this keeps the scale as written: dec("2.000") is value 2000 with scale 3. The
// mixed operators are therefore tried with operands of differing scales.
Decimal dec(const char* text) {
    const auto d = Decimal::fromString(QString::fromLatin1(text));
    if (!d) throw std::invalid_argument(text);
    return *d;
}

// ---- fb::Decimal ----

TEST(Decimal, ToStringKeepsEveryDecimal) {
    // A value with fewer digits than its scale needs zeros in front, so 5 at scale 3 prints as
    // 0.005. A zero value still shows its decimals.
    struct Case {
        Decimal d;
        const char* text;
    } cases[] = {
        {{-1234500, 5}, "-12.34500"},
        {{5, 3}, "0.005"},
        {{-5, 3}, "-0.005"},
        {{0, 2}, "0.00"},
        {{1234567, 0}, "1234567"},
        {{kMin, 0}, "-9223372036854775808"},
        {{kMin, 18}, "-9.223372036854775808"},
        {{kMax, 18}, "9.223372036854775807"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.d.toString(), QLatin1String(c.text)) << c.text;
}

// The scale is the number of digits after the point, trailing zeros included, so "-0.50" gives -50
// at scale 2 and "5." gives scale 0. The kMin rows fail in a parser that gathers a positive qint64
// and negates it at the end.
TEST(Decimal, FromStringTakesScaleFromDecimalsGiven) {
    struct Case {
        const char* text;
        qint64 value;
        int scale;
    } cases[] = {
        {"12.345", 12345, 3},
        {"-0.50", -50, 2},
        {"+7", 7, 0},
        {".5", 5, 1},
        {"5.", 5, 0},
        {"0.000000000000000001", 1, 18},
        {"9223372036854775807", kMax, 0},
        {"-9223372036854775808", kMin, 0},
        {"-9.223372036854775808", kMin, 18},
    };
    for (const auto& c : cases) {
        const auto d = Decimal::fromString(QString::fromLatin1(c.text));
        // Dereferencing an empty optional is undefined, so a failed parse has to end the test
        // here.
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->value, c.value) << c.text;
        EXPECT_EQ(d->scale, c.scale) << c.text;
    }
}

TEST(Decimal, FromStringRejectsMalformedAndOutOfRange) {
    // The last four texts are one above kMax, one below kMin, a number past even unsigned 64 bits,
    // which catches wrap-around, and one with 19 decimals.
    for (const char* text :
         {"", "-", ".", "+.", "1.2.3", "1,5", " 1", "1 ", "1e3", "--1", "0x10", "12a", "9223372036854775808",
          "-9223372036854775809", "99999999999999999999", "0.0000000000000000001"})
        EXPECT_FALSE(Decimal::fromString(QString::fromLatin1(text)).has_value()) << text;
}

TEST(Decimal, RescaleWidensExactlyAndNarrowsHalfAwayFromZero) {
    struct Case {
        Decimal from;
        int scale;
        qint64 expected;
    } cases[] = {
        {{125, 2}, 4, 12500}, {{125, 2}, 1, 13},  {{-125, 2}, 1, -13}, {{124, 2}, 1, 12},
        {{-124, 2}, 1, -12},  {{25, 1}, 0, 3},    {{-25, 1}, 0, -3},   {{15, 1}, 0, 2},
        {{149999, 5}, 0, 1},  {{kMax, 18}, 0, 9}, {{kMin, 18}, 0, -9}, {{kMin, 1}, 0, -922337203685477581},
        {{kMax, 0}, 0, kMax},
    };
    for (const auto& c : cases) {
        const Decimal r = c.from.rescaled(c.scale);
        EXPECT_EQ(r.value, c.expected) << c.from.toString().toStdString() << " -> scale " << c.scale;
        EXPECT_EQ(r.scale, c.scale);
    }
}

TEST(Decimal, RescaleOverflowAndBadScaleThrow) {
    EXPECT_THROW((Decimal{kMax, 0}.rescaled(1)), std::overflow_error);
    // kMin / 10 truncates to -922337203685477580. One less, times ten, is -9223372036854775810,
    // just two below the lowest value.
    EXPECT_THROW((Decimal{kMin / 10 - 1, 0}.rescaled(1)), std::overflow_error);
    EXPECT_THROW((Decimal{1, 0}.rescaled(19)), std::invalid_argument);
    EXPECT_THROW((Decimal{1, 0}.rescaled(-1)), std::invalid_argument);
    EXPECT_THROW((Decimal{1, 19}.toString()), std::invalid_argument);
}

TEST(Decimal, ComparesValuesAcrossScales) {
    // Equality is by value and ignores the scale, so tests that care about the scale have to check
    // that member separately.
    EXPECT_EQ((Decimal{15, 1}), (Decimal{150, 2}));
    EXPECT_NE((Decimal{15, 1}), (Decimal{151, 2}));
    EXPECT_LT((Decimal{15, 1}), (Decimal{151, 2}));
    EXPECT_GT((Decimal{-1, 18}), (Decimal{-1, 0}));
    EXPECT_LT((Decimal{-1, 0}), (Decimal{1, 18}));
    // Aligning these scales overflows 64 bits.
    EXPECT_GT((Decimal{kMax, 0}), (Decimal{kMax, 18}));
    EXPECT_LT((Decimal{kMin, 0}), (Decimal{kMin, 18}));
    EXPECT_EQ((Decimal{1, 0}), (Decimal{1000000000000000000, 18}));
}

TEST(Decimal, ToDoubleIsCorrectlyRounded) {
    EXPECT_EQ((Decimal{12345, 2}.toDouble()), 123.45);
    EXPECT_EQ((Decimal{-5, 1}.toDouble()), -0.5);
    EXPECT_EQ((Decimal{1, 18}.toDouble()), 1e-18);
    EXPECT_EQ((Decimal{kMax, 4}.toDouble()), 922337203685477.5807);
    EXPECT_EQ((Decimal{kMin, 18}.toDouble()), -9.223372036854775808);
}

// ---- Currency ----

TEST(Currency, ConstructsFromRawUnitsAndDecimal) {
    EXPECT_EQ(Currency::fromRaw(123456).raw(), 123456);
    EXPECT_EQ(Currency::fromUnits(-12).raw(), -120000);
    // The largest whole amount: 922337203685477 * 10000 is 9223372036854770000, and one unit more
    // would end in 780000, above kMax.
    EXPECT_EQ(Currency::fromUnits(922337203685477).raw(), 9223372036854770000);
    EXPECT_THROW(Currency::fromUnits(922337203685478), std::overflow_error);
    EXPECT_THROW(Currency::fromUnits(-922337203685478), std::overflow_error);

    const Decimal d = Currency::fromRaw(-123456).toDecimal();
    EXPECT_EQ(d.value, -123456);
    EXPECT_EQ(d.scale, 4);
}

// The fifth decimal and everything after it decide. 1.23445 is 12344.5 raw units, a tie that stays
// at the even 12344, while 1.234451 lies just above the tie and goes up to 12345.
TEST(Currency, FromDecimalRoundsTiesToEven) {
    struct Case {
        const char* decimal;
        qint64 raw;
    } cases[] = {
        {"5", 50000},
        {"1.25", 12500},
        {"1.23455", 12346},
        {"1.23445", 12344},
        {"-1.23455", -12346},
        {"-1.23445", -12344},
        {"1.234451", 12345},
        {"1.234549", 12345},
        {"0.00005", 0},
        {"0.00015", 2},
        {"-0.00005", 0},
        {"0.000000000000000001", 0},
        {"922337203685477.5807", kMax},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Currency::fromDecimal(dec(c.decimal)).raw(), c.raw) << c.decimal;
    // Four decimals have to be added to this whole number, and the result no longer fits.
    EXPECT_THROW(Currency::fromDecimal(dec("922337203685478")), std::overflow_error);
}

// Operands and result are kept as text and parsed by money(), so an expected "1" or "0.125" need
// not spell out four decimals.
struct BinaryCase {
    const char* a;
    const char* b;
    const char* expected;
};

TEST(Currency, ProductRoundsToFourDecimalsTiesToEven) {
    const BinaryCase cases[] = {
        {"0.0001", "0.5", "0.0000"}, // exact half, 0 is even
        {"0.0003", "0.5", "0.0002"}, // exact half, up to even
        {"0.0001", "0.5001", "0.0001"},
        {"0.0003", "0.4999", "0.0001"},
        {"-0.0001", "0.5", "0.0000"},
        {"-0.0003", "0.5", "-0.0002"},
        {"0.0003", "-0.5", "-0.0002"},
        {"-0.0003", "-0.5", "0.0002"},
        {"0.0025", "0.1", "0.0002"},
        {"0.0035", "0.1", "0.0004"},
        {"12.3456", "1.5", "18.5184"},
        {"-123456.7891", "1.2345", "-152407.4061"},
        // 23 significant digits before rounding: a double gets this wrong.
        {"98765432.1234", "98765.4321", "9754610580210.8215"},
        {"1234567890.1235", "3.3333", "4115185148.1487"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(money(c.a) * money(c.b), money(c.expected)) << c.a << " * " << c.b;
        EXPECT_EQ(money(c.b) * money(c.a), money(c.expected)) << c.b << " * " << c.a;
    }
}

// The raw dividend gains a factor of 10000 before the division. 0.0003 / 2 is 3 * 10000 / 20000 =
// 1.5 units, which goes to the even 2. In the last row that scaled dividend is far beyond 64 bits,
// yet the quotient is simply 1.
TEST(Currency, QuotientRoundsToFourDecimalsTiesToEven) {
    const BinaryCase cases[] = {
        {"0.0001", "2", "0.0000"},
        {"0.0003", "2", "0.0002"},
        {"-0.0003", "2", "-0.0002"},
        {"0.0003", "-2", "-0.0002"},
        {"-0.0001", "-2", "0.0000"},
        {"0.0005", "10", "0.0000"},
        {"0.0015", "10", "0.0002"},
        {"1", "3", "0.3333"},
        {"2", "3", "0.6667"},
        {"-2", "3", "-0.6667"},
        {"1", "8", "0.125"},
        {"0.0001", "0.2", "0.0005"},
        {"100", "0.0003", "333333.3333"},
        {"922337203685477.5807", "922337203685477.5807", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(money(c.a) / money(c.b), money(c.expected)) << c.a << " / " << c.b;
}

TEST(Currency, IntegerOperandsAreExactOrTiesToEven) {
    EXPECT_EQ(money("12.3456") * 3, money("37.0368"));
    EXPECT_EQ(-3 * money("12.3456"), money("-37.0368"));
    struct Case {
        const char* a;
        qint64 n;
        const char* expected;
    } cases[] = {
        {"0.0001", 2, "0"},    {"0.0003", 2, "0.0002"}, {"0.0005", -2, "-0.0002"}, {"0.0007", 2, "0.0004"},
        {"100", 7, "14.2857"}, {"-100", 7, "-14.2857"}, {"0.0025", 10, "0.0002"},  {"0.0035", 10, "0.0004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(money(c.a) / c.n, money(c.expected)) << c.a << " / " << c.n;
}

// The full product is rounded once, and the quantity is never cut to four decimals beforehand. In
// the last row 1e-18 times the largest amount is about 0.00092 and gives 0.0009; a quantity
// converted to Currency first would already be zero.
TEST(Currency, QuantityTimesPriceRoundsTiesToEven) {
    struct Case {
        const char* quantity;
        const char* price;
        const char* expected;
    } cases[] = {
        {"0.12345", "1", "0.1234"},
        {"0.12355", "1", "0.1236"},
        {"-0.12345", "1", "-0.1234"},
        {"0.33333", "10.5", "3.5000"},
        {"2.00000", "19.9999", "39.9998"},
        {"1.23456", "-123456.7891", "-152414.8136"},
        {"0.5", "0.0001", "0.0000"},
        {"1.5", "0.0001", "0.0002"},
        {"0.000000000000000001", "922337203685477.5807", "0.0009"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dec(c.quantity) * money(c.price), money(c.expected)) << c.quantity << " x " << c.price;
        EXPECT_EQ(money(c.price) * dec(c.quantity), money(c.expected)) << c.price << " x " << c.quantity;
    }
    EXPECT_EQ(money("10") / dec("0.3"), money("33.3333"));
    EXPECT_EQ(money("1") / dec("8"), money("0.125"));
    EXPECT_EQ(money("0.0001") / dec("2.000"), money("0"));
    EXPECT_EQ(money("0.0003") / dec("-2.000"), money("-0.0002"));
}

// A zero divisor throws for each of the three divisor types, "0.000" counts as zero despite its
// scale, and zero over zero throws as well.
TEST(Currency, DivisionByZeroThrowsDomainError) {
    EXPECT_THROW(money("1") / Currency(), std::domain_error);
    EXPECT_THROW(money("1") / qint64(0), std::domain_error);
    EXPECT_THROW(money("1") / dec("0.000"), std::domain_error);
    EXPECT_THROW(Currency() / Currency(), std::domain_error);
}

TEST(Currency, OverflowThrows) {
    const Currency max = Currency::fromRaw(kMax);
    const Currency min = Currency::fromRaw(kMin);
    const Currency tick = Currency::fromRaw(1);
    EXPECT_EQ((max - tick) + tick, max);
    EXPECT_THROW(max + tick, std::overflow_error);
    EXPECT_THROW(min - tick, std::overflow_error);
    // The negated minimum would be one above kMax. Multiplying or dividing it by -1 gives the same
    // value, and the built-in 64-bit operators have undefined behaviour there, so the check must
    // come before the operation.
    EXPECT_THROW(-min, std::overflow_error);
    EXPECT_EQ(-max, min + tick);
    EXPECT_THROW(max * 2, std::overflow_error);
    EXPECT_THROW(min * -1, std::overflow_error);
    EXPECT_THROW(min / -1, std::overflow_error);
    // This is 1e16 units, while the range ends near 9.2e14.
    EXPECT_THROW(money("100000000") * money("100000000"), std::overflow_error);
    EXPECT_THROW(max / money("0.5"), std::overflow_error);
    // Dividing by slightly less than one adds about nine raw units to the maximum, which is enough
    // to leave the range.
    EXPECT_THROW(max / dec("0.999999999999999999"), std::overflow_error);
    EXPECT_THROW(max * dec("1.00001"), std::overflow_error);
    // The extremes end below 0.5 cents, so rounding them to cents stays in range.
    EXPECT_EQ(Redondea(max), money("922337203685477.58"));
    EXPECT_EQ(Redondea(min), money("-922337203685477.58"));

    Currency sum = max;
    EXPECT_THROW(sum += tick, std::overflow_error);
    EXPECT_EQ(sum, max); // a failed += leaves the value alone
}

// 10.005 is exactly 1000.5 cents and goes to 10.01, where ties to even would give 10.00. 2.675 has
// no exact binary form and the nearest double lies just below it, so rounding through double would
// give 2.67.
TEST(Currency, RedondeaRoundsCentsHalfAwayFromZero) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"10.005", "10.01"},  {"-10.005", "-10.01"},
        {"10.0049", "10.00"}, {"-10.0049", "-10.00"},
        {"10.0051", "10.01"}, {"0.005", "0.01"},
        {"-0.0049", "0"},     {"2.675", "2.68"},
        {"1.015", "1.02"},    {"10.015", "10.02"},
        {"10.025", "10.03"},  {"7", "7"},
        {"0.0001", "0"},      {"-922337203685477.5807", "-922337203685477.58"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Redondea(money(c.in)), money(c.out)) << c.in;
}

// Rounding comes before grouping and before the sign. 999.995 becomes 1000.00 and only then needs
// its comma, and -0.004 rounds to zero and loses the minus.
TEST(Currency, ToStringAndFormat) {
    struct Case {
        const char* value;
        int decimals;
        const char* plain;
        const char* formatted;
    } cases[] = {
        {"1234.5", 4, "1234.5000", "1,234.5000"},
        {"1234.5", 2, "1234.50", "1,234.50"},
        {"-1234567.891", 2, "-1234567.89", "-1,234,567.89"},
        {"999.995", 2, "1000.00", "1,000.00"},
        {"-999.995", 2, "-1000.00", "-1,000.00"},
        {"999.99", 2, "999.99", "999.99"},
        {"100000", 0, "100000", "100,000"},
        {"0.005", 2, "0.01", "0.01"},
        {"-0.004", 2, "0.00", "0.00"},
        {"-0.5", 0, "-1", "-1"},
        {"0", 2, "0.00", "0.00"},
        {"922337203685477.5807", 4, "922337203685477.5807", "922,337,203,685,477.5807"},
        {"-922337203685477.5808", 2, "-922337203685477.58", "-922,337,203,685,477.58"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(money(c.value).toString(c.decimals), QLatin1String(c.plain)) << c.value;
        EXPECT_EQ(money(c.value).format(c.decimals), QLatin1String(c.formatted)) << c.value;
    }
    EXPECT_EQ(money("-3.1").toString(), QLatin1String("-3.1000"));
    // An amount has four decimals, so 0 to 4 is the accepted range.
    EXPECT_THROW(money("1").toString(5), std::invalid_argument);
    EXPECT_THROW(money("1").format(-1), std::invalid_argument);
}

// More decimals are accepted here than Decimal can hold, and all of them count. 0.00025 is a tie
// and gives 2 units, but a 1 in the 24th decimal lifts it over the tie to 3.
TEST(Currency, FromStringRoundsBeyondFourDecimalsTiesToEven) {
    struct Case {
        const char* text;
        qint64 raw;
    } cases[] = {
        {"12.34", 123400},
        {"+5", 50000},
        {".5", 5000},
        {"-0.00005", 0},
        {"0.00015", 2},
        {"-0.00025", -2},
        {"0.000250000000000000000001", 3},
        {"0.000149999999999999999999", 1},
        {"1.00004999", 10000},
        {"922337203685477.5807", kMax},
        {"922337203685477.58074", kMax},
        {"-922337203685477.5808", kMin},
        {"-922337203685477.58075", kMin},
        {"-922337203685477.58085", kMin},
    };
    for (const auto& c : cases) {
        const auto m = Currency::fromString(QString::fromLatin1(c.text));
        ASSERT_TRUE(m.has_value()) << c.text;
        EXPECT_EQ(m->raw(), c.raw) << c.text;
    }
    // The limits apply after rounding. 922337203685477.58075 ties to the even ...5808, one above
    // the maximum, and is refused, while the same digits with a minus reach exactly kMin.
    // -922337203685477.58086 rounds one below kMin and is refused.
    for (const char* text : {"", "-", ".", "1.2.3", "1,234.50", " 1", "1e3", "abc", "922337203685477.5808",
                             "922337203685477.58075", "-922337203685477.58086", "99999999999999999999"})
        EXPECT_FALSE(Currency::fromString(QString::fromLatin1(text)).has_value()) << text;
}

// Four decimals in the text are enough to restore the raw value at both ends of the range.
// Comparing the optional directly makes an empty one count as unequal, so no dereference is
// needed.
TEST(Currency, StringRoundTrip) {
    for (qint64 raw : {qint64(0), qint64(1), qint64(-1), qint64(5000), qint64(-123456789), qint64(10000),
                       kMax, kMin, kMax - 9999, kMin + 1}) {
        const Currency c = Currency::fromRaw(raw);
        EXPECT_EQ(Currency::fromString(c.toString()), c) << raw;
        EXPECT_EQ(Currency::fromDecimal(c.toDecimal()), c) << raw;
        EXPECT_EQ(Decimal::fromString(c.toString()), c.toDecimal()) << raw;
    }
}

TEST(Currency, ComparesAndAdds) {
    EXPECT_LT(money("-0.0001"), Currency());
    EXPECT_GT(money("1000"), money("999.9999"));
    EXPECT_EQ(money("1.10") + money("2.2") - money("0.3"), money("3"));
    Currency total;
    // Each 0.1 is exactly 1000 raw units, so ten of them make 10000.
    for (int i = 0; i < 10; ++i)
        total += money("0.1");
    EXPECT_EQ(total, money("1")); // never drifts like a double would
}

} // namespace
