/*
 * Pins down the shared helpers for text, numbers, dates, amounts in words, printer status and the
 * messages of failed saves. The tests mostly walk a table of cases and print the input of a
 * failing one. Amounts are written as text and turned into Currency by money(), so the expected
 * cents do not depend on binary fractions. The locale test changes process-wide state and has to
 * put it back before it ends.
 */
#include "base/comun.h"

#include "fb/error.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Parses a literal the test trusts; a typo fails the test rather than passing silently.
Currency money(const char* text) {
    const auto c = Currency::fromString(QString::fromLatin1(text));
    // GoogleTest reports an exception that leaves a test body as a failure of that test, and the
    // text in it names the bad literal.
    if (!c) throw std::invalid_argument(text);
    return *c;
}

// ---- Text ----

TEST(Texto, TrimRemovesBlanksAndLineBreaksEverywhere) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" A B\r\n", "AB"},
        {"  A00000123  ", "A00000123"},
        {"SYS\nDBA\r", "SYSDBA"},
        {"a\tb", "a\tb"}, // a tab is not a blank
        {" \r\n ", ""},
        {"", ""},
    };
    // Inner blanks go as well as outer ones, so " A B\r\n" gives "AB". The function does not suit
    // text whose spaces between words must stay.
    for (const auto& c : cases) EXPECT_EQ(Trim(QString::fromLatin1(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(Texto, EmptyWhenOnlyBlanksAndLineBreaks) {
    // Empty shares Trim's idea of a blank: spaces and line breaks count, a tab does not. A null
    // QString is empty too.
    EXPECT_TRUE(Empty(QString()));
    EXPECT_TRUE(Empty(QStringLiteral(" \r\n  ")));
    EXPECT_FALSE(Empty(QStringLiteral(" x ")));
    EXPECT_FALSE(Empty(QStringLiteral("\t")));
}

TEST(Texto, NoStrRemovesUntilNoneIsLeft) {
    struct Case {
        const char* source;
        const char* look;
        const char* out;
    } cases[] = {
        {"&&Clave", "&", "Clave"},
        {"&Nombre&", "&", "Nombre"},
        {"aabb", "ab", ""}, // removing "ab" leaves "ab", which goes too
        {"xaabby", "ab", "xy"},
        {"Clave", "&", "Clave"},
        {"Clave", "", "Clave"}, // nothing to look for: unchanged, and no endless loop
    };
    // The removal is repeated on its own result: "xaabby" becomes "xaby" and then "xy". A single
    // pass over the source would stop at "xaby".
    for (const auto& c : cases)
        EXPECT_EQ(NoStr(QString::fromLatin1(c.source), QString::fromLatin1(c.look)), QLatin1String(c.out))
            << c.source << " / " << c.look;
}

TEST(Texto, StrgRepeats) {
    EXPECT_EQ(Strg(QStringLiteral("0"), 5), QLatin1String("00000"));
    EXPECT_EQ(Strg(QStringLiteral("ab"), 2), QLatin1String("abab"));
    // A count of zero or less gives an empty string, so a computed count may go negative without a
    // check by the caller.
    EXPECT_EQ(Strg(QStringLiteral("0"), 0), QString());
    EXPECT_EQ(Strg(QStringLiteral("0"), -3), QString());
}

// ---- Numbers ----

TEST(Numeros, Str2IntReadsTheLeadingNumber) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        const char* in;
        int out;
    } cases[] = {
        {"123", 123},
        {"0017", 17},
        {"12abc", 12},
        {"12.9", 12},
        {"  42", 42},
        {"-7", -7},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"x12", 0},
        {"2147483647", kMax},
        {"-2147483648", kMin},
        {"2147483648", 0}, // more than an int holds: not a number it can give
        {"-2147483649", 0},
        {"99999999999999999999999", 0},
    };
    // Leading blanks and an optional sign are accepted, and reading stops at the first character
    // that is not a digit, so "12.9" gives 12. The result 0 stands for a real zero, for text
    // without a number and for overflow alike; a caller that must tell them apart has to look at
    // the text.
    for (const auto& c : cases) EXPECT_EQ(Str2Int(QString::fromLatin1(c.in)), c.out) << c.in;
}

