// A count whose stored lines change while a window holds it (a handheld uploads more lines over the
// remote service, another desktop saves it, the ERP's document gets a line): the window's rewrite,
// send, print and combined send are refused and write nothing, so no line is lost; reloaded, the
// count saves normally.

#include "ventanas_prueba.h"
#include "rpc_prueba.h"

#include "inventory/inv_envio.h"
#include "remote/col_servidor.h"
#include "shell/servicio_remoto.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>

using namespace ventanas_prueba;

namespace {

class ConteoCambiado : public VentanasConteo {
protected:
    void SetUp() override {
        VentanasConteo::SetUp();
        if (HasFatalFailure()) return;
        // every status listed, sent counts too
        ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                        QStringLiteral("0"));
        servicio = creaServicioRemoto(*main, 0);
        ASSERT_TRUE(servicio->escuchando());
        s.connectToHost(QHostAddress::LocalHost, servicio->puerto());
        QElapsedTimer t;
        t.start();
        while (s.state() != QAbstractSocket::ConnectedState && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(llama("Checar_Usuario", {"SYSDBA", testenv::sysdbaPassword()}).value("result"),
                  QJsonValue(true));
    }
    void TearDown() override {
        s.disconnectFromHost();
        servicio.reset();
        VentanasConteo::TearDown();
    }

    // One call on the handheld's connection, the event loop running until its answer comes.
    QJsonObject llama(const char* metodo, const QJsonArray& params) {
        return rpc_prueba::llama(s, ++n, metodo, params);
    }
    // A count's header as the handheld uploads it; its lines follow on this connection.
    qint64 subeConteo(const QString& folio) {
        EXPECT_FALSE(llama("Recibir_Inventario", {folio, "161", "2026-03-02 08:15:00", "2026-03-02",
                                                  "2026-03-02 09:40:00", "N", "COLECTOR7", 0})
                         .contains("error"));
        return sql->entero(QStringLiteral("select kvo_in_id from kvo_inventario_fisico where folio = :f"),
                           {{"f", folio}});
    }
    // One line of the last header uploaded; the answer's result (null) or error.
    QJsonValue subeLinea(const QString& folio, const QString& clave, double cantidad) {
        const QJsonObject r = llama("Recibir_Inventario_Detalle",
                                    {QString::number(sql->articulo(clave)), "2026-03-02 08:20:05", clave,
                                     "COLECTOR7", "161", folio, QString::number(cantidad), "", ""});
        return r.contains("error") ? r.value("error") : r.value("result");
    }
    qint64 conteoSubido(const QString& folio, const QList<std::pair<QString, double>>& lineas) {
        const qint64 id = subeConteo(folio);
        for (const auto& [clave, cantidad] : lineas)
            EXPECT_EQ(subeLinea(folio, clave, cantidad), QJsonValue(QJsonValue::Null));
        return id;
    }

    // "clave|cantidad" of the count's ERP document, in its order.
    QStringList enDocumento(qint64 id) {
        QStringList r;
        for (const QString& f :
             sql->filas(QStringLiteral("select d.clave_articulo, d.unidades from doctos_invfis_det d "
                                       "join kvo_inventario_fisico i on i.docto_invfis_id = "
                                       "d.docto_invfis_id where i.kvo_in_id = :i "
                                       "order by d.docto_invfis_det_id"),
                        {{"i", id}}))
            r << f.section(u'|', 0, 0) + QLatin1Char('|') + QString::number(f.section(u'|', 1).toDouble());
        return r;
    }

