#include "base/formatos.h"

#include <gtest/gtest.h>

namespace {

struct CasoCantidad {
    double v;
    const char* texto;
};

// A line's quantity: up to three decimals without trailing zeros, thousands grouped, no sign on
// what shows as zero.
TEST(FormatoCantidadTest, HastaTresDecimales) {
    const CasoCantidad casos[] = {
        {0, "0"},         {12, "12"},           {1234.5, "1,234.5"}, {1234567.125, "1,234,567.125"},
        {-1000, "-1,000"}, {-0.0004, "0"},       {0.0005, "0.001"},   {2.1, "2.1"},
        {999.9999, "1,000"}, {-0.25, "-0.25"},
    };
    for (const CasoCantidad& c : casos)
        EXPECT_EQ(FormatoCantidad(c.v), QString::fromLatin1(c.texto)) << c.v;
}

} // namespace