TEST(Numeros, Str2FloatReadsTheLeadingNumber) {
    struct Case {
        const char* in;
        double out;
    } cases[] = {
        {"1.5", 1.5},
        {"3.25kg", 3.25},
        {" -2.5", -2.5},
        {".5", 0.5},
        {"1.", 1},
        {"1,5", 1}, // the point is always "."
        {"1e3", 1000},
        {"2e", 2},
        {"2e+x", 2},
        {"abc", 0},
        {"", 0},
        {"-.", 0},
        {"1e999", 0},
    };
    // An exponent counts when digits follow it: "1e3" is 1000, but "2e" and "2e+x" are both 2. A
    // value too large for a double, such as "1e999", gives 0 and not infinity.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Str2Float(QString::fromLatin1(c.in)), c.out) << c.in;
}

// A machine set to a language that writes "," as the decimal point must not
// change how numbers are read or written.
TEST(Numeros, IgnoreTheMachinesLocale) {
    // A default-constructed QLocale takes the current default, so it has to be made before
    // setDefault replaces it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* cBefore = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale belongs to the C library and a later call may overwrite its text,
    // so the name is copied before the locale changes.
    const std::string saved = cBefore ? cBefore : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; the Qt default above still counts

    EXPECT_DOUBLE_EQ(Str2Float(QStringLiteral("1.5")), 1.5);
    // Read the German way this would be 1.5. The expected 1 shows that the comma still ends the
    // number.
    EXPECT_DOUBLE_EQ(Str2Float(QStringLiteral("1,5")), 1);
    EXPECT_EQ(Num2Letra(1234.5, QLatin1Char('M')),
              QLatin1String("Son: mil doscientos treinta y cuatro pesos 50/100 M.N."));

    // A failed EXPECT does not leave the test, so both locales are restored even then and later
    // tests in the same process start from the former settings.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(before);
}

TEST(Numeros, ExcelColumnToIndex) {
    struct Case {
        const char* in;
        int out;
    } cases[] = {
        {"A", 1},
        {"Z", 26},
        {"AA", 27},
        {"AB", 28},
        {"AZ", 52},
        {"BA", 53},
        {"ZZ", 702},
        {"AAA", 703},
        {"XFD", 16384},
        {"FXSHRXW", std::numeric_limits<int>::max()},
        {"FXSHRXX", 0}, // one past what an int numbers
        {"ZZZZZZZZZZZZZZ", 0},
        {"ab", 0},
        {"Ab", 0},
        {"", 0},
        {"A1", 0},
        {" A", 0},
        {"A ", 0},
    };
    // The letters are digits from 1 to 26 in base 26, with no zero: "AZ" is 1 * 26 + 26 = 52 and
    // "AAA" is 676 + 26 + 1 = 703. Numbering starts at 1, which leaves 0 free to mean refused, be
    // it for lower case, blanks, digits, empty text or overflow.
    for (const auto& c : cases) EXPECT_EQ(ExcelColumnToIndex(QString::fromLatin1(c.in)), c.out) << c.in;
    // A letter outside A to Z is refused. It cannot go in the table above, whose text passes
    // through fromLatin1 and would turn its two UTF-8 bytes into two characters.
    EXPECT_EQ(ExcelColumnToIndex(QStringLiteral("Ñ")), 0);
}

// ---- Dates ----

TEST(Fechas, MonthTables) {
    // The month number is the index, so entry 0 is a filler: "Ninguno" in Mes and an empty text in
    // Months.
    const char* mes[] = {"Ninguno", "Ene", "Feb", "Mar", "Abr", "May", "Jun",
                         "Jul",     "Ago", "Sep", "Oct", "Nov", "Dic"};
    const char* months[] = {"",      "Enero",  "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                            "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"};
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(Mes[i], QLatin1String(mes[i])) << i;
        EXPECT_EQ(Months[i], QLatin1String(months[i])) << i;
        // ShortMonths is compared from January on, so nothing here promises that its entry 0
        // matches that of Mes.
        if (i > 0) {
            EXPECT_EQ(ShortMonths[i], Mes[i]) << i;
        }
    }
}

TEST(Fechas, DaysPerMonthAndLeapYears) {
    struct Case {
        int year, month, days;
    } cases[] = {
        {2024, 2, 29}, {2023, 2, 28}, {2000, 2, 29}, {1900, 2, 28}, {2100, 2, 28}, {2024, 1, 31},
        {2023, 4, 30}, {2023, 9, 30}, {2023, 12, 31}, {2024, 0, 0}, {2024, 13, 0}, {2024, -1, 0},
    };
    // Centuries are leap years when 400 divides them: 2000 has 29 days in February, 1900 and 2100
    // have 28. A month outside 1 to 12 gives 0 days.
    for (const auto& c : cases) EXPECT_EQ(DaysPerMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2025));
}

