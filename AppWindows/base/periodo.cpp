/*
 * Carries a list's period between its stored text, the dates it filters on and its caption.
 * LeePeriodo fetches the text and LeeTextoPeriodo checks it; LimitesPeriodo then gives the range
 * whose condicion goes into the SQL and whose enlaza binds it, and GuardaPeriodo goes the other
 * way through TextoPeriodo. The capture dates are not in that text: LeePeriodoCaptura must fill
 * them before code 4 can filter or have a caption. Today's date comes in as hoy, so one value can
 * serve the whole chain.
 */
#include "periodo.h"

#include "registryerp.h"

#include "comun.h"
#include "conexiones.h"

#include "fb/error.h"
#include "fb/statement.h"

#include <QStringList>
#include <memory>
#include <stdexcept>

const QString periodo::NombreValor = QStringLiteral("Período");

namespace {

const QDate diaCero(1899, 12, 30);
// 31 December 9999, the last day the ERP's dates reach
constexpr qint64 ultimoDia = 2958465;

// Blanks around the number are accepted; an empty piece, a decimal or a number too large for
// qint64 answers false.
bool entero(const QString& texto, qint64& n) {
    bool ok = false;
    n = texto.trimmed().toLongLong(&ok);
    return ok;
}

bool esPrimerDia(const QDate& d) {
    return d.day() == 1;
}
bool esUltimoDia(const QDate& d) {
    return d.day() == d.daysInMonth();
}

// An fb::Error gives its own text; other messages are read as UTF-8, the form in which
// conectaConfig stores its text through toStdString.
QString textoError(const std::exception& e) {
    if (const auto* fe = dynamic_cast<const fb::Error*>(&e)) return fe->text();
    return QString::fromUtf8(e.what());
}

// The statement uses c's connection and transaction, so it must not outlive c.
std::unique_ptr<fb::Statement> consultaConfig(Conexiones& c, const QString& sql) {
    auto q = std::make_unique<fb::Statement>(c.fbConfig, &c.fbConfigTrans);
    q->setAutoStart(true);
    q->setTrimChar(true);
    q->setSql(sql);
    return q;
}

void conectaConfig(Conexiones& c) {
    if (c.fbConfig.connected()) return;
    ResultadoConexion r;
    if (!c.ConectaConfig(&r)) throw std::runtime_error(r.mensaje.toStdString());
}

} // namespace

// 30 December 1899 itself is also 0 and earlier dates are negative, which is why callers take any
// number not above zero as a date not set.
qint64 FechaANumero(const QDate& d) {
    return d.isValid() ? diaCero.daysTo(d) : 0;
}

// Not a full inverse of FechaANumero: 0 gives 30 December 1899, a valid date, so callers must test
// for "not set" before converting.
QDate NumeroAFecha(qint64 n) {
    return diaCero.addDays(n);
}

// The range dates are written whatever the code is, so a chosen range survives while the list
// shows another kind of period.
QString TextoPeriodo(const Periodo& p) {
    return QStringList{QString::number(p.cPeriodo), QString::number(p.cMeses), QString::number(p.cDias),
                       QString::number(FechaANumero(p.cfecha1)), QString::number(FechaANumero(p.cfecha2))}
        .join(QLatin1Char(';'));
}

bool LeeTextoPeriodo(const QString& texto, Periodo& p, const QDate& hoy) {
    // The capture dates come from another source than this text, so they are carried over the
    // reset. The other fields are set only after the last check: a refused text leaves the
    // defaults, never half of its own values.
    const QDate p1 = p.pfecha1, p2 = p.pfecha2;
    p = Periodo();
    p.pfecha1 = p1;
    p.pfecha2 = p2;

    const QStringList partes = texto.split(QLatin1Char(';'));
    if (texto.isEmpty() || partes.size() <= 2 || partes.size() == 4) return false;
    qint64 codigo = 0, meses = 0, dias = 0;
    if (!entero(partes[0], codigo) || !entero(partes[1], meses) || !entero(partes[2], dias)) return false;
    if (codigo < periodo::Todos || codigo > periodo::Hoy) return false;
    // Both counts are checked even when the code uses neither, so "0;0;1" is refused.
    for (const qint64 n : {meses, dias})
        if (n < periodo::CuentaMinima || n > periodo::CuentaMaxima) return false;

    // Dates the text does not give stay at hoy: "3;1;7" is code 3 with seven days and both range
    // dates today.
    QDate f1 = hoy, f2 = hoy;
    if (partes.size() >= 5) {
        qint64 n1 = 0, n2 = 0;
        if (!entero(partes[3], n1) || !entero(partes[4], n2) || n1 > ultimoDia) return false;
        // A first date of 0 or less means no range, and the second is then ignored as long as it
        // is a whole number.
        if (n1 > 0) {
            // the lists write both dates or neither
            if (n2 <= 0 || n2 > ultimoDia) return false;
            f1 = NumeroAFecha(n1);
            f2 = NumeroAFecha(n2);
        }
    }
    p.cPeriodo = int(codigo);
    p.cMeses = int(meses);
    p.cDias = int(dias);
    p.cfecha1 = f1;
    p.cfecha2 = f2;
    return true;
}