    static void tecla(Tfinv_mov* ed, int key, Qt::KeyboardModifiers mod = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        prueba::tecla(w && (w == ed || ed->isAncestorOf(w)) ? w : ed->Grid, key, QString(), mod);
        prueba::asienta();
    }
    // Edit mode, then the first line's quantity typed through its cell editor (a double click
    // opens it) and posted with Enter.
    static void tecleaCantidad(Tfinv_mov* ed, const QString& cantidad) {
        // back in the editor's window, as a user clicks into it after the print dialog
        ed->activateWindow();
        prueba::esperaActiva(ed, 2000);
        tecla(ed, Qt::Key_M, Qt::ControlModifier);
        const QModelIndex i = ed->Modelo->index(0, Tfinv_mov::cCantidad);
        ed->Grid->setCurrentIndex(i);
        const QPoint p = ed->Grid->visualRect(i).center();
        QTest::mouseClick(ed->Grid->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(ed->Grid->viewport(), Qt::LeftButton, {}, p);
        prueba::asienta();
        QWidget* editor = QApplication::focusWidget();
        if (!editor || editor == ed->Grid || !ed->isAncestorOf(editor)) {
            ADD_FAILURE() << "the quantity cell did not open";
            return;
        }
        prueba::tecla(editor, Qt::Key_A, QString(), Qt::ControlModifier);
        prueba::escribe(editor, cantidad);
        prueba::tecla(editor, Qt::Key_Return);
        prueba::asienta();
    }
    static QStringList lineas(Tfinv_mov* ed) {
        QStringList l;
        for (const LineaConteo& x : ed->conteoActual().lineas)
            l << x.clave + QLatin1Char('|') + QString::number(x.cantidad);
        return l;
    }

    std::unique_ptr<TServerContainer2> servicio;
    QTcpSocket s;
    int n = 0;
};

// The count is opened, edited, and meanwhile its stored lines change; the window's action is then
// refused with the text, nothing it would write is written, and the window stays open with its
// lines. Reopened, the count shows every stored line and saves them.
TEST_F(ConteoCambiado, AnActionOnLinesChangedSinceTheyWereLoadedIsRefused) {
    const QList<std::pair<QString, double>> subidas{
        {QStringLiteral("TOR0001"), 2}, {QStringLiteral("TOR0002"), 3}, {QStringLiteral("TOR0003"), 4}};
    struct Caso {
        const char* nombre;
        bool enviado; // the count is sent: the window rewrites its ERP document
        std::function<void(qint64 id, const QString& folio)> entretanto;
        std::function<void(Tfinv_mov*)> accion;
        QStringList anadidas; // what the stored lines (of the ERP document when sent) gained meanwhile
    };
    const QStringList dosSubidas{QStringLiteral("TOR0001|11"), QStringLiteral("TOR0001|4")};
    auto dosLineas = [this](qint64, const QString& folio) {
        EXPECT_EQ(subeLinea(folio, QStringLiteral("TOR0001"), 11), QJsonValue(QJsonValue::Null));
        EXPECT_EQ(subeLinea(folio, QStringLiteral("TOR0001"), 4), QJsonValue(QJsonValue::Null));
    };
    const QList<Caso> casos{
        {"upload, Guardar y cerrar", false, dosLineas, [](Tfinv_mov* ed) { prueba::clic(ed->bGuardarCerrar); },
         dosSubidas},
        {"upload, Enviar", false, dosLineas, [](Tfinv_mov* ed) { prueba::clic(ed->bEnviar); }, dosSubidas},
        {"upload, Imprimir", false, dosLineas, [](Tfinv_mov* ed) { prueba::clic(ed->bImprimir); },
         dosSubidas},
        {"another desktop adds a line, Guardar y cerrar",
         false,
         [this](qint64 id, const QString&) {
             conteo_prueba::Sesion juan(ruta, QStringLiteral("JUAN"));
             std::optional<Conteo> c = juan->Carga(id, false);
             ASSERT_TRUE(c);
             c->lineas << conteo_prueba::conteoDe(*juan.s, 161, {{QStringLiteral("TOR0004"), 30}}).lineas;
             ASSERT_TRUE(juan->ActualizarInventario(*c));
         },
         [](Tfinv_mov* ed) { prueba::clic(ed->bGuardarCerrar); },
         {QStringLiteral("TOR0004|30")}},
        {"sent, the ERP document gets a line, Guardar y cerrar",
         true,
         [this](qint64 id, const QString&) {
             sql->exec(QStringLiteral(
                           "insert into doctos_invfis_det (docto_invfis_det_id, docto_invfis_id, "
                           "clave_articulo, articulo_id, unidades) select -1, docto_invfis_id, 'TOR0004', "
                           ":a, 30 from kvo_inventario_fisico where kvo_in_id = :i"),
                       {{"a", qint64(sql->articulo(QStringLiteral("TOR0004")))}, {"i", id}});
         },
         [](Tfinv_mov* ed) { prueba::clic(ed->bGuardarCerrar); },
         {QStringLiteral("TOR0004|30")}},
    };
    int k = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString folio = QStringLiteral("HH-S%1").arg(++k);
        const qint64 id = conteoSubido(folio, subidas);
        ASSERT_GT(id, 0);
        if (c.enviado) {
            conteo_prueba::Sesion ana(ruta, QStringLiteral("ANA"));
            EnvioConteos envio(ana.c, *ana.reg, *ana.s, QStringLiteral("ANA"));
            std::optional<Conteo> conteo = ana->Carga(id, false);
            ASSERT_TRUE(conteo);
            ASSERT_TRUE(envio.Enviar(*conteo, false));
        }
        auto leidas = [&] { return c.enviado ? enDocumento(id) : guardadas(id); };
        const QStringList antes = leidas();
        ASSERT_EQ(antes.size(), 3);
        const qint64 doctos = sql->entero(QStringLiteral("select count(*) from doctos_invfis"));
        impresiones.clear();
        mensajes.clear();
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->seleccionaId(id));
        bool abierto = false;
        QStringList enVentana;
        ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  tecleaCantidad(ed, QStringLiteral("7"));
                                  c.entretanto(id, folio);
                                  c.accion(ed);
                                  prueba::asienta();
                                  abierto = ed->enModal() && ed->isVisible();
                                  enVentana = lineas(ed);
                              }));
        EXPECT_EQ(textos(), QStringList{ServicioConteos::TextoModificadoMientras});
        EXPECT_TRUE(abierto);
        QStringList tecleadas = antes;
        tecleadas[0] = QStringLiteral("TOR0001|7");
        EXPECT_EQ(enVentana, tecleadas);
        const QStringList quedan = antes + c.anadidas;
        EXPECT_EQ(leidas(), quedan);
        EXPECT_EQ(sql->entero(QStringLiteral("select count(*) from doctos_invfis")), doctos); // nothing sent
        EXPECT_EQ(sql->valor(QStringLiteral("select estatus from kvo_inventario_fisico where kvo_in_id = :i"),
                             {{"i", id}}),
                  c.enviado ? QStringLiteral("E") : QStringLiteral("P"));
        EXPECT_TRUE(impresiones.isEmpty());

        // reloaded: every stored line, and the save goes through
        mensajes.clear();
        ASSERT_TRUE(l->seleccionaId(id));
        QStringList recargadas;
        ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  recargadas = lineas(ed);
                                  tecleaCantidad(ed, QStringLiteral("9"));
                                  prueba::clic(ed->bGuardarCerrar);
                                  prueba::asienta();
                              }));
        EXPECT_EQ(recargadas, quedan);
        QStringList esperadas = quedan;
        esperadas[0] = QStringLiteral("TOR0001|9");
        EXPECT_EQ(leidas(), esperadas);
        EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
        cierraLista();
    }
}