TEST(Fechas, MonthAndYearBounds) {
    const QDate d(2024, 2, 15);
    EXPECT_EQ(GetFirstDayOfMonth(d), QDate(2024, 2, 1));
    EXPECT_EQ(GetLastDayOfMonth(d), QDate(2024, 2, 29));
    EXPECT_EQ(GetLastDayOfMonth(QDate(2023, 2, 1)), QDate(2023, 2, 28));
    // The last day of a month maps to itself, and December must not roll over into the next year.
    EXPECT_EQ(GetLastDayOfMonth(QDate(2023, 12, 31)), QDate(2023, 12, 31));
    EXPECT_EQ(YearStart(d), QDate(2024, 1, 1));
    EXPECT_EQ(YearEnd(d), QDate(2024, 12, 31));
    // An invalid date stays invalid and does not turn into some real day.
    EXPECT_FALSE(GetFirstDayOfMonth(QDate()).isValid());
    EXPECT_FALSE(YearEnd(QDate()).isValid());

    EXPECT_EQ(GetMonth(QDate(2025, 9, 3)), 9);
    EXPECT_EQ(GetYear(QDate(2025, 9, 3)), 2025);
    EXPECT_EQ(GetMonthName(QDate(2025, 9, 3)), QLatin1String("Septiembre"));
    EXPECT_EQ(GetYearName(QDate(2025, 9, 3)), QLatin1String("2025"));
    // An invalid QDate has month 0. The expected empty text agrees with entry 0 of Months, whereas
    // Mes has "Ninguno" there.
    EXPECT_EQ(GetMonthName(QDate()), QString());
}

TEST(Fechas, DateTexts) {
    struct Case {
        QDate d;
        const char* date2str;
        const char* shortDate;
    } cases[] = {
        {QDate(2025, 1, 5), "05/Ene/2025", "05-Ene"},
        {QDate(2024, 12, 31), "31/Dic/2024", "31-Dic"},
        {QDate(2024, 2, 29), "29/Feb/2024", "29-Feb"},
        {QDate(987, 5, 10), "10/May/0987", "10-May"},
        {QDate(), "", ""},
    };
    for (const auto& c : cases) {
        // Day and year are padded with zeros, so year 987 is written "0987" and a valid date takes
        // 11 characters.
        EXPECT_EQ(Date2Str(c.d), QLatin1String(c.date2str)) << c.date2str;
        // The QDateTime overload ignores the time, so 23:59 still gives the same day. Built from a
        // null QDate it is invalid and gives an empty text.
        EXPECT_EQ(Date2Str(QDateTime(c.d, QTime(23, 59))), QLatin1String(c.date2str)) << c.date2str;
        EXPECT_EQ(ShortDate(c.d), QLatin1String(c.shortDate)) << c.shortDate;
    }
}

TEST(Fechas, ShortTime) {
    struct Case {
        int h, m;
        const char* out;
    } cases[] = {
        {0, 5, "0:05 am"},   {0, 0, "0:00 am"},   {9, 0, "9:00 am"},   {11, 59, "11:59 am"},
        {12, 0, "12:00 pm"}, {12, 30, "12:30 pm"}, {13, 7, "1:07 pm"}, {23, 59, "11:59 pm"},
    };
    for (const auto& c : cases) {
        // Seconds are dropped, not rounded: 11:59:42 stays "11:59 am". Midnight is hour 0 and not
        // 12, noon stays 12 and turns to pm, and 13 becomes 1.
        EXPECT_EQ(ShortTime(QTime(c.h, c.m, 42)), QLatin1String(c.out)) << c.out;
        EXPECT_EQ(ShortTime(QDateTime(QDate(2025, 1, 5), QTime(c.h, c.m))), QLatin1String(c.out)) << c.out;
    }
    EXPECT_EQ(ShortTime(QTime()), QString());
}

// ---- Amount in words ----

