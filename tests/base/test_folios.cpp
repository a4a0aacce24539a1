#include "base/folios.h"

#include <gtest/gtest.h>

namespace {

TEST(Folios, FolioCorto) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"A00000123", "A123"},
        {"000045", "45"},
        {"AB000", "AB"},
        {"000000000", ""}, // the empty count folio is stored as nine zeros
        {"INV000017", "INV17"},
        {"A123", "A123"},
        {"A100", "A100"}, // zeros inside the number stay
        {"a0012", "a0012"}, // a lower-case series is not a series
        {"A00000123 \r\n", "A123"},
        {" A12", "A12"}, // a blank ends the (empty) series; Trim then removes it
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FolioCorto(QString::fromLatin1(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(Folios, FolioCompleto) {
    struct Case {
        const char* in;
        int largo;
        const char* out;
    } cases[] = {
        {"A123", 9, "A00000123"},
        {"A0012", 9, "A00000012"},
        {"123456789", 9, "123456789"},
        {"ABC1234567", 9, "ABC1234567"}, // longer than Largo: not cut
        {"45", 9, "000000045"},
        {"", 9, "000000000"},
        {"INV", 9, "INV000000"},
        {"a12", 9, "000000a12"},
        {"A123", 0, "A123"},
        {"A123", -5, "A123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolioCompleto(QString::fromLatin1(c.in), c.largo), QLatin1String(c.out)) << c.in;
}

TEST(Folios, IncrementaFolio) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"A00000123", "A00000124"},
        {"ZZ9999999", "ZZ10000000"}, // grows past nine characters
        {"", "000000001"},
        {"000000000", "000000001"},
        {"A", "A00000001"},
        {"ABC", "ABC000001"},
        {"A00000999", "A00001000"},
        {"A123", "A00000124"},
        {"999999999", "1000000000"},
        {"A12X", "A00000013"},
        {"a12", "000000001"}, // no series, and "a12" is not a number
        // Numbers beyond what an int holds still advance.
        {"A2147483647", "A2147483648"},
        {"A99999999999", "A100000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IncrementaFolio(QString::fromLatin1(c.in), 9), QLatin1String(c.out)) << c.in;
}

TEST(Folios, ObtenConsecutivo) {
    struct Case {
        const char* in;
        int out;
    } cases[] = {
        {"INV000017", 17}, {"INV", 0},         {"", 0},      {"000000123", 123}, {"A0", 0},
        {"A12B", 12},      {"a12", 0},         {"ZZ10000000", 10000000}, {"A2147483648", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(obtenConsecutivo(QString::fromLatin1(c.in)), c.out) << c.in;
}

// What is stored padded comes back as it was typed, and advancing a stored
// folio keeps it at nine characters.
TEST(Folios, StoredAndShownFormsAgree) {
    for (const char* shown : {"A123", "45", "ABC1", "Z99999999", "1"}) {
        const QString stored = FolioCompleto(QString::fromLatin1(shown), 9);
        EXPECT_EQ(stored.size(), 9) << shown;
        EXPECT_EQ(FolioCorto(stored), QLatin1String(shown));
        EXPECT_EQ(obtenConsecutivo(IncrementaFolio(stored, 9)), obtenConsecutivo(stored) + 1) << shown;
    }
}

} // namespace
