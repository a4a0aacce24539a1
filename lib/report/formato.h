#pragma once

#include "fb/decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <variant>

namespace rpt {

// One cell of a pipeline's row.
using Dato = std::variant<std::monostate, qint64, fb::Decimal, double, QString, QDate, QTime, QDateTime, bool,
                          QByteArray>;

// Separators, names and default formats used to show values.
struct Regional {
    QChar separadorDecimal = QLatin1Char('.');
    QChar separadorMiles = QLatin1Char(',');
    QLocale idioma = QLocale(QLocale::Spanish, QLocale::Mexico); // month and day names
    QString fechaCorta = QStringLiteral("dd/mm/yyyy");
    QString fechaLarga = QStringLiteral("dddd, d 'de' mmmm 'de' yyyy");
    QString horaCorta = QStringLiteral("hh:nn");
    QString horaLarga = QStringLiteral("hh:nn:ss");
    QString pagina = QStringLiteral("Página %1");         // "page N"
    QString paginaDe = QStringLiteral("Página %1 de %2"); // "page N of M"
    QString numeroDe = QStringLiteral("%1 de %2");        // "N of M"
};

// A number through a display format of the classic kind: up to three sections
// "positive;negative;zero", "0" and "#" digit places, "." the decimal point,
// "," grouping of thousands, quoted or other characters as literal text.
// An empty format shows the number in its shortest exact form.
QString formateaNumero(const fb::Decimal& v, const QString& formato, const Regional& r = {});
QString formateaNumero(double v, const QString& formato, const Regional& r = {});

// A date and time through a display format of the classic kind (d dd ddd dddd
// ddddd dddddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, t tt, c,
// am/pm a/p ampm, "/" and ":", quoted literals; "m" after an hour is minutes).
QString formateaFechaHora(const QDateTime& v, const QString& formato, const Regional& r = {});

// A cell as a data field shows it: numbers and dates through `formato` when
// given, else in their plain form; a timestamp without time shows only its date.
QString textoDato(const Dato& d, const QString& formato, const Regional& r = {});

bool esNumero(const Dato& d);
bool esCero(const Dato& d);

} // namespace rpt