QDate FechaCaptura(const QString& texto, const QDate& hoy) {
    const qsizetype a = texto.indexOf(QLatin1Char('/'));
    const qsizetype b = a < 0 ? -1 : texto.indexOf(QLatin1Char('/'), a + 1);
    if (b < 0) return hoy;
    qint64 dia = 0, mes = 0, anio = 0;
    if (!entero(texto.left(a), dia) || !entero(texto.mid(a + 1, b - a - 1), mes) ||
        !entero(texto.mid(b + 1), anio))
        return hoy;
    // Checked before the casts to int, which could turn a huge number into a plausible one. QDate
    // then refuses days the month lacks, such as 31/02/2026.
    if (dia < 1 || dia > 31 || mes < 1 || mes > 12 || anio < 1 || anio > 9999) return hoy;
    const QDate d(static_cast<int>(anio), static_cast<int>(mes), static_cast<int>(dia));
    return d.isValid() ? d : hoy;
}

// The caller must test for the empty text before joining it with "and". The parameter names are
// fixed, so one statement cannot hold two different ranges.
QString RangoFechas::condicion(const QString& columna) const {
    if (!activo()) return QString();
    return columna + QStringLiteral(" between :periodo_desde and :periodo_hasta");
}

void RangoFechas::enlaza(fb::Statement& q) const {
    // An inactive range put no parameters in the SQL, so there is nothing to bind. Call this on
    // the same range that gave the condition.
    if (!activo()) return;
    q.setParam(QStringLiteral("periodo_desde"), desde);
    q.setParam(QStringLiteral("periodo_hasta"), hasta);
}

RangoFechas LimitesPeriodo(const Periodo& p, const QDate& hoy) {
    switch (p.cPeriodo) {
    case periodo::UltimosMeses:
        // Months are blocks of 30 days, not calendar months: two months back from 15 March 2026 is
        // 60 days, 14 January 2026. qint64 matches the type addDays takes.
        return {hoy.addDays(-30 * qint64(p.cMeses)), hoy};
    case periodo::Rango:
        return {p.cfecha1, p.cfecha2};
    case periodo::UltimosDias:
        return {hoy.addDays(-qint64(p.cDias)), hoy};
    case periodo::Captura:
        // Day 0 counts as not set here, although QDate holds it as a valid date.
        if (FechaANumero(p.pfecha1) <= 0 || FechaANumero(p.pfecha2) <= 0) return {};
        return {p.pfecha1, p.pfecha2};
    case periodo::Hoy:
        return {hoy, hoy};
    default:
        return {};
    }
}

// The tests on the two dates run from the narrowest form to the widest, and their order matters:
// January 2026 would also pass the last whole-months test, and so would a full year. p is not
// const because an unset capture period changes its code.
QString TituloPeriodo(Periodo& p, const QDate& hoy) {
    switch (p.cPeriodo) {
    case periodo::Todos:
        return QStringLiteral("Todos los meses");
    case periodo::UltimosMeses:
        return p.cMeses == 1
                   ? QStringLiteral("Último mes")
                   : QStringLiteral("Últimos ") + QString::number(p.cMeses) + QStringLiteral(" meses");
    case periodo::UltimosDias:
        return p.cDias == 1 ? QStringLiteral("Último día")
                            : QStringLiteral("Últimos ") + QString::number(p.cDias) + QStringLiteral(" días");
    case periodo::Hoy:
        return QStringLiteral("Hoy: ") + Date2Str(hoy);
    case periodo::Rango:
    case periodo::Captura:
        break;
    default:
        return QString();
    }

    const bool rango = p.cPeriodo == periodo::Rango;
    const QDate d1 = rango ? p.cfecha1 : p.pfecha1;
    const QDate d2 = rango ? p.cfecha2 : p.pfecha2;
    if (!rango && (FechaANumero(d1) <= 0 || FechaANumero(d2) <= 0)) {
        p.cPeriodo = periodo::Todos;
        return QStringLiteral(" ");
    }
    // Only a range can still have an unset date here; a capture period was turned back above.
    if (!d1.isValid() || !d2.isValid()) return QString();
    if (rango && d1 == d2) return Date2Str(d1);
    // The index is the month number, 1 to 12, so Months and ShortMonths need an entry before
    // January's.
    if (esPrimerDia(d1) && d2 == GetLastDayOfMonth(d1))
        return Months[size_t(d1.month())] + QStringLiteral(" del ") + QString::number(d1.year());
    if (d1 == QDate(d2.year(), 1, 1) && d2 == QDate(d2.year(), 12, 31)) return QString::number(d2.year());
    if (esPrimerDia(d1) && esUltimoDia(d2))
        return ShortMonths[size_t(d1.month())] + QLatin1Char('/') + QString::number(d1.year()) +
               QStringLiteral(" a ") + ShortMonths[size_t(d2.month())] + QLatin1Char('/') +
               QString::number(d2.year());
    return Date2Str(d1) + QStringLiteral(" al ") + Date2Str(d2);
}

