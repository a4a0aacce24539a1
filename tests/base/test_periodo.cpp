/*
 * Exercises a list's date period in two stages: first the plain conversions between a Periodo and
 * its date limits, caption and semicolon-separated text, then the same period saved to and read
 * from databases. The conversions take today's date as an argument, so the tables can hold fixed
 * results. The database tests work through a Conexiones object and check its writes, or change
 * rows behind it, over separate connections, which makes commits and snapshots matter. The capture
 * period is a separate pair of dates, read from the company's registry and kept out of the stored
 * text.
 */
#include "base/conexiones.h"
#include "base/periodo.h"

#include "support/testenv.h"

#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QDate>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace testenv;

namespace {

// Passed as today instead of reading the clock. Expected dates and captions are worked out from
// it, so changing it breaks rows such as "Hoy: 15/Mar/2026".
const QDate hoy(2026, 3, 15);

QDate f(int y, int m, int d) {
    return QDate(y, m, d);
}

Periodo rango(const QDate& d1, const QDate& d2) {
    Periodo p;
    p.cPeriodo = periodo::Rango;
    p.cfecha1 = d1;
    p.cfecha2 = d2;
    return p;
}

// ---- Dates, captions and the stored text ----

TEST(Periodo, LimitesDeCadaCodigo) {
    // c1 and c2 fill the chosen range, p1 and p2 the capture period. A row may also fill what its
    // code must ignore: UltimosDias with 7 months and 20 days has to start on 23 February, 20 days
    // before 15 March.
    struct Caso {
        int codigo, meses, dias;
        QDate c1, c2, p1, p2;
        QDate desde, hasta; // invalid: no condition
    } casos[] = {
        {periodo::Todos, 1, 1, {}, {}, {}, {}, {}, {}},
        {periodo::UltimosMeses, 1, 1, {}, {}, {}, {}, f(2026, 2, 13), hoy}, // 30 days a month
        {periodo::UltimosMeses, 3, 1, {}, {}, {}, {}, f(2025, 12, 15), hoy},
        {periodo::UltimosMeses, 999, 1, {}, {}, {}, {}, hoy.addDays(-29970), hoy},
        {periodo::Rango, 1, 1, f(2026, 1, 1), f(2026, 1, 31), {}, {}, f(2026, 1, 1), f(2026, 1, 31)},
        {periodo::UltimosDias, 1, 1, {}, {}, {}, {}, f(2026, 3, 14), hoy},
        {periodo::UltimosDias, 7, 20, {}, {}, {}, {}, f(2026, 2, 23), hoy}, // the days, not the months
        {periodo::Captura, 1, 1, f(2026, 1, 1), f(2026, 1, 31), f(2025, 7, 1), f(2025, 12, 31), f(2025, 7, 1),
         f(2025, 12, 31)},
        {periodo::Captura, 1, 1, {}, {}, {}, f(2025, 12, 31), {}, {}}, // capture period not set
        {periodo::Hoy, 4, 4, {}, {}, {}, {}, hoy, hoy},
        {9, 1, 1, {}, {}, {}, {}, {}, {}},
    };
    for (const auto& c : casos) {
        Periodo p;
        p.cPeriodo = c.codigo;
        p.cMeses = c.meses;
        p.cDias = c.dias;
        p.cfecha1 = c.c1;
        p.cfecha2 = c.c2;
        p.pfecha1 = c.p1;
        p.pfecha2 = c.p2;
        const RangoFechas r = LimitesPeriodo(p, hoy);
        const std::string que = "code " + std::to_string(c.codigo) + " months " + std::to_string(c.meses);
        // A capture period counts only with both of its dates. The row holding just 31 December
        // 2025 therefore gives no limits at all, instead of a filter open at one end.
        EXPECT_EQ(r.activo(), c.desde.isValid()) << que;
        if (c.desde.isValid()) {
            EXPECT_EQ(r.desde, c.desde) << que;
            EXPECT_EQ(r.hasta, c.hasta) << que;
            // The condition carries parameter names, not dates. A query that uses it must also go
            // through enlaza to fill periodo_desde and periodo_hasta, as the capture test further
            // down does.
            EXPECT_EQ(r.condicion(QStringLiteral("D.FECHA")),
                      QStringLiteral("D.FECHA between :periodo_desde and :periodo_hasta"));
        } else {
            EXPECT_TRUE(r.condicion(QStringLiteral("D.FECHA")).isEmpty()) << que;
        }
    }
}

// The caption of a range depends on its ends: equal dates give a single day, a full calendar year
// its number, a full month its name, several whole months a span, and other ranges two complete
// dates. One day matters: 1 to 30 January is printed as two dates, while 1 to 31 January becomes
// "Enero del 2026".
TEST(Periodo, Titulos) {
    struct Caso {
        int codigo, meses, dias;
        QDate d1, d2; // range for code 2, capture period for code 4
        const char* titulo;
        // TituloPeriodo can change the period it is given. A capture period lacking either date
        // gets a caption of one space and falls back to code 0, so the code is compared again
        // after the call.
        int codigoDespues;
    } casos[] = {
        {0, 5, 5, {}, {}, "Todos los meses", 0},
        {1, 1, 9, {}, {}, "Último mes", 1},
        {1, 3, 1, {}, {}, "Últimos 3 meses", 1},
        {3, 9, 1, {}, {}, "Último día", 3},
        {3, 1, 10, {}, {}, "Últimos 10 días", 3},
        {5, 1, 1, {}, {}, "Hoy: 15/Mar/2026", 5},
        {2, 1, 1, f(2026, 1, 1), f(2026, 1, 31), "Enero del 2026", 2},
        {2, 1, 1, f(2024, 2, 1), f(2024, 2, 29), "Febrero del 2024", 2},
        {2, 1, 1, f(2026, 2, 10), f(2026, 2, 10), "10/Feb/2026", 2},
        {2, 1, 1, f(2026, 3, 1), f(2026, 3, 1), "01/Mar/2026", 2}, // equal dates win over the month rule
        {2, 1, 1, f(2025, 1, 1), f(2025, 12, 31), "2025", 2},
        {2, 1, 1, f(2025, 11, 1), f(2026, 2, 28), "Nov/2025 a Feb/2026", 2},
        {2, 1, 1, f(2026, 1, 1), f(2026, 1, 30), "01/Ene/2026 al 30/Ene/2026", 2},
        {2, 1, 1, f(2026, 1, 5), f(2026, 1, 20), "05/Ene/2026 al 20/Ene/2026", 2},
        {4, 1, 1, f(2025, 1, 1), f(2025, 12, 31), "2025", 4},
        {4, 1, 1, f(2025, 7, 1), f(2025, 12, 31), "Jul/2025 a Dic/2025", 4},
        {4, 1, 1, f(2025, 7, 3), f(2025, 7, 3), "03/Jul/2025 al 03/Jul/2025", 4}, // equal dates: range only
        {4, 1, 1, {}, f(2025, 12, 31), " ", 0}, // capture period not set: all documents
        {4, 1, 1, f(2025, 1, 1), {}, " ", 0},
    };
    for (const auto& c : casos) {
        Periodo p;
        p.cPeriodo = c.codigo;
        p.cMeses = c.meses;
        p.cDias = c.dias;
        if (c.codigo == periodo::Rango) {
            p.cfecha1 = c.d1;
            p.cfecha2 = c.d2;
        } else {
            p.pfecha1 = c.d1;
            p.pfecha2 = c.d2;
        }
        EXPECT_EQ(TituloPeriodo(p, hoy), QString::fromUtf8(c.titulo)) << c.titulo;
        EXPECT_EQ(p.cPeriodo, c.codigoDespues) << c.titulo;
    }
}

// Dates are stored as day counts from 30 December 1899. With 1 January 2026 at 46023, 31 January
// is 30 days later, 46053. Changing this numbering would shift the periods that users have already
// saved.
TEST(Periodo, TextoGuardadoDeEnero2026) {
    EXPECT_EQ(FechaANumero(f(2026, 1, 1)), 46023);
    EXPECT_EQ(FechaANumero(f(1899, 12, 30)), 0);
    // An invalid date shares the number 0 with day zero itself, so a stored 0 has to be read as no
    // date.
    EXPECT_EQ(FechaANumero(QDate()), 0);
    EXPECT_EQ(NumeroAFecha(46053), f(2026, 1, 31));

    EXPECT_EQ(TextoPeriodo(rango(f(2026, 1, 1), f(2026, 1, 31))), QStringLiteral("2;1;1;46023;46053"));
    Periodo dias;
    dias.cPeriodo = periodo::UltimosDias;
    dias.cMeses = 4;
    dias.cDias = 12;
    EXPECT_EQ(TextoPeriodo(dias), QStringLiteral("3;4;12;0;0"));

    Periodo p;
    ASSERT_TRUE(LeeTextoPeriodo(QStringLiteral("2;1;1;46023;46053"), p, hoy));
    EXPECT_EQ(p.cPeriodo, periodo::Rango);
    EXPECT_EQ(p.cfecha1, f(2026, 1, 1));
    EXPECT_EQ(p.cfecha2, f(2026, 1, 31));
    EXPECT_EQ(TituloPeriodo(p, hoy), QStringLiteral("Enero del 2026"));
    EXPECT_EQ(TextoPeriodo(p), QStringLiteral("2;1;1;46023;46053"));
}

// A usable text needs at least three parts, a known code and counts within 1 to 999. With fewer
// than four parts, or a first date number not above zero, the range becomes today. Once the first
// number is positive the second must be a valid date too: "2;1;1;46023;0" is refused as a whole,
// not read in part.
TEST(Periodo, LeeTextoGuardado) {
    struct Caso {
        const char* texto;
        bool leido;
        int codigo, meses, dias;
        QDate d1, d2;
    } casos[] = {
        {"2;1;1;46023;46053", true, 2, 1, 1, f(2026, 1, 1), f(2026, 1, 31)},
        {"3;4;12;0;0", true, 3, 4, 12, hoy, hoy},
        {"1;6;2", true, 1, 6, 2, hoy, hoy},          // fewer than four parts: the range is today
        {"5;1;1;-3;46053", true, 5, 1, 1, hoy, hoy}, // a first date not above zero
        {"2;1;1;46023;46053;", true, 2, 1, 1, f(2026, 1, 1), f(2026, 1, 31)},
        {" 4 ; 999 ; 999 ;0;0", true, 4, 999, 999, hoy, hoy},
        // nothing stored: a new list's period, no caption
        {"", false, 0, 1, 1, {}, {}},
        {"1;6", false, 0, 1, 1, {}, {}},
        {"2,1,1,46023,46053", false, 0, 1, 1, {}, {}},
        // not a text this program writes: the same defaults, never a crash
        {"x;1;1;0;0", false, 0, 1, 1, {}, {}},
        {"2;1;1;46023", false, 0, 1, 1, {}, {}},
        {"6;1;1;0;0", false, 0, 1, 1, {}, {}},
        {"-1;1;1;0;0", false, 0, 1, 1, {}, {}},
        {"1;0;1;0;0", false, 0, 1, 1, {}, {}},
        {"1;1;1000;0;0", false, 0, 1, 1, {}, {}},
        {"2;1;1;abc;46053", false, 0, 1, 1, {}, {}},
        {"2;1;1;46023;", false, 0, 1, 1, {}, {}},
        {"2;1;1;46023;0", false, 0, 1, 1, {}, {}},
        {"2;1;1;99999999;99999999", false, 0, 1, 1, {}, {}},
        {"2;1;1;46023;46053.5", false, 0, 1, 1, {}, {}},
        {"99999999999999999999;1;1;0;0", false, 0, 1, 1, {}, {}},
        {";;;;", false, 0, 1, 1, {}, {}},
    };
    for (const auto& c : casos) {
        // a list's state from an earlier read: replaced, except the capture period
        Periodo p = rango(f(2020, 5, 5), f(2020, 6, 6));
        // 7 and 8 occur in no expected result, so a count left over from before the read shows up
        // as a failure.
        p.cMeses = 7;
        p.cDias = 8;
        p.pfecha1 = f(2025, 1, 1);
        p.pfecha2 = f(2025, 12, 31);
        // The result tells whether the text was usable, but p is overwritten either way: a refused
        // text leaves code 0, counts of 1 and invalid dates, not the earlier period.
        EXPECT_EQ(LeeTextoPeriodo(QString::fromUtf8(c.texto), p, hoy), c.leido) << c.texto;
        EXPECT_EQ(p.cPeriodo, c.codigo) << c.texto;
        EXPECT_EQ(p.cMeses, c.meses) << c.texto;
        EXPECT_EQ(p.cDias, c.dias) << c.texto;
        EXPECT_EQ(p.cfecha1, c.d1) << c.texto;
        EXPECT_EQ(p.cfecha2, c.d2) << c.texto;
        EXPECT_EQ(p.pfecha1, f(2025, 1, 1)) << c.texto;
        EXPECT_EQ(p.pfecha2, f(2025, 12, 31)) << c.texto;
    }
}

// The text is day/month/year, with or without leading zeros. Text that is not a real date in
// exactly three parts yields the given today. 4294967297 is 2^32 + 1: cut to 32 bits it would
// become day 1 and pass as 1 January 2025.
TEST(Periodo, FechaDeCaptura) {
    struct Caso {
        const char* texto;
        QDate fecha;
    } casos[] = {
        {"01/07/2025", f(2025, 7, 1)},
        {"1/7/2025", f(2025, 7, 1)},
        {"31/12/2025", f(2025, 12, 31)},
        {"29/02/2024", f(2024, 2, 29)},
        {"29/02/2025", hoy}, // no such day
        {"07/31/2025", hoy}, // month and day the other way round
        {"01/07", hoy},      // fewer than two "/"
        {"2025", hoy},
        {"", hoy},
        {"aa/bb/cccc", hoy},
        {"01/07/2025/1", hoy},
        {"4294967297/1/2025", hoy},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FechaCaptura(QString::fromUtf8(c.texto), hoy), c.fecha) << c.texto;
}

// ---- Stored in the configuration database ----

class PeriodoGuardadoTest : public ::testing::Test {
protected:
    void SetUp() override {
        c.fbConfig.setParams(
            Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), sysdbaPassword()));
    }

    // A connection of its own: sees only what was committed.
    struct Registro {
        QString nombre, tipo, valor;
        int id = 0, padre = 0;
    };
    // Follows the names down from parent 0 and returns the rows found. It stops after the first
    // level without exactly one match, since there is then no single parent to descend from, so a
    // complete path of user, system, viewer and value gives 4 rows.
    std::vector<Registro> ramaCommitted(const QStringList& ruta) {
        fb::Database db;
        db.setParams(server(erp.config()));
        db.connect();
        fb::Transaction tr(db);
        std::vector<Registro> r;
        int padre = 0;
        for (const QString& nombre : ruta) {
            fb::Statement q(db, &tr);
            q.setTrimChar(true);
            q.setSql(QStringLiteral("select elemento_id, nombre, tipo, padre_id, valor from registry "
                                    "where padre_id = :p and nombre = :n"));
            q.setParam(QStringLiteral("p"), qint64(padre));
            q.setParam(QStringLiteral("n"), nombre);
            q.exec();
            int filas = 0;
            while (q.next()) {
                ++filas;
                r.push_back({q.field(1).asString(), q.field(2).asString(), q.field(4).asString(),
                             q.field(0).asInt(), q.field(3).asInt()});
            }
            if (filas != 1) break;
            padre = r.back().id;
        }
        return r;
    }
    qint64 filasRegistry() {
        fb::Database db;
        db.setParams(server(erp.config()));
        db.connect();
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.execSql(QStringLiteral("select count(*) from registry"));
        q.next();
        return q.field(0).asInt64();
    }

    // Declared before c so that it is destroyed after it: the connection object goes before the
    // database copy it uses.
    ErpCopy erp;
    Conexiones c;
};

