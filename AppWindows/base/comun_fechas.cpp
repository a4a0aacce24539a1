/*
 * Keeps the month-name tables and the calendar and text routines built on them. A month number
 * from 1 to 12 indexes a table directly, so entry 0 is a filler. The routines that look up a name
 * test the date first, because an invalid QDate reports month 0. The overloads for QDateTime pass
 * their date or time part to the plain versions.
 */
#include "comun.h"

const std::array<QString, 13> Mes = {
    QStringLiteral("Ninguno"), QStringLiteral("Ene"), QStringLiteral("Feb"), QStringLiteral("Mar"),
    QStringLiteral("Abr"),     QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"),
    QStringLiteral("Ago"),     QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"),
    QStringLiteral("Dic"),
};

const std::array<QString, 13> Months = {
    QString(),
    QStringLiteral("Enero"),
    QStringLiteral("Febrero"),
    QStringLiteral("Marzo"),
    QStringLiteral("Abril"),
    QStringLiteral("Mayo"),
    QStringLiteral("Junio"),
    QStringLiteral("Julio"),
    QStringLiteral("Agosto"),
    QStringLiteral("Septiembre"),
    QStringLiteral("Octubre"),
    QStringLiteral("Noviembre"),
    QStringLiteral("Diciembre"),
};

// Same names as Mes except at index 0, which is empty here and "Ninguno" there.
const std::array<QString, 13> ShortMonths = {
    QString(),             QStringLiteral("Ene"), QStringLiteral("Feb"), QStringLiteral("Mar"),
    QStringLiteral("Abr"), QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"),
    QStringLiteral("Ago"), QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"),
    QStringLiteral("Dic"),
};

namespace {

// February stands at 28; DaysPerMonth adds the leap day.
constexpr int diasPorMes[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Pads 5 to "05". A longer number comes back whole, since rightJustified does not cut.
QString dosDigitos(int n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Century years count only when divisible by 400: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int AYear) {
    return (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
}

bool Bisiesto() {
    return IsLeapYear(QDate::currentDate().year());
}

// The range check must come before the table lookup, which uses AMonth - 1. For 2024 and month 2
// the result is 28 + 1 = 29.
int DaysPerMonth(int AYear, int AMonth) {
    if (AMonth < 1 || AMonth > 12) return 0;
    return diasPorMes[AMonth - 1] + (AMonth == 2 && IsLeapYear(AYear) ? 1 : 0);
}

QDate GetFirstDayOfMonth(const QDate& d) {
    return d.isValid() ? QDate(d.year(), d.month(), 1) : QDate();
}

QDate GetLastDayOfMonth(const QDate& d) {
    return d.isValid() ? QDate(d.year(), d.month(), d.daysInMonth()) : QDate();
}

QDate YearStart(const QDate& d) {
    return d.isValid() ? QDate(d.year(), 1, 1) : QDate();
}

QDate YearEnd(const QDate& d) {
    return d.isValid() ? QDate(d.year(), 12, 31) : QDate();
}

// Gives 0 for an invalid date, so test the result before using it as a month.
int GetMonth(const QDate& d) {
    return d.month();
}

int GetYear(const QDate& d) {
    return d.year();
}

QString GetMonthName(const QDate& d) {
    return d.isValid() ? Months[size_t(d.month())] : QString();
}

QString GetYearName(const QDate& d) {
    return d.isValid() ? QString::number(d.year()) : QString();
}

// The year is padded to four digits: 987 is written "0987".
QString Date2Str(const QDate& d) {
    if (!d.isValid()) return QString();
    return dosDigitos(d.day()) + QLatin1Char('/') + ShortMonths[size_t(d.month())] + QLatin1Char('/') +
           QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
}

QString Date2Str(const QDateTime& d) {
    return Date2Str(d.date());
}

QString ShortDate(const QDate& d) {
    if (!d.isValid()) return QString();
    return dosDigitos(d.day()) + QLatin1Char('-') + ShortMonths[size_t(d.month())];
}

// Hours above 12 lose 12, so 13 shows as 1. Midnight stays 0 and noon stays 12.
QString ShortTime(const QTime& t) {
    if (!t.isValid()) return QString();
    const int h = t.hour();
    const bool pm = h >= 12;
    const int shown = h > 12 ? h - 12 : h;
    return QString::number(shown) + QLatin1Char(':') + dosDigitos(t.minute()) +
           (pm ? QStringLiteral(" pm") : QStringLiteral(" am"));
}

QString ShortTime(const QDateTime& t) {
    return ShortTime(t.time());
}
