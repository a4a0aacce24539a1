/*
 * Compares the text made from numbers, dates and typed cells with literal expected strings.
 * Numbers go in as exact decimals or as doubles, with a mask that can hold separate sections for
 * positive, negative and zero values. Dates use their own masks, and the last test sends typed
 * values through the cell function, mostly with an empty mask, to fix the default text. The tests
 * share only the small decimal helper and can run in any order.
 */
#include "report/formato.h"

#include <gtest/gtest.h>

namespace {

// Dereferences the parse result unchecked, so the text must be a valid decimal. Starting from text
// keeps a tie such as 2.675 exact, which a double could not hold.
fb::Decimal dec(const char* s) {
    return *fb::Decimal::fromString(QString::fromLatin1(s));
}

TEST(Formato, NumerosConFormatoDeVisualizacion) {
    struct Caso {
        const char* valor; // exact decimal
        const char* formato;
        const char* esperado;
    };
    // A negative section formats the magnitude and supplies its own sign: -5 under "0;(0)" gives
    // "(5)", not "(-5)". Without such a section the minus is added in front.
    const Caso casos[] = {
        {"1234.5", "#,0.00", "1,234.50"},
        {"-1234.5", ",0.00;-,0.00", "-1,234.50"},
        {"1234567.891", "$#,##0.00", "$1,234,567.89"},
        {"0.5", "#.##", ".5"},
        {"2.675", "0.00", "2.68"}, // exact half, away from zero
        {"-2.675", "0.00", "-2.68"},
        {"12", "0000", "0012"},
        {"-5", "0;(0)", "(5)"},
        {"0", "0.00;-0.00;'Cero'", "Cero"},
        {"0.004", "0.00;-0.00;'-'", "-"}, // zero once rounded
        {"-0.004", "0.00", "0.00"},       // no sign on a rounded zero
        {"1234.5", "#,0.00 'kg'", "1,234.50 kg"},
        {"1234.5", "#,0.##", "1,234.5"},
        {"7", "#,0.00;;", "7.00"}, // empty sections fall back to the first
        {"-7", "#,0.00;;", "-7.00"},
        {"1.50000", "", "1.5"},
        {"100.00", "", "100"},
        {"922337203685477.5807", "#,0.00", "922,337,203,685,477.58"},
        {"9000000000000000000", "0.00", "9000000000000000000.00"}, // too wide for exact decimals
    };
    for (const Caso& c : casos)
        EXPECT_EQ(rpt::formateaNumero(dec(c.valor), QString::fromUtf8(c.formato)).toStdString(),
                  std::string(c.esperado))
            << c.valor << " " << c.formato;

    EXPECT_EQ(rpt::formateaNumero(1234.5, QStringLiteral("#,0.00")), QStringLiteral("1,234.50"));
    // The binary sum is 0.30000000000000004, so an empty mask must not print all the digits of a
    // double.
    EXPECT_EQ(rpt::formateaNumero(0.1 + 0.2, QString()), QStringLiteral("0.3"));
    EXPECT_EQ(rpt::formateaNumero(-3.0, QStringLiteral("$#,0.00;-$#,0.00")), QStringLiteral("-$3.00"));

    rpt::Regional europeo;
    // Only the output separators change; the mask still writes "," for grouping and "." for the
    // decimal point.
    europeo.separadorDecimal = QLatin1Char(',');
    europeo.separadorMiles = QLatin1Char('.');
    EXPECT_EQ(rpt::formateaNumero(dec("1234.5"), QStringLiteral("#,0.00"), europeo),
              QStringLiteral("1.234,50"));
}

TEST(Formato, FechasYHoras) {
    // A one-digit day and month and an afternoon hour make padded and unpadded, and 12 and 24
    // hour, results differ.
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    struct Caso {
        const char* formato;
        const char* esperado;
    };
    const Caso casos[] = {
        {"dd/mm/yyyy", "05/03/2024"}, {"d/m/yy", "5/3/24"},
        {"hh:nn:ss", "14:07:09"},     {"hh:mm", "14:07"}, // "m" after an hour is minutes
        {"h:mm am/pm", "2:07 pm"},    {"dddd d 'de' mmmm 'de' yyyy", "martes 5 de marzo de 2024"},
        {"c", "05/03/2024 14:07:09"}, {"ddddd t", "05/03/2024 14:07"},
        {"yyyymmdd", "20240305"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(rpt::formateaFechaHora(t, QString::fromUtf8(c.formato)).toStdString(),
                  std::string(c.esperado))
            << c.formato;
    // At exactly midnight "c" leaves the time out.
    EXPECT_EQ(rpt::formateaFechaHora(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QStringLiteral("c")),
              QStringLiteral("05/03/2024"));
}

TEST(Formato, CeldasSinFormato) {
    EXPECT_EQ(rpt::textoDato(rpt::Dato{QDate(2024, 3, 5)}, {}), QStringLiteral("05/03/2024"));
    EXPECT_EQ(rpt::textoDato(rpt::Dato{QDateTime(QDate(2024, 3, 5), QTime(0, 0))}, {}),
              QStringLiteral("05/03/2024"));
    EXPECT_EQ(rpt::textoDato(rpt::Dato{QDateTime(QDate(2024, 3, 5), QTime(9, 1, 2))}, {}),
              QStringLiteral("05/03/2024 09:01:02"));
    EXPECT_EQ(rpt::textoDato(rpt::Dato{qint64(1234)}, {}), QStringLiteral("1234"));
    EXPECT_EQ(rpt::textoDato(rpt::Dato{qint64(1234)}, QStringLiteral("#,0")), QStringLiteral("1,234"));
    EXPECT_EQ(rpt::textoDato(rpt::Dato{fb::Decimal{12345, 3}}, {}), QStringLiteral("12.345"));
    // An empty cell gives empty text even under a numeric mask, not "0.00".
    EXPECT_EQ(rpt::textoDato(rpt::Dato{}, QStringLiteral("#,0.00")), QString());
    EXPECT_EQ(rpt::textoDato(rpt::Dato{QStringLiteral("texto")}, QStringLiteral("#,0.00")),
              QStringLiteral("texto"));
}

} // namespace