TEST_F(PeriodoGuardadoTest, IdaYVueltaDeEnero2026) {
    const QStringList ruta{QStringLiteral("SYSDBA"), QStringLiteral("Inventarios"),
                           QStringLiteral("VisorENTRADAS"), QStringLiteral("Período")};
    const qint64 antes = filasRegistry();
    ASSERT_FALSE(c.fbConfig.connected()); // the store connects it
    QString mensaje;
    // The user name is given in lower case here, while the path searched below has it in capitals:
    // the folder name is converted before it is stored.
    ASSERT_TRUE(GuardaPeriodo(c, QStringLiteral("sysdba"), QStringLiteral("Inventarios"),
                              QStringLiteral("VisorENTRADAS"), rango(f(2026, 1, 1), f(2026, 1, 31)),
                              &mensaje))
        << mensaje.toStdString();
    EXPECT_FALSE(c.fbConfigTrans.active()); // committed

    auto rama = ramaCommitted(ruta);
    ASSERT_EQ(rama.size(), 4u);
    const char* tipos[] = {"L", "L", "L", "V"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rama[i].nombre, ruta[qsizetype(i)]);
        EXPECT_EQ(rama[i].tipo, QLatin1String(tipos[i])) << i;
        EXPECT_GE(rama[i].id, 1000) << "ids come from ID_CATALOGOS";
    }
    EXPECT_EQ(rama[3].valor, QStringLiteral("2;1;1;46023;46053"));
    EXPECT_EQ(filasRegistry(), antes + 4);

    Periodo p;
    ASSERT_TRUE(LeePeriodo(c, QStringLiteral("Inventarios"), QStringLiteral("VisorENTRADAS"), p, hoy));
    EXPECT_EQ(p.cPeriodo, periodo::Rango);
    EXPECT_EQ(p.cfecha1, f(2026, 1, 1));
    EXPECT_EQ(p.cfecha2, f(2026, 1, 31));

    // another period rewrites the same value row
    Periodo dias;
    dias.cPeriodo = periodo::UltimosDias;
    dias.cDias = 10;
    ASSERT_TRUE(GuardaPeriodo(c, QStringLiteral("SYSDBA"), QStringLiteral("Inventarios"),
                              QStringLiteral("VisorENTRADAS"), dias, &mensaje))
        << mensaje.toStdString();
    const auto otra = ramaCommitted(ruta);
    ASSERT_EQ(otra.size(), 4u);
    // The same ids show that the rows were reused and the value updated in place, not deleted and
    // inserted again.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(otra[i].id, rama[i].id);
    EXPECT_EQ(otra[3].valor, QStringLiteral("3;1;10;0;0"));
    EXPECT_EQ(filasRegistry(), antes + 4);

    // a viewer of another system has its own value; the user folder is shared
    EXPECT_EQ(LeePeriodoGuardado(c, QStringLiteral("Compras"), QStringLiteral("VisorCOMPRAS")), QString());
    Periodo deHoy;
    deHoy.cPeriodo = periodo::Hoy;
    ASSERT_TRUE(GuardaPeriodo(c, QStringLiteral("SYSDBA"), QStringLiteral("Compras"),
                              QStringLiteral("VisorCOMPRAS"), deHoy, &mensaje));
    // Seven, not eight: this save adds a system folder, a viewer folder and a value to the first
    // four rows, and reuses the SYSDBA folder.
    EXPECT_EQ(filasRegistry(), antes + 7);
    EXPECT_EQ(LeePeriodoGuardado(c, QStringLiteral("Compras"), QStringLiteral("VisorCOMPRAS")),
              QStringLiteral("5;1;1;0;0"));
    EXPECT_EQ(LeePeriodoGuardado(c, QStringLiteral("Inventarios"), QStringLiteral("VisorENTRADAS")),
              QStringLiteral("3;1;10;0;0"));

    // a value spoiled outside the program opens as a new list's period
    {
        fb::Database db;
        db.setParams(server(erp.config()));
        db.connect();
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(QStringLiteral("update registry set valor = :v where elemento_id = :id"));
        // The month count is empty and the day count is not a number, so the text cannot be used.
        q.setParam(QStringLiteral("v"), QStringLiteral("2;;x;46023"));
        q.setParam(QStringLiteral("id"), qint64(rama[3].id));
        q.exec();
        tr.commit();
    }
    c.TCommit_Config(); // a new snapshot of the configuration database
    p = rango(f(2020, 1, 1), f(2020, 1, 2));
    EXPECT_FALSE(LeePeriodo(c, QStringLiteral("Inventarios"), QStringLiteral("VisorENTRADAS"), p, hoy));
    EXPECT_EQ(p.cPeriodo, periodo::Todos);
    EXPECT_EQ(p.cMeses, 1);
    EXPECT_EQ(p.cDias, 1);
}