// The joins go down one folder at a time, each matched by parent id and name, so a folder missing
// at any step gives no row and thus an empty text. GuardaPeriodo files the period under the name
// it is given, so it is found here only when that name in upper case equals current_user.
QString LeePeriodoGuardado(Conexiones& c, const QString& sistema, const QString& visor) {
    conectaConfig(c);
    auto q =
        consultaConfig(c, QStringLiteral("select v.valor from registry u "
                                         "join registry s on s.padre_id = u.elemento_id and s.nombre = :s "
                                         "join registry w on w.padre_id = s.elemento_id and w.nombre = :w "
                                         "join registry v on v.padre_id = w.elemento_id and v.nombre = :v "
                                         "where u.padre_id = 0 and u.nombre = current_user"));
    q->setParam(QStringLiteral("s"), sistema);
    q->setParam(QStringLiteral("w"), visor);
    q->setParam(QStringLiteral("v"), periodo::NombreValor);
    q->exec();
    const QString valor = q->next() ? q->field(0).asString() : QString();
    q->close();
    return valor;
}

bool LeePeriodo(Conexiones& c, const QString& sistema, const QString& visor, Periodo& p, const QDate& hoy) {
    return LeeTextoPeriodo(LeePeriodoGuardado(c, sistema, visor), p, hoy);
}

bool GuardaPeriodo(Conexiones& c, const QString& usuario, const QString& sistema, const QString& visor,
                   const Periodo& p, QString* mensaje) {
    try {
        conectaConfig(c);
        // An answer of 0 counts as a failure and goes through the same rollback as a database
        // error.
        if (registry_erp::escribeValor(c, {usuario.toUpper(), sistema, visor}, periodo::NombreValor, TextoPeriodo(p)) == 0)
            throw std::runtime_error("No fue posible actualizar la tabla: registry");
        // The configuration transaction is shared through c, so this commit, like the rollback
        // below, also settles other work pending in it.
        c.TCommit_Config();
        return true;
    } catch (const std::exception& e) {
        // An error in the rollback itself is dropped, so mensaje tells of the first failure, the
        // one that matters to the user.
        try {
            c.TRollback_Config();
        } catch (const std::exception&) {
        }
        if (mensaje)
            *mensaje = QStringLiteral("No fue posible guardar el periodo de la vista: ") + textoError(e);
        return false;
    }
}

void LeePeriodoCaptura(Conexiones& c, Periodo& p, const QDate& hoy) {
    // Cleared first, so a row that is missing leaves its date not set instead of keeping an
    // earlier one.
    p.pfecha1 = QDate();
    p.pfecha2 = QDate();
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setAutoStart(true);
    q.setTrimChar(true);
    q.setSql(QStringLiteral(
        "select v.nombre, v.valor from registry r "
        "join registry i on i.padre_id = r.elemento_id and i.nombre = 'Inventarios' "
        "join registry pc on pc.padre_id = i.elemento_id and pc.nombre = 'PeriodoCaptura del Registry' "
        "join registry v on v.padre_id = pc.elemento_id "
        "where r.padre_id = 0 and r.nombre = 'PreferenciasEmpresa' "
        "and v.nombre in ('FechaInicial', 'FechaFinal')"));
    q.exec();
    while (q.next()) {
        // A row whose text makes no date gives hoy, unlike a missing row.
        const QDate d = FechaCaptura(q.field(1).asString(), hoy);
        // The query returns just the two names, in no fixed order, so the else can only be
        // "FechaFinal".
        if (q.field(0).asString() == QLatin1String("FechaInicial"))
            p.pfecha1 = d;
        else
            p.pfecha2 = d;
    }
    q.close();
}
