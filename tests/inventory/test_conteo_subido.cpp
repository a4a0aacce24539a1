// A count uploaded by a handheld over the remote service, as the desktop's windows show it: listed
// pending under the handheld's user, opened in the editor and sent like a count of the desktop.

#include "ventanas_prueba.h"
#include "rpc_prueba.h"

#include "inventory/inv_envio.h"
#include "remote/col_servidor.h"
#include "shell/servicio_remoto.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>
#include <QTcpSocket>

using namespace ventanas_prueba;

namespace {

// Follows one count from a client socket to the stored document: the header and its lines go up as
// remote calls, the list window finds the row, and the editor loads and sends it. Every step works
// on the same database row, whose id is looked up by folio once the upload is done. The order
// matters: login comes before the uploads, the header before its lines, and the second upload of
// the folio only after the send, since being sent is what makes it refused.
class ConteoSubido : public VentanasConteo {
protected:
    // One call on the handheld's connection, the event loop running until its answer comes.
    QJsonObject llama(QTcpSocket& s, const char* metodo, const QJsonArray& params) {
        // The counter goes up before the call, so the first call passes 1 and no number repeats
        // within a test.
        return rpc_prueba::llama(s, ++n, metodo, params);
    }
    // Pictures on request (KVO_CAPTURAS names the folder): a window, or a notice as the message box shows it.
    static void captura(QWidget* w, const char* nombre) {
        const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
        if (carpeta.isEmpty()) return;
        // Pending layout and paint events run first, so the picture shows the window settled. The
        // result of the save is ignored: a folder that does not exist gives no picture and no
        // failure.
        QCoreApplication::processEvents();
        w->grab().save(carpeta + QLatin1Char('/') + QString::fromLatin1(nombre) + QStringLiteral(".png"));
    }
    void capturaAviso(const MensajeMostrado& m, const char* nombre) {
        if (qEnvironmentVariable("KVO_CAPTURAS").isEmpty()) return;
        // The test holds only the notice's recorded title and text, so a box is rebuilt from them.
        // It is opened with show() and not exec(), which would block until somebody pressed the
        // button.
        QMessageBox box(m.plano ? QMessageBox::NoIcon : QMessageBox::Information, m.titulo, m.texto,
                        QMessageBox::NoButton, main.get());
        box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
        box.show();
        QTest::qWait(300);
        captura(&box, nombre);
        box.close();
    }
    int n = 0;
};

TEST_F(ConteoSubido, IsListedPendingUnderTheHandheldsUserOpensAndSendsLikeADesktopCount) {
    std::unique_ptr<TServerContainer2> servicio = creaServicioRemoto(*main, 0);
    ASSERT_TRUE(servicio->escuchando());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, servicio->puerto());
    QElapsedTimer t;
    t.start();
    // Connecting is asynchronous and needs the event loop. Running out of the 5 seconds only ends
    // the loop; the login below is then what fails.
    while (s.state() != QAbstractSocket::ConnectedState && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // An error answer carries no "result", which reads as undefined and so differs from true.
    ASSERT_EQ(llama(s, "Checar_Usuario", {"SYSDBA", testenv::sysdbaPassword()}).value("result"), QJsonValue(true));
    ASSERT_FALSE(llama(s, "Recibir_Inventario",
                       {"HH-7", "161", "2026-03-02 08:15:00", "2026-03-02", "2026-03-02 09:40:00", "N", "COLECTOR7", 0})
                     .contains("error"));
    // Both lines name folio HH-7, the header just stored, and send their quantity as the text
    // "2.5".
    for (const char* clave : {"TOR0001", "TOR0002"}) {
        const QString art = sql->filas(QStringLiteral("select articulo_id from claves_articulos where clave_articulo "
                                                      "= :c"),
                                       {{"c", QString::fromLatin1(clave)}})
                                .value(0);
        ASSERT_FALSE(llama(s, "Recibir_Inventario_Detalle",
                           {art, "2026-03-02 08:20:05", clave, "COLECTOR7", "161", "HH-7", "2.5", "", ""})
                         .contains("error"));
    }
    // With no such row, value(0) is an empty string and converts to 0, which the check below
    // stops.
    const qint64 id = sql->filas(QStringLiteral("select kvo_in_id from kvo_inventario_fisico where folio = 'HH-7'"))
                          .value(0)
                          .toLongLong();
    ASSERT_GT(id, 0);

    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    ASSERT_GE(posicion(l, id), 0);
    const int row = l->mInventarios->find(TfListaInventarios::fID, id);
    EXPECT_EQ(l->mInventarios->text(row, TfListaInventarios::fEstatus), QStringLiteral("Pendiente"));
    EXPECT_EQ(l->mInventarios->text(row, TfListaInventarios::fUsuario), QStringLiteral("COLECTOR7"));
    EXPECT_EQ(l->mInventarios->text(row, TfListaInventarios::fFolio), QStringLiteral("HH-7"));
    captura(l, "lista-conteo-subido");

    ASSERT_TRUE(l->seleccionaId(id));
    QString estatus;
    QStringList cargadas;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              // Status and lines are copied before Enviar, so the checks
                              // afterwards see what was loaded and not what sending left.
                              estatus = ed->Estatus;
                              for (const LineaConteo& x : ed->conteoActual().lineas)
                                  cargadas << x.clave + QLatin1Char('=') + QString::number(x.cantidad);
                              captura(ed, "editor-conteo-subido");
                              ed->Enviar();
                          }));
    EXPECT_EQ(estatus, QStringLiteral("Pendiente"));
    EXPECT_EQ(cargadas, (QStringList{QStringLiteral("TOR0001=2.5"), QStringLiteral("TOR0002=2.5")}));
    ASSERT_EQ(mensajes.size(), 1) << textos().join(u'|').toStdString();
    EXPECT_EQ(mensajes[0].texto, EnvioConteos::TextoExito);
    // The inner join gives a row only if the count points to a document that has lines; a count
    // without one gives an empty list, not "E|0".
    const QStringList enviado = sql->filas(
        QStringLiteral("select i.estatus, count(d.docto_invfis_det_id) from kvo_inventario_fisico i join "
                       "doctos_invfis_det d on d.docto_invfis_id = i.docto_invfis_id where i.kvo_in_id = :i "
                       "group by i.estatus"),
        {{"i", id}});
    EXPECT_EQ(enviado, QStringList{QStringLiteral("E|2")});
    // sent, the handheld's folio can no longer be replaced
    mensajes.clear();
    const QJsonObject otra = llama(s, "Recibir_Inventario",
                                   {"HH-7", "161", "2026-03-03 08:00:00", "2026-03-03", "2026-03-03 09:00:00", "N",
                                    "COLECTOR7", 0});
    EXPECT_TRUE(otra.value("error").toObject().value("message").toString().contains("no se puede reemplazar"));
    // The answer can arrive before the desktop's notice, so the notice gets its own wait. The
    // timer has run since the connection and must start again.
    t.restart();
    while (mensajes.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].texto.startsWith(QStringLiteral("No se pudo insertar el inventario correctamente ")));
    capturaAviso(mensajes[0], "aviso-subida-rechazada");
    // The refused upload must leave the first one's two lines in place; a replacement that had
    // already deleted them would show 0.
    EXPECT_EQ(sql->filas(QStringLiteral("select count(*) from kvo_inventario_fisico_det where kvo_in_id = :i"),
                         {{"i", id}}),
              QStringList{QStringLiteral("2")});
}

} // namespace