// Saving takes the user as an argument, but reading takes none and goes by the connection's user.
// The two meet only if the save turns the name into the capitals that the database reports.
TEST_F(PeriodoGuardadoTest, UnUsuarioOrdinarioLeeSuCarpetaEnMayusculas) {
    const Usuario u = usuarioOrdinario(erp);
    c.fbConfig.setParams(Conexiones::parametros(erp.config(), u.nombre, u.password));
    QString mensaje;
    ASSERT_TRUE(GuardaPeriodo(c, u.nombre.toLower(), QStringLiteral("Inventarios"),
                              QStringLiteral("VisorENTRADAS"), rango(f(2026, 2, 1), f(2026, 2, 28)),
                              &mensaje))
        << mensaje.toStdString();
    EXPECT_EQ(ramaCommitted({u.nombre.toUpper(), QStringLiteral("Inventarios"),
                             QStringLiteral("VisorENTRADAS"), QStringLiteral("Período")})
                  .size(),
              4u);

    // read under the connection's own user (current_user)
    Periodo p;
    ASSERT_TRUE(LeePeriodo(c, QStringLiteral("Inventarios"), QStringLiteral("VisorENTRADAS"), p, hoy));
    EXPECT_EQ(TituloPeriodo(p, hoy), QStringLiteral("Febrero del 2026"));

    // SYSDBA has stored nothing
    Conexiones admin;
    admin.fbConfig.setParams(
        Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), sysdbaPassword()));
    EXPECT_EQ(LeePeriodoGuardado(admin, QStringLiteral("Inventarios"), QStringLiteral("VisorENTRADAS")),
              QString());
}