TEST(Num2Letra, WordsOfAmounts) {
    // The cases fix these rules. "Mil" takes no "un" before it, so 1001000 is "un millón mil",
    // while "millón" and "billón" do take it. An exact hundred is "cien", but 101 is "ciento un".
    // The noun is singular when the whole part is 1, whatever the cents, so 1.99 says "un peso"
    // and 0.5 says "cero pesos". The gender letter works in either case and changes "un" and the
    // hundreds below the millions, never the noun.
    struct Case {
        const char* amount;
        char genero;
        const char* words; // between "Son: " and the cents
        const char* rest;
    } cases[] = {
        {"1", 'M', "un peso", "00/100 M.N."},
        {"21.5", 'M', "veintiun pesos", "50/100 M.N."},
        {"115", 'M', "ciento quince pesos", "00/100 M.N."},
        {"1001000", 'M', "un millón mil pesos", "00/100 M.N."},
        {"20000", 'M', "veinte mil pesos", "00/100 M.N."},
        {"0", 'M', "cero pesos", "00/100 M.N."},
        {"201", 'F', "doscientas una pesos", "00/100 M.N."},
        {"201", 'M', "doscientos un pesos", "00/100 M.N."},
        {"201", 'f', "doscientas una pesos", "00/100 M.N."},
        {"2000000", 'M', "dos millones pesos", "00/100 M.N."},
        {"0.5", 'M', "cero pesos", "50/100 M.N."},
        {"1.99", 'M', "un peso", "99/100 M.N."},
        {"10", 'M', "diez pesos", "00/100 M.N."},
        {"11", 'M', "once pesos", "00/100 M.N."},
        {"16", 'M', "dieciseis pesos", "00/100 M.N."},
        {"19", 'M', "diecinueve pesos", "00/100 M.N."},
        {"20", 'M', "veinte pesos", "00/100 M.N."},
        {"22", 'M', "veintidos pesos", "00/100 M.N."},
        {"30", 'M', "treinta pesos", "00/100 M.N."},
        {"31", 'M', "treinta y un pesos", "00/100 M.N."},
        {"31", 'F', "treinta y una pesos", "00/100 M.N."},
        {"45", 'M', "cuarenta y cinco pesos", "00/100 M.N."},
        {"100", 'M', "cien pesos", "00/100 M.N."},
        {"101", 'M', "ciento un pesos", "00/100 M.N."},
        {"110", 'M', "ciento diez pesos", "00/100 M.N."},
        {"500", 'M', "quinientos pesos", "00/100 M.N."},
        {"999", 'M', "novecientos noventa y nueve pesos", "00/100 M.N."},
        {"1000", 'M', "mil pesos", "00/100 M.N."},
        {"1001", 'M', "mil un pesos", "00/100 M.N."},
        {"1001", 'F', "mil una pesos", "00/100 M.N."},
        {"2000", 'M', "dos mil pesos", "00/100 M.N."},
        {"21000", 'M', "veintiun mil pesos", "00/100 M.N."},
        {"21000", 'F', "veintiuna mil pesos", "00/100 M.N."},
        {"100000", 'M', "cien mil pesos", "00/100 M.N."},
        {"200000", 'F', "doscientas mil pesos", "00/100 M.N."},
        {"1000000", 'M', "un millón pesos", "00/100 M.N."},
        {"1000000", 'F', "un millón pesos", "00/100 M.N."},
        {"200000000", 'F', "doscientos millones pesos", "00/100 M.N."}, // millions stay masculine
        {"1000000000", 'M', "mil millones pesos", "00/100 M.N."},
        {"2500000000", 'M', "dos mil quinientos millones pesos", "00/100 M.N."},
        {"1000000000000", 'M', "un billón pesos", "00/100 M.N."},
        {"3000000000005", 'M', "tres billones cinco pesos", "00/100 M.N."},
    };
    for (const auto& c : cases) {
        const QString expected =
            QStringLiteral("Son: ") + QString::fromUtf8(c.words) + QLatin1Char(' ') + QLatin1String(c.rest);
        EXPECT_EQ(Num2Letra(money(c.amount), QLatin1Char(c.genero)), expected) << c.amount << " " << c.genero;
        // The double overload must give the same text. It matters for amounts such as 1.99, which
        // has no exact binary form and must still come out with 99 cents.
        EXPECT_EQ(Num2Letra(money(c.amount).toString().toDouble(), QLatin1Char(c.genero)), expected)
            << c.amount << " " << c.genero << " (double)";
    }
}

