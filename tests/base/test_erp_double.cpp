/*
 * Checks the test copies of the ERP databases against the system catalogue and against real work
 * done in them. The fixture gives each test its own ErpCopy and an ordinary user. Three tests
 * connect with that user's name and password, to see what the role grants and what is refused
 * without it. The other two connect through embedded() and look at the demo data itself: stock
 * figures, the ERP version and the company files.
 */
#include "support/testenv.h"

#include "base/conexiones.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace testenv;

namespace {

// The ERP's ordinary users work through the role; the double must give the role
// what the ERP gives it, or every later test of an ordinary user proves nothing.
class ErpDoubleTest : public ::testing::Test {
protected:
    // The user is created from erp, so this must wait until the copy exists. GoogleTest builds a
    // new fixture object for each test, hence no test sees another's rows.
    void SetUp() override { ana = usuarioOrdinario(erp); }
    ErpCopy erp;
    Usuario ana;
};

// A kind of "T" lists the user tables; any other value lists the user procedures. The names are
// collected before returning, so the caller can run its own statements while walking the list.
QStringList tablesOf(fb::Database& db, fb::Transaction& tr, const char* kind) {
    fb::Statement q(db, &tr);
    // System tables hold names in blank-padded columns.
    q.setTrimChar(true);
    // Wrapping in QByteArray compares the text; == between two char pointers would compare
    // addresses.
    if (QByteArray(kind) == "T")
        q.execSql(QStringLiteral("select rdb$relation_name from rdb$relations "
                                 "where coalesce(rdb$system_flag, 0) = 0 and rdb$relation_type in (0, 1)"));
    else
        q.execSql(QStringLiteral("select rdb$procedure_name from rdb$procedures where coalesce(rdb$system_flag, 0) = 0"));
    QStringList names;
    while (q.next())
        names << q.field(0).asString();
    return names;
}

// Reading is proved by running a select on each table, writing by the grants in the catalogue.
TEST_F(ErpDoubleTest, OrdinaryUserWithTheRoleReadsAndWritesEveryDatabase) {
    const QStringList files = {erp.config(), erp.metadatos(), erp.empresa(QStringLiteral("FERREALAMO")),
                               erp.empresa(QStringLiteral("MATERIALESALAMO"))};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        fb::Database db;
        db.setParams(Conexiones::parametros(file, ana.nombre, ana.password));
        ASSERT_NO_THROW(db.connect());
        fb::Transaction tr(db);
        const QStringList tables = tablesOf(db, tr, "T");
        // An empty list would let the loop below pass without checking a single table.
        ASSERT_FALSE(tables.isEmpty());
        for (const QString& t : tables) {
            fb::Statement q(db, &tr);
            // names come from the system tables of a database we built
            EXPECT_NO_THROW(q.execSql(QStringLiteral("select count(*) from \"%1\"").arg(t))) << t.toStdString();
        }
        // every table: the four privileges through the role
        fb::Statement priv(db, &tr);
        priv.setTrimChar(true);
        priv.execSql(QStringLiteral(
            "select r.rdb$relation_name, count(distinct p.rdb$privilege) from rdb$relations r "
            "left join rdb$user_privileges p on p.rdb$relation_name = r.rdb$relation_name "
            " and p.rdb$user = 'USUARIO_MICROSIP' and p.rdb$privilege in ('S','I','U','D') "
            "where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$relation_type in (0, 1) group by 1"));
        while (priv.next())
            EXPECT_EQ(priv.field(1).asInt(), 4) << priv.field(0).asString().toStdString();
        priv.execSql(QStringLiteral(
            "select p.rdb$procedure_name from rdb$procedures p where coalesce(p.rdb$system_flag, 0) = 0 "
            "and not exists (select 1 from rdb$user_privileges u where u.rdb$relation_name = p.rdb$procedure_name "
            " and u.rdb$user = 'USUARIO_MICROSIP' and u.rdb$privilege = 'X')"));
        // A returned row is a procedure without the grant. The message is evaluated only on
        // failure, when the cursor stands on that row.
        EXPECT_FALSE(priv.next()) << "procedure without execute: " << priv.field(0).asString().toStdString();
        tr.commit();
    }
}

