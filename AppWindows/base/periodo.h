#pragma once

// The period a document list shows: its codes, the text the lists store for it, the dates it
// stands for, its caption, and where the lists keep it. Window-free; the dialog that chooses
// it is TfPeriodo (tfperiodo.h).

#include <QDate>
#include <QString>

class Conexiones;

namespace fb {
class Statement;
}

// Period codes as the lists keep and store them. Range and days are not in the order of the
// dialog's radio buttons.
namespace periodo {
constexpr int Todos = 0;        // every document
constexpr int UltimosMeses = 1; // the last cMeses months (30 days each)
constexpr int Rango = 2;        // cfecha1 to cfecha2
constexpr int UltimosDias = 3;  // the last cDias days
constexpr int Captura = 4;      // the company's capture period, pfecha1 to pfecha2
constexpr int Hoy = 5;          // today

// Months and days a period may count (the dialog's spins).
constexpr int CuentaMinima = 1;
constexpr int CuentaMaxima = 999;

extern const QString NombreValor; // "Período", the registry value the lists store
} // namespace periodo

// A list's period state. An invalid date is a date not set (stored as day 0).
struct Periodo {
    int cPeriodo = periodo::Todos;
    int cMeses = 1;
    int cDias = 1;
    QDate cfecha1, cfecha2; // the range of code 2
    QDate pfecha1, pfecha2; // the company's capture period, code 4
};

// Whole day numbers counted from 30 December 1899 (day 0), as the stored text keeps dates.
// An invalid date is 0.
qint64 FechaANumero(const QDate& d);
QDate NumeroAFecha(qint64 n);

// "code;months;days;first range date;second range date", the dates as day numbers (0 when
// not set): a range over January 2026 is "2;1;1;46023;46053".
QString TextoPeriodo(const Periodo& p);

// Reads a stored text into p's code, months, days and range dates (the capture period is
// left alone), as the lists do when they open: three parts or more set the code, months and
// days; with fewer than four parts, or a first date not above zero, both range dates become
// hoy. Answers whether the text held a period (the list then shows its caption). No text, two
// parts or fewer, or a text that is not one this program writes (a code out of 0..5, a count
// out of 1..999, four parts, a piece that is not a whole number, a day number past 9999, a
// first date without a second) leave the defaults of a new list: code 0, one month, one day,
// no range, and answer false.
bool LeeTextoPeriodo(const QString& texto, Periodo& p, const QDate& hoy);

// A capture date as the ERP stores it, "dd/mm/yyyy": day, month and year are the parts before
// the first "/", between the two and after the second. A text with fewer than two "/", or
// whose parts make no date, gives hoy.
QDate FechaCaptura(const QString& texto, const QDate& hoy);

// The dates a period filters on, both inclusive; not active for code 0 (no condition), for
// a range or capture period with a date not set, and for an unknown code.
struct RangoFechas {
    QDate desde, hasta;

    bool activo() const { return desde.isValid() && hasta.isValid(); }
    // "<columna> between :periodo_desde and :periodo_hasta", empty when not active. The
    // column name comes from the caller's code, never from input.
    QString condicion(const QString& columna) const;
    // Binds the two parameters of condicion (when active).
    void enlaza(fb::Statement& q) const;
};

// 1: hoy minus 30 times cMeses days to hoy; 2: cfecha1 to cfecha2; 3: hoy minus cDias days to
// hoy; 4: pfecha1 to pfecha2; 5: hoy to hoy.
RangoFechas LimitesPeriodo(const Periodo& p, const QDate& hoy);

// The caption beside a list's period button ("Todos los meses", "Último mes", "Últimos 3
// días", "Hoy: 05/Ene/2026", "Enero del 2026", "2025", "Feb/2026 a Abr/2026", "05/Ene/2026 al
// 20/Ene/2026", ...). A capture period with a date not set gives " " and turns the code to 0.
QString TituloPeriodo(Periodo& p, const QDate& hoy);

// ---- Where the lists keep it ----
// Folders (type "L") named after the user in upper case, the list's system and its viewer
// ("Inventarios"/"VisorENTRADAS", "Compras"/"VisorCOMPRAS"), then the value "Período"
// (type "V"), in the configuration database's registry. Reads and writes go through the
// configuration transaction; the database is connected first when it is not.

// The stored text under the connected database user (current_user); empty when there is
// none. Database errors propagate.
QString LeePeriodoGuardado(Conexiones& c, const QString& sistema, const QString& visor);

// LeePeriodoGuardado then LeeTextoPeriodo: answers whether a period was stored.
bool LeePeriodo(Conexiones& c, const QString& sistema, const QString& visor, Periodo& p, const QDate& hoy);

// Stores TextoPeriodo(p) under usuario (the signed-in user; upper-cased here), creating the
// missing folders with ids from the generator ID_CATALOGOS, and commits. Any failure rolls
// the configuration transaction back and answers false with the text to show in mensaje:
// "No fue posible guardar el periodo de la vista: " and the error's text.
bool GuardaPeriodo(Conexiones& c, const QString& usuario, const QString& sistema, const QString& visor,
                   const Periodo& p, QString* mensaje = nullptr);

// The company's capture period from the company database's registry ("PreferenciasEmpresa" /
// "Inventarios" / "PeriodoCaptura del Registry", values "FechaInicial" and "FechaFinal") into
// p.pfecha1 and p.pfecha2, read in the read transaction. A value that is missing leaves its
// date not set. Database errors propagate.
void LeePeriodoCaptura(Conexiones& c, Periodo& p, const QDate& hoy);
