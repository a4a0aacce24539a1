#pragma once

// Window-free routines every window shares: text and numbers, Spanish dates, the
// amount in words, printer status texts and the texts of failed saves.
// Nothing here reads the system locale: numbers are read and written with "."
// as the decimal point whatever the machine is set to.

#include "fb/currency.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTime>
#include <array>
#include <exception>

namespace fb {
class Error;
}

// ---- Text and numbers ----

// Removes every blank, carriage return and line feed, wherever they stand.
QString Trim(const QString& Texto);
// True when Trim leaves nothing.
bool Empty(const QString& Texto);
// Removes every occurrence of LookStr, again and again until none is left
// ("a&&b" without "&" is "ab"; "aabb" without "ab" is ""). An empty LookStr
// leaves Source as it is.
QString NoStr(const QString& Source, const QString& LookStr);
// c repeated count times; empty for a count of 0 or less.
QString Strg(const QString& c, int count);
// The number the text begins with (leading blanks skipped, then an optional
// sign); 0 when it begins with no number or with one an int cannot hold.
int Str2Int(const QString& t);
// Likewise for a decimal number with "." as the point and an optional exponent;
// 0 when there is none or it is out of range.
double Str2Float(const QString& t);
// Spreadsheet column letters to a 1-based column number ("A" 1, "Z" 26, "AA" 27).
// 0 when the text is empty or holds anything but the capital letters A to Z, or
// names a column beyond what an int can number.
int ExcelColumnToIndex(const QString& Col);

// Quantities typed or scanned at the desktop stay below this: a bar code read into a quantity
// cell (eight digits or more) is refused, not counted.
constexpr double TopeCantidad = 10000000.0;

// ---- Dates ----

// Index 0 "Ninguno", then "Ene" .. "Dic".
extern const std::array<QString, 13> Mes;
// Indexes 1 to 12 hold "Enero" .. "Diciembre"; index 0 is empty.
extern const std::array<QString, 13> Months;
// Indexes 1 to 12 hold "Ene" .. "Dic"; index 0 is empty.
extern const std::array<QString, 13> ShortMonths;

bool IsLeapYear(int AYear);
// Whether the current year is a leap year.
bool Bisiesto();
// Days of the month, February of a leap year counting 29; 0 for a month outside 1..12.
int DaysPerMonth(int AYear, int AMonth);

// Dates of the same month or year as d; an invalid d gives an invalid date.
QDate GetFirstDayOfMonth(const QDate& d);
QDate GetLastDayOfMonth(const QDate& d);
QDate YearStart(const QDate& d);
QDate YearEnd(const QDate& d);

int GetMonth(const QDate& d);
int GetYear(const QDate& d);
// "Enero" .. "Diciembre"; empty for an invalid date.
QString GetMonthName(const QDate& d);
QString GetYearName(const QDate& d);

// "05/Ene/2025"; empty for an invalid date.
QString Date2Str(const QDate& d);
QString Date2Str(const QDateTime& d);
// "05-Ene"; empty for an invalid date.
QString ShortDate(const QDate& d);
// "0:05 am", "12:30 pm", "1:07 pm"; empty for an invalid time.
QString ShortTime(const QTime& t);
QString ShortTime(const QDateTime& t);

// ---- Amount in words ----

// "Son: veintiun pesos 50/100 M.N.". cGenero "F" (either case) makes units and
// hundreds of the units and thousands feminine; anything else is masculine.
// The amount is taken to cents, half away from zero. Empty for a negative
// amount, and for one whose whole part has more than 15 digits.
QString Num2Letra(Currency Numero, QChar cGenero);
// The same for a floating-point amount written with two decimals; also empty
// when it is not finite.
QString Num2Letra(double Numero, QChar cGenero);

// ---- Printer status ----

// The text of one printer status value ("Inactiva" for 0, "Sin papel" for 16, ...);
// empty for any other value, two flags at once included.
QString PrinterStatus(quint32 Status);

// ---- Failed saves ----

// Caption of the message that reports a database error of a save.
extern const QString TituloErrorDatos;

// Text for a database error of a save: lock and update conflicts and a missing
// related catalogue row have fixed texts; any other code gives "Error ", the
// code, a carriage return and the server's message. A save passes its own codes
// in propios; they take precedence over the common ones.
QString TextoErrorDatos(qint64 codigo, const QString& mensajeServidor,
                        const QHash<qint64, QString>& propios = {});
QString TextoErrorDatos(const fb::Error& e, const QHash<qint64, QString>& propios = {});

// Caption and text to show when a save failed: a database error gives
// TextoErrorDatos under "Error de datos"; any other failure gives "Error: ", a
// carriage return and its text under "Error".
struct MensajeFallo {
    QString titulo;
    QString texto;
    bool errorDatos = false; // true when the failure came from the database
};
MensajeFallo MensajeDeFallo(const std::exception& e, const QHash<qint64, QString>& propios = {});