TEST(Num2Letra, FullRange) {
    // The largest raw value is 9223372036854775807. With four decimals that is
    // 922337203685477.5807, whose cents round to 58.
    EXPECT_EQ(Num2Letra(Currency::fromRaw(std::numeric_limits<qint64>::max()), QLatin1Char('M')),
              QString::fromUtf8("Son: novecientos veintidos billones trescientos treinta y siete mil doscientos "
                                "tres millones seiscientos ochenta y cinco mil cuatrocientos setenta y siete "
                                "pesos 58/100 M.N."));
    // This is the last whole amount below 1e15, where the double overload begins to refuse. It is
    // under 2^53, so a double holds it exactly.
    EXPECT_EQ(Num2Letra(999999999999999.0, QLatin1Char('M')),
              QString::fromUtf8("Son: novecientos noventa y nueve billones novecientos noventa y nueve mil "
                                "novecientos noventa y nueve millones novecientos noventa y nueve mil "
                                "novecientos noventa y nueve pesos 00/100 M.N."));
}

TEST(Num2Letra, CentsRoundHalfAwayFromZero) {
    // 10.005 lies midway between two cents and goes up to 01, while 10.0049 stays at 00. The tie
    // is only exact in Currency, since a double cannot hold 10.005.
    EXPECT_EQ(Num2Letra(money("10.005"), QLatin1Char('M')), QLatin1String("Son: diez pesos 01/100 M.N."));
    EXPECT_EQ(Num2Letra(money("10.0049"), QLatin1Char('M')), QLatin1String("Son: diez pesos 00/100 M.N."));
    // Rounding can carry into the whole part, which then decides "peso" or "pesos".
    EXPECT_EQ(Num2Letra(money("0.999"), QLatin1Char('M')), QLatin1String("Son: un peso 00/100 M.N."));
    EXPECT_EQ(Num2Letra(money("1.995"), QLatin1Char('M')), QLatin1String("Son: dos pesos 00/100 M.N."));
}

TEST(Num2Letra, EmptyOutsideItsRange) {
    const QChar m = QLatin1Char('M');
    EXPECT_EQ(Num2Letra(money("-1"), m), QString());
    // The sign is judged before rounding: -0.0001 and -0.001 would both round to zero cents, yet
    // both are refused.
    EXPECT_EQ(Num2Letra(money("-0.0001"), m), QString());
    EXPECT_EQ(Num2Letra(-1.0, m), QString());
    EXPECT_EQ(Num2Letra(-0.001, m), QString());
    // NaN compares false with every number, so a check that only refuses values below 0 or from
    // 1e15 up would let it through.
    EXPECT_EQ(Num2Letra(std::nan(""), m), QString());
    EXPECT_EQ(Num2Letra(std::numeric_limits<double>::infinity(), m), QString());
    EXPECT_EQ(Num2Letra(-std::numeric_limits<double>::infinity(), m), QString());
    // The first refused amount. With four decimals it would need a raw value of 1e19, more than
    // the 9.2e18 or so that a qint64 holds, so the range has to be checked before any conversion.
    EXPECT_EQ(Num2Letra(1e15, m), QString());
    EXPECT_EQ(Num2Letra(1e300, m), QString());
    EXPECT_EQ(Num2Letra(std::numeric_limits<double>::max(), m), QString());
    // A negative zero is zero.
    EXPECT_EQ(Num2Letra(-0.0, m), QLatin1String("Son: cero pesos 00/100 M.N."));
}

// ---- Printer status ----

TEST(PrinterStatus, OneTextPerStatusValue) {
    // The position in this array is the bit number of the status, so the order matters: entry 4,
    // "Sin papel", belongs to 1 << 4 = 16.
    const char* texts[] = {
        "Pausada",        "Error",           "Pendiente borrar",   "Papel atorado",
        "Sin papel",      "Alimentación manual", "Problema con el papel", "Apagada",
        "E/S Activada",   "Ocupada",         "Imprimiendo",        "Bandeja llena",
        "No disponible",  "Esperando",       "Procesando",         "Inicializando",
        "Calentandose",   "Toner bajo",      "Sin toner",          "Liberación de hoja",
        "Se requiere que el usuario intervenga", "Sin memoria", "Puerta abierta", "Desconocido",
        "Ahorro de energia",
    };
    EXPECT_EQ(PrinterStatus(0), QLatin1String("Inactiva"));
    for (quint32 bit = 0; bit < std::size(texts); ++bit)
        EXPECT_EQ(PrinterStatus(quint32(1) << bit), QString::fromUtf8(texts[bit])) << (1u << bit);
    // 8388608 is 1 << 23, a status with a text of its own. "Desconocido" is not the answer for
    // values outside the table, which give an empty text.
    EXPECT_EQ(PrinterStatus(8388608), QLatin1String("Desconocido"));
}