// The combining window loaded two counts; a handheld then uploads one more line into one of them:
// "Enviar" is refused, both counts stay pending with every line, and no ERP document is written.
TEST_F(ConteoCambiado, TheCombinedSendOfCountsChangedSinceTheyWereLoadedIsRefused) {
    const qint64 uno = conteoSubido(QStringLiteral("HH-C1"), {{QStringLiteral("TOR0001"), 2}});
    const qint64 dos = conteoSubido(QStringLiteral("HH-C2"), {{QStringLiteral("TOR0002"), 5}});
    ASSERT_GT(uno, 0);
    ASSERT_GT(dos, 0);
    const qint64 doctos = sql->entero(QStringLiteral("select count(*) from doctos_invfis"));
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    marca(l, uno);
    marca(l, dos);
    mensajes.clear();
    bool combinado = false, abierto = false;
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              combinado = ed->Combinado;
                              EXPECT_EQ(subeLinea(QStringLiteral("HH-C2"), QStringLiteral("TOR0003"), 6),
                                        QJsonValue(QJsonValue::Null));
                              prueba::clic(ed->bEnviar);
                              prueba::asienta();
                              abierto = ed->enModal() && ed->isVisible();
                          }));
    EXPECT_TRUE(combinado);
    EXPECT_EQ(textos(), QStringList{ServicioConteos::TextoModificadoMientras});
    EXPECT_TRUE(abierto);
    EXPECT_EQ(guardadas(uno), QStringList{QStringLiteral("TOR0001|2")});
    EXPECT_EQ(guardadas(dos), (QStringList{QStringLiteral("TOR0002|5"), QStringLiteral("TOR0003|6")}));
    EXPECT_EQ(sql->entero(QStringLiteral("select count(*) from doctos_invfis")), doctos);
    EXPECT_EQ(
        sql->filas(QStringLiteral("select estatus from kvo_inventario_fisico where kvo_in_id in (:a, :b)"),
                   {{"a", uno}, {"b", dos}}),
        (QStringList{QStringLiteral("P"), QStringLiteral("P")}));
}

// "Imprimir" stores an edited count and leaves the window open: its next save rewrites what that
// print stored, and is not refused as a change by someone else.
TEST_F(ConteoCambiado, ASaveAfterThePrintsOwnSaveGoesThrough) {
    const qint64 id = conteoSubido(QStringLiteral("HH-P1"),
                                   {{QStringLiteral("TOR0001"), 2}, {QStringLiteral("TOR0002"), 3}});
    ASSERT_GT(id, 0);
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->seleccionaId(id));
    mensajes.clear();
    QStringList trasImprimir;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              tecleaCantidad(ed, QStringLiteral("7"));
                              prueba::clic(ed->bImprimir);
                              prueba::asienta();
                              trasImprimir = guardadas(id);
                              tecleaCantidad(ed, QStringLiteral("8"));
                              prueba::clic(ed->bGuardarCerrar);
                              prueba::asienta();
                          }));
    EXPECT_EQ(impresiones.value(0), id);
    EXPECT_EQ(trasImprimir, (QStringList{QStringLiteral("TOR0001|7"), QStringLiteral("TOR0002|3")}));
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
    EXPECT_EQ(guardadas(id), (QStringList{QStringLiteral("TOR0001|8"), QStringLiteral("TOR0002|3")}));
}

} // namespace
