// A movement uploaded by a handheld over the remote service, as the movement list shows it.

#include "conteo_prueba.h"
#include "movimientos_prueba.h"
#include "rpc_prueba.h"
#include "support/app_prueba.h"
#include "support/main_prueba.h"

#include "articles/cat_articulos_lista.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "inventory/tflistamovimientos.h"
#include "memtable/table.h"
#include "remote/col_servidor.h"
#include "shell/servicio_remoto.h"

#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// One column description of a record set as the service receives it; size stays 0 where the caller
// gives no length, as for integers and dates.
QJsonObject columna(const char* nombre, const char* tipo, int largo = 0) {
    return {{"name", nombre}, {"type", tipo}, {"size", largo}};
}

// Runs the remote service and the movement list on the same main window and company copy, so what
// a socket call stores can be looked up in the list.
class MovimientoSubido : public ::testing::Test {
protected:
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("MovimientoSubido"));
        // Every message is recorded and answered with OK; the test later requires that none was
        // recorded.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return mb::IdOk;
        });
        // A fatal assertion inside a helper only leaves the helper, so this wrapper is what stops
        // SetUp before main is dereferenced below.
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("MATERIALESALAMO")));
        movimientos_prueba::muestraMain(*main);
    }
    void TearDown() override {
        // The list closes and pending events run while main still exists; the message handler goes
        // last because it captures this fixture.
        if (fListaMovimientos) fListaMovimientos->close();
        QCoreApplication::processEvents();
        main.reset();
        setManejadorMensajes({});
    }
    // Raises n before each call, so the requests of one test are numbered 1, 2 and so on.
    QJsonObject llama(QTcpSocket& s, const char* metodo, const QJsonArray& params) {
        return rpc_prueba::llama(s, ++n, metodo, params);
    }
    // Gives 0 when the key is not found.
    qint64 articulo(const char* clave) {
        fb::Transaction tr(main->c.fbDatabase);
        tr.start();
        fb::Statement q(main->c.fbDatabase, &tr);
        q.setSql(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = :c"));
        q.setParam(QStringLiteral("c"), QString::fromLatin1(clave));
        q.exec();
        const qint64 id = q.next() ? q.field(0).asInt64() : 0;
        q.close();
        tr.commit();
        return id;
    }
    testenv::TempDir config;
    testenv::ErpCopy erp;
    std::unique_ptr<TfMain> main;
    QList<MensajeMostrado> mensajes;
    int n = 0;
};

TEST_F(MovimientoSubido, IsListedAsAnAppliedDocumentOfItsConceptAndWarehouse) {
    // Asks for port 0 and connects to whatever puerto() reports, so no fixed port is needed.
    std::unique_ptr<TServerContainer2> servicio = creaServicioRemoto(*main, 0);
    ASSERT_TRUE(servicio->escuchando());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, servicio->puerto());
    QElapsedTimer t;
    t.start();
    // Client and server share this thread, so events must be pumped for the connection to
    // complete; the wait ends after 5 seconds.
    while (s.state() != QAbstractSocket::ConnectedState && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(llama(s, "Checar_Usuario", {"SYSDBA", testenv::sysdbaPassword()}).value("result"), QJsonValue(true));
    // Row values match the columns by position: 906 is Concepto, 151 Sucursal, 161 Almacen and "E"
    // Naturaleza.
    const QJsonObject maestro{
        {"columns", QJsonArray{columna("Id", "integer"), columna("Concepto", "integer"), columna("Sucursal", "integer"),
                               columna("Almacen", "integer"), columna("Naturaleza", "string", 1),
                               columna("Fecha", "date"), columna("Observaciones", "string", 200),
                               columna("Usuario", "string", 31), columna("Destino", "integer")}},
        {"rows", QJsonArray{QJsonArray{0, 906, 151, 161, "E", QDate::currentDate().toString(Qt::ISODate),
                                       "Subida del colector", "COLECTOR8", 0}}}};
    const QJsonObject detalle{
        {"columns", QJsonArray{columna("ID_ART", "integer"), columna("Clave", "string", 20), columna("Cantidad", "float"),
                               columna("Costo", "float")}},
        {"rows", QJsonArray{QJsonArray{double(articulo("ILU0126")), "ILU0126", 2, 0}}}};
    const QJsonObject r = llama(s, "Recibir_Mov_Inv", {maestro, detalle});
    // Missing JSON members and an empty array give empty values here, so an error reply ends as an
    // empty folio and the assertion prints the whole reply.
    const QJsonArray fila = r.value("result").toObject().value("rows").toArray().at(0).toArray();
    const QString folio = fila.at(1).toString();
    ASSERT_FALSE(folio.isEmpty()) << QJsonDocument(r).toJson().toStdString();

    main->Navega(131);
    QCoreApplication::processEvents();
    TfListaMovimientos* l = fListaMovimientos.data();
    ASSERT_NE(l, nullptr);
    // Stays -1 when no row carries the uploaded description.
    int encontrada = -1;
    for (int i = 0; i < l->mInventarios->rowCount(); ++i)
        if (l->mInventarios->text(i, TfListaMovimientos::fDescripcion) == QStringLiteral("Subida del colector"))
            encontrada = i;
    ASSERT_GE(encontrada, 0);
    EXPECT_EQ(l->mInventarios->text(encontrada, TfListaMovimientos::fUsuario), QStringLiteral("COLECTOR8"));
    // Only the list's text is trimmed; the folio from the reply is compared as received.
    EXPECT_EQ(l->mInventarios->text(encontrada, TfListaMovimientos::fFolio_Completo).trimmed(), folio);
    EXPECT_TRUE(mensajes.isEmpty());
}

} // namespace