TEST_F(PeriodoGuardadoTest, UnFalloDeshaceTodoYLoDice) {
    const qint64 antes = filasRegistry();
    QString mensaje;
    // a folder name longer than the column: the user's and system's folders were already written
    EXPECT_FALSE(GuardaPeriodo(c, QStringLiteral("SYSDBA"), QStringLiteral("Inventarios"),
                               QString(60, QLatin1Char('V')), rango(f(2026, 1, 1), f(2026, 1, 31)),
                               &mensaje));
    EXPECT_TRUE(mensaje.startsWith(QStringLiteral("No fue posible guardar el periodo de la vista: ")))
        << mensaje.toStdString();
    // The fixed prefix is 47 characters long, so a size above 50 means that a reason follows it.
    EXPECT_GT(mensaje.size(), 50);
    EXPECT_FALSE(c.fbConfigTrans.active());
    EXPECT_EQ(filasRegistry(), antes);
    // Looks at the top folder alone: it was written before the long name failed, so its absence
    // proves that the rollback covered the whole path.
    EXPECT_TRUE(ramaCommitted({QStringLiteral("SYSDBA")}).empty());

    // the configuration database cannot be connected
    Conexiones otra;
    otra.fbConfig.setParams(
        Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), QStringLiteral("mala")));
    EXPECT_FALSE(GuardaPeriodo(otra, QStringLiteral("SYSDBA"), QStringLiteral("Inventarios"),
                               QStringLiteral("VisorENTRADAS"), Periodo(), &mensaje));
    EXPECT_EQ(mensaje, QStringLiteral("No fue posible guardar el periodo de la vista: "
                                      "El nombre de usuario o contraseña no es válido"));
    EXPECT_EQ(filasRegistry(), antes);
}

