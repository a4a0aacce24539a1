/*
 * Tries the Conexiones object against a Firebird server, on databases from an ErpCopy that the
 * fixture holds. A test sets the parameters of a connection, connects it and then works through
 * two transactions, fbViewTrans for reading and fbUpdateTrans for writing. The cases cover server
 * paths, failed logins, key generators, how the write transaction begins and ends, and what
 * closing does to unfinished work.
 */
#include "support/testenv.h"

#include "base/conexiones.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace testenv;

namespace {

TEST(Conexiones, RutaServidor) {
    const struct {
        const char* ruta;
        const char* esperada;
    } casos[] = {
        {"/var/lib/erp/System/Config.fdb", "localhost:/var/lib/erp/System/Config.fdb"},
        {"C:\\Datos\\System\\Config.fdb", "localhost:C:\\Datos\\System\\Config.fdb"},
        {"SRV:C:\\Datos\\System\\Config.fdb", "SRV:C:\\Datos\\System\\Config.fdb"},
        {"\\\\SRV\\C:\\Datos\\System\\Config.fdb", "SRV:C:\\Datos\\System\\Config.fdb"},
        {"\\\\SRV\\datos/System/Config.fdb", "SRV:datos/System/Config.fdb"},
        {"localhost/3051:/srv/x.fdb", "localhost/3051:/srv/x.fdb"},
        {"servidor:/srv/x.fdb", "servidor:/srv/x.fdb"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Conexiones::rutaServidor(QString::fromUtf8(c.ruta)), QString::fromUtf8(c.esperada)) << c.ruta;
}

// Any company database of the double's copy.
QString unaEmpresa(const ErpCopy& erp) {
    // Sorting by name makes the choice repeatable. entryList does not descend into folders, so
    // databases under System are not picked.
    const QStringList files = QDir(erp.folder()).entryList({QStringLiteral("*.fdb")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw std::runtime_error("the ERP double has no company database");
    return QDir(erp.folder()).filePath(files.first());
}

class ConexionesTest : public ::testing::Test {
protected:
    void conectarEmpresa() {
        c.fbDatabase.setParams(Conexiones::parametros(unaEmpresa(erp), QStringLiteral("SYSDBA"), sysdbaPassword()));
        // ASSERT_TRUE returns from this helper and not from the test that called it, and it needs
        // a function that returns void.
        ASSERT_TRUE(c.Conectar(c.fbDatabase).ok);
    }
    // Members are destroyed in reverse order, so the connections go before the copy they have
    // open.
    ErpCopy erp;
    Conexiones c;
};

TEST_F(ConexionesTest, ConectarExplainsFailures) {
    c.fbConfig.setParams(Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), QStringLiteral("mala")));
    ResultadoConexion r = c.Conectar(c.fbConfig);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorDatos);
    EXPECT_EQ(r.codigo, 335544472);
    EXPECT_EQ(r.mensaje, QStringLiteral("El nombre de usuario o contraseña no es válido"));
    EXPECT_EQ(r.titulo(), QStringLiteral("Error de datos"));

    c.fbConfig.setParams(Conexiones::parametros(erp.folder() + QStringLiteral("/System/NoExiste.fdb"),
                                                QStringLiteral("SYSDBA"), sysdbaPassword()));
    r = c.Conectar(c.fbConfig);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorDatos);
    EXPECT_TRUE(r.mensaje.startsWith(QStringLiteral("Error ") + QString::number(r.codigo) + QLatin1Char('\r')))
        << r.mensaje.toStdString();
    // With a nine-digit code the prefix takes 16 characters, so a length above 20 shows that the
    // server's message follows it.
    EXPECT_GT(r.mensaje.size(), 20);

    // the right password through the server
    c.fbConfig.setParams(Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), sysdbaPassword()));
    // The same connection object must work again after two failed attempts once its parameters are
    // right.
    EXPECT_TRUE(c.ConectaConfig());
    EXPECT_TRUE(c.fbConfigTrans.active());
}

TEST_F(ConexionesTest, ConectarLeavesTheCompanyWriteTransactionAlone) {
    conectarEmpresa();
    c.TStart();
    // A step of 0 reads the generator without advancing it, which gives the write transaction a
    // statement to run but changes nothing.
    c.Query.execSql(QStringLiteral("select gen_id(id_catalogos, 0) from rdb$database"));
    c.fbConfig.setParams(Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), QStringLiteral("mala")));
    EXPECT_FALSE(c.Conectar(c.fbConfig).ok);
    // A failed login on the configuration database must not end the company's write transaction,
    // or its pending work would be lost.
    EXPECT_TRUE(c.fbUpdateTrans.active());
}