TEST_F(ErpDoubleTest, OrdinaryUserWritesWithKeysFromTheTriggers) {
    fb::Database db;
    db.setParams(Conexiones::parametros(erp.empresa(QStringLiteral("FERREALAMO")), ana.nombre, ana.password));
    db.connect();
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    // The key is sent as -1 and must come back positive, which shows that the database replaced
    // it.
    q.setSql(QStringLiteral("insert into ALMACENES (ALMACEN_ID, NOMBRE, NOMBRE_ABREV) values (-1, :n, 'BOD') "
                            "returning ALMACEN_ID"));
    q.setParam(QStringLiteral("n"), QStringLiteral("Bodega de Año Nuevo"));
    q.exec();
    ASSERT_TRUE(q.next());
    const int id = q.field(0).asInt();
    EXPECT_GT(id, 0);
    q.setSql(QStringLiteral("update ALMACENES set NOMBRE = 'Bodega' where ALMACEN_ID = :id"));
    q.setParam(QStringLiteral("id"), qint64(id));
    q.exec();
    EXPECT_EQ(q.rowsAffected(), 1);
    q.setSql(QStringLiteral("delete from ALMACENES where ALMACEN_ID = :id"));
    q.setParam(QStringLiteral("id"), qint64(id));
    q.exec();
    EXPECT_EQ(q.rowsAffected(), 1);
    tr.commit();
}

TEST_F(ErpDoubleTest, WithoutTheRoleTheUserReadsNothing) {
    fb::Database db;
    fb::ConnectParams p = Conexiones::parametros(erp.empresa(QStringLiteral("FERREALAMO")), ana.nombre, ana.password);
    // The login still has to succeed: connect() stands outside the EXPECT_THROW, so only a refused
    // select can satisfy the test.
    p.role.clear();
    db.setParams(p);
    db.connect();
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    EXPECT_THROW(q.execSql(QStringLiteral("select count(*) from ARTICULOS")), fb::Error);
}

// Quantity on hand is what the applied, uncancelled movements add up to, in every
// procedure that answers it, for every article and warehouse of the demo data.
TEST_F(ErpDoubleTest, QuantityOnHandAgreesWithTheMovements) {
    fb::Database db;
    db.setParams(embedded(erp.empresa(QStringLiteral("MATERIALESALAMO"))));
    db.connect();
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    // m adds entries and subtracts the rest per article and warehouse: 10 in and 3 out give 7. A
    // pair scores 1 when the three procedures return that same figure and 0 otherwise, a null
    // included, so the sum equals the count when each pair agrees.
    q.execSql(QStringLiteral(
        "select count(*), sum(iif(m.EXIS = e.EXISTENCIA and m.EXIS = s.EXISTENCIA and m.EXIS = v.EXISTENCIA, 1, 0)) "
        "from (select ARTICULO_ID, ALMACEN_ID, sum(iif(TIPO_MOVTO = 'E', UNIDADES, -UNIDADES)) as EXIS "
        "      from DOCTOS_IN_DET where APLICADO = 'S' and CANCELADO = 'N' group by 1, 2) m "
        "cross join CALC_EXIS_ARTALM(m.ARTICULO_ID, m.ALMACEN_ID, date '9999-12-31') e "
        "cross join GET_EXIS_ART_SUCURSAL(m.ALMACEN_ID, m.ARTICULO_ID) s "
        "cross join EXIVAL_ART(m.ARTICULO_ID, m.ALMACEN_ID, date '9999-12-31', 'N') v"));
    ASSERT_TRUE(q.next());
    // Guards against passing on a nearly empty set of movements.
    EXPECT_GT(q.field(0).asInt(), 100);
    EXPECT_EQ(q.field(1).asInt(), q.field(0).asInt());
}

TEST_F(ErpDoubleTest, ErpVersionAndCompanies) {
    fb::Database meta;
    meta.setParams(embedded(erp.metadatos()));
    meta.connect();
    fb::Transaction tr(meta);
    fb::Statement q(meta, &tr);
    q.setSql(QStringLiteral("select max(v.VERSION_SIS) from VERSIONES_SIS v join SISTEMAS s on s.SISTEMA_ID = v.SISTEMA_ID "
                            "where s.NOMBRE = :s"));
    q.setParam(QStringLiteral("s"), QStringLiteral("Microsip - Administración"));
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString().trimmed(), QStringLiteral("72205"));
    // every company of the configuration database has its file
    fb::Database cfg;
    cfg.setParams(embedded(erp.config()));
    cfg.connect();
    fb::Transaction t2(cfg);
    fb::Statement e(cfg, &t2);
    e.setTrimChar(true);
    e.execSql(QStringLiteral("select NOMBRE_CORTO from EMPRESAS"));
    int n = 0;
    while (e.next()) {
        ++n;
        EXPECT_TRUE(QFile::exists(erp.empresa(e.field(0).asString()))) << e.field(0).asString().toStdString();
    }
    // The count keeps an empty EMPRESAS from passing the loop unchecked.
    EXPECT_EQ(n, 2);
}

} // namespace