// ---- The company's capture period ----

class PeriodoCapturaTest : public ::testing::Test {
protected:
    // An ASSERT inside a helper leaves only the helper, so after a failed connection the failure
    // is recorded but the calling test goes on.
    void conecta(const QString& empresa) {
        c.fbDatabase.setParams(
            Conexiones::parametros(erp.empresa(empresa), QStringLiteral("SYSDBA"), sysdbaPassword()));
        ASSERT_TRUE(c.Conectar(c.fbDatabase).ok);
    }
    // Edits a row under parent 281, where the company's capture dates sit, and commits it on a
    // separate connection. With borra the row is deleted and valor is ignored.
    void cambiaValor(const QString& empresa, const QString& nombre, const fb::ParamValue& valor,
                     bool borra = false) {
        fb::Database db;
        db.setParams(server(erp.empresa(empresa)));
        db.connect();
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(borra
                     ? QStringLiteral("delete from registry where nombre = :n and padre_id = 281")
                     : QStringLiteral("update registry set valor = :v where nombre = :n and padre_id = 281"));
        q.setParam(QStringLiteral("n"), nombre);
        if (!borra) q.setParam(QStringLiteral("v"), valor);
        q.exec();
        // A misspelled name would change nothing and could let a test pass for the wrong reason.
        // Leaving here also skips the commit.
        ASSERT_EQ(q.rowsAffected(), 1);
        tr.commit();
    }
    ErpCopy erp;
    Conexiones c;
};