TEST(PrinterStatus, OtherValuesAreEmpty) {
    // Combined bits give no text even when each bit has one: 5 is "Pausada" plus "Pendiente
    // borrar". 33554432 is 1 << 25, the first bit past the last text.
    for (quint32 v : {3u, 1024u + 512u, 33554432u, 0x80000000u, 0xFFFFFFFFu, 5u})
        EXPECT_EQ(PrinterStatus(v), QString()) << v;
}

// ---- Failed saves ----

TEST(ErrorDatos, TextsByCode) {
    const QString server = QStringLiteral("violation of FOREIGN KEY constraint \"FK_X\" on table \"DOCTOS_IN\"");
    struct Case {
        qint64 code;
        QString text;
    } cases[] = {
        {335544336, QStringLiteral("Bloqueo de datos, vuelva a guardar en un momento")},
        {335544345, QStringLiteral("Conflicto de datos, vuelva a guardar en un momento")},
        {335544466, QStringLiteral("No se encontró un catálogo relacionado, vuelva a cargar la información")},
        {335544349, QStringLiteral("Error 335544349\r") + server},
        {335544665, QStringLiteral("Error 335544665\r") + server},
        {0, QStringLiteral("Error 0\r") + server},
    };
    // Three codes have a common text that hides the server's message. The others, 0 included, show
    // "Error", the code, a carriage return and then that message.
    for (const auto& c : cases) {
        EXPECT_EQ(TextoErrorDatos(c.code, server), c.text) << c.code;
        EXPECT_EQ(TextoErrorDatos(fb::Error(c.code, server)), c.text) << c.code;
    }
    EXPECT_EQ(TituloErrorDatos, QLatin1String("Error de datos"));
}

TEST(ErrorDatos, ASavesOwnCodesComeFirst) {
    const QString server = QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint");
    // A save's own text is shown as it stands. The server's message appears for 335544466 because
    // the entry itself contains it, and this entry also wins over the common text that the code
    // has.
    const QHash<qint64, QString> propios = {
        {335544665, QStringLiteral("Ya existe un documento con el mismo folio.")},
        {335544466, QStringLiteral("No fue posible encontrar un valor\r\r") + server},
    };
    EXPECT_EQ(TextoErrorDatos(335544665, server, propios), QLatin1String("Ya existe un documento con el mismo folio."));
    EXPECT_EQ(TextoErrorDatos(fb::Error(335544466, server), propios),
              QStringLiteral("No fue posible encontrar un valor\r\r") + server);
    // Codes the save does not name keep the common texts.
    EXPECT_EQ(TextoErrorDatos(335544336, server, propios),
              QLatin1String("Bloqueo de datos, vuelva a guardar en un momento"));
    // With neither an own nor a common text, the code falls back to the general form with the
    // server's message.
    EXPECT_EQ(TextoErrorDatos(335544517, server, propios), QStringLiteral("Error 335544517\r") + server);
}

TEST(ErrorDatos, MessageOfAFailedSave) {
    // The type of the exception decides: an fb::Error sets errorDatos and the data error title,
    // and its text comes out as TextoErrorDatos would give it.
    const MensajeFallo db = MensajeDeFallo(fb::Error(335544345, QStringLiteral("lock conflict")));
    EXPECT_TRUE(db.errorDatos);
    EXPECT_EQ(db.titulo, QLatin1String("Error de datos"));
    EXPECT_EQ(db.texto, QLatin1String("Conflicto de datos, vuelva a guardar en un momento"));

    const MensajeFallo propio = MensajeDeFallo(fb::Error(335544665, QStringLiteral("dup")),
                                               {{335544665, QStringLiteral("Ya existe un documento con el mismo folio.")}});
    EXPECT_EQ(propio.texto, QLatin1String("Ya existe un documento con el mismo folio."));

    const MensajeFallo otro = MensajeDeFallo(std::runtime_error("La sucursal no es un número válido"));
    EXPECT_FALSE(otro.errorDatos);
    EXPECT_EQ(otro.titulo, QLatin1String("Error"));
    // Other exceptions show their what() text after a fixed prefix. It is read as UTF-8, so the
    // accented letters of the literal survive.
    EXPECT_EQ(otro.texto, QString::fromUtf8("Error: \rLa sucursal no es un número válido"));
}

} // namespace