TEST_F(ConexionesTest, KeyGenerators) {
    conectarEmpresa();
    // With false the folio is only read, with true it is advanced and the new value returned. The
    // read after that sees f1 + 1.
    const int f1 = c.GetNextFolioDoc(false);
    EXPECT_EQ(c.GetNextFolioDoc(false), f1);
    EXPECT_EQ(c.GetNextFolioDoc(true), f1 + 1);
    EXPECT_EQ(c.GetNextFolioDoc(false), f1 + 1);
    const int k = c.GetNextCatId();
    EXPECT_EQ(c.GetNextCatId(), k + 1);
}

TEST_F(ConexionesTest, TransactionRoutines) {
    conectarEmpresa();
    c.TStart();
    EXPECT_TRUE(c.fbUpdateTrans.active());
    // TStart leaves the read transaction active as well, and the rollback below ends the write one
    // alone.
    EXPECT_TRUE(c.fbViewTrans.active());
    c.TRollback();
    EXPECT_FALSE(c.fbUpdateTrans.active());
    EXPECT_TRUE(c.fbViewTrans.active());
    EXPECT_NO_THROW(c.TCommit()); // after a rollback: nothing to do
    EXPECT_NO_THROW(c.TRollback());
    EXPECT_FALSE(c.fbUpdateTrans.active());
}

TEST_F(ConexionesTest, CreaQueryOptions) {
    conectarEmpresa();
    fb::Statement* lectura = c.creaQuery(true, QStringLiteral("qLectura"));
    fb::Statement* escritura = c.creaQuery(false, QStringLiteral("qEscritura"));
    // The first argument picks the transaction, true for reading and false for writing. The
    // optional third one moves the statement to another connection.
    EXPECT_EQ(lectura->transaction(), &c.fbViewTrans);
    EXPECT_EQ(escritura->transaction(), &c.fbUpdateTrans);
    EXPECT_TRUE(lectura->trimChar());
    fb::Statement* config = c.creaQuery(true, QStringLiteral("qConfig"), &c.fbConfig);
    EXPECT_EQ(&config->database(), &c.fbConfig);

    // the write statement commits itself
    escritura->execSql(QStringLiteral("select gen_id(id_doctos, 0) from rdb$database"));
    EXPECT_TRUE(c.fbUpdateTrans.active()); // a select leaves an open cursor: no commit
    // The open cursor held back the commit. Once it is closed, a block that returns no rows lets
    // the statement commit on its own.
    escritura->close();
    escritura->execSql(QStringLiteral("execute block as begin end"));
    EXPECT_FALSE(c.fbUpdateTrans.active());
}

TEST_F(ConexionesTest, ChecarUsuarioProvesThePassword) {
    const QString empresa = unaEmpresa(erp);
    const QString pw = randomPassword();
    createUser(QStringLiteral("KVOCHECA"), pw);
    EXPECT_TRUE(c.ChecarUsuario(c.FDConnectionColectora, empresa, QStringLiteral("KVOCHECA"), pw));
    EXPECT_TRUE(c.FDConnectionColectora.connected());
    EXPECT_FALSE(c.ChecarUsuario(c.FDConnectionColectora, empresa, QStringLiteral("KVOCHECA"), pw + "x"));
    // The earlier call left this connection open, so a refused password must also close it.
    EXPECT_FALSE(c.FDConnectionColectora.connected());
}

TEST_F(ConexionesTest, CerrarRollsBackUncommittedWork) {
    conectarEmpresa();
    const int antes = c.GetNextFolioDoc(false);
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    // Firebird creates tables inside the transaction, so finding no KVO_X after reconnecting
    // proves that cerrar rolled back and did not commit.
    q.execSql(QStringLiteral("create global temporary table KVO_X (A integer) on commit preserve rows"));
    c.cerrar();
    EXPECT_FALSE(c.fbDatabase.connected());
    conectarEmpresa();
    fb::Statement s(c.fbDatabase, &c.fbViewTrans);
    s.execSql(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'KVO_X'"));
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.field(0).asInt(), 0);
    EXPECT_EQ(c.GetNextFolioDoc(false), antes);
}

} // namespace