TEST_F(PeriodoCapturaTest, LeidoDelRegistroDeLaEmpresa) {
    conecta(QStringLiteral("FERREALAMO"));
    Periodo p;
    p.cPeriodo = periodo::Captura;
    LeePeriodoCaptura(c, p, hoy);
    EXPECT_EQ(p.pfecha1, f(2025, 1, 1));
    EXPECT_EQ(p.pfecha2, f(2025, 12, 31));
    EXPECT_EQ(TituloPeriodo(p, hoy), QStringLiteral("2025"));
    EXPECT_FALSE(c.fbUpdateTrans.active()); // read in the read transaction

    // the filter pieces select the same documents as the dates written out
    const RangoFechas r = LimitesPeriodo(rango(f(2025, 1, 1), f(2025, 3, 31)), hoy);
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setAutoStart(true);
    q.setSql(QStringLiteral("select count(*) from doctos_in d where ") +
             r.condicion(QStringLiteral("d.fecha")));
    r.enlaza(q);
    q.exec();
    ASSERT_TRUE(q.next());
    const qint64 conPeriodo = q.field(0).asInt64();
    q.close();
    q.execSql(QStringLiteral("select count(*), (select count(*) from doctos_in) from doctos_in "
                             "where fecha >= date '2025-01-01' and fecha <= date '2025-03-31'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(conPeriodo, q.field(0).asInt64());
    // Guards against an empty proof: the range must match some documents but not the whole table,
    // or equal counts would say little about the filter.
    EXPECT_GT(conPeriodo, 0);
    EXPECT_LT(conPeriodo, q.field(1).asInt64());
}

TEST_F(PeriodoCapturaTest, ValoresRarosOAusentes) {
    conecta(QStringLiteral("MATERIALESALAMO"));
    Periodo p;
    p.cPeriodo = periodo::Captura;
    LeePeriodoCaptura(c, p, hoy);
    EXPECT_EQ(TituloPeriodo(p, hoy), QStringLiteral("Jul/2025 a Dic/2025"));
    // Ends the read transaction so that the next reading starts a new one and sees the change
    // committed on the other connection.
    c.fbViewTrans.commit();

    // "2025" has no day or month, so the end falls back to today, while the start keeps 1 July.
    cambiaValor(QStringLiteral("MATERIALESALAMO"), QStringLiteral("FechaFinal"), QStringLiteral("2025"));
    LeePeriodoCaptura(c, p, hoy);
    EXPECT_EQ(p.pfecha1, f(2025, 7, 1));
    EXPECT_EQ(p.pfecha2, hoy);
    c.fbViewTrans.commit();

    // A missing row gives an invalid date, unlike an unreadable one, which gives today. With just
    // one end left the period counts as not set.
    cambiaValor(QStringLiteral("MATERIALESALAMO"), QStringLiteral("FechaInicial"), {}, true);
    LeePeriodoCaptura(c, p, hoy);
    EXPECT_FALSE(p.pfecha1.isValid());
    EXPECT_EQ(p.pfecha2, hoy);
    EXPECT_FALSE(LimitesPeriodo(p, hoy).activo());
    EXPECT_EQ(TituloPeriodo(p, hoy), QStringLiteral(" "));
    EXPECT_EQ(p.cPeriodo, periodo::Todos);
}

} // namespace
