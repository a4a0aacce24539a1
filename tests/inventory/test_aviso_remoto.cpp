// A handheld's failure notice on a real X display, while a user scans into the count editor.

#include "ventanas_prueba.h"

#include "remote/col_servidor.h"
#include "shell/servicio_remoto.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTcpSocket>
#include <QTest>

using namespace ventanas_prueba;

namespace {

// The notice shown, when it is up.
QWidget* avisoVisible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("avisoSinFoco") && w->isVisible()) return w;
    return nullptr;
}

// Runs xdotool on this process's display, the program taking the keys as they come; false when it
// failed or took too long.
bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!prueba::asientaHasta([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList lineas(Tfinv_mov* ed) {
    QStringList l;
    for (const LineaConteo& x : ed->conteoActual().lineas)
        l << x.clave + QLatin1Char('=') + QString::number(x.cantidad);
    return l;
}

class AvisoRemoto : public VentanasConteo {};

// A handheld's call refused while a scan is being typed: the notice comes up without taking the
// keyboard, the rest of that scan and the next one reach the editor, and the notice stays. On a
// real X display only (the offscreen platform activates every window it shows); the test after it
// runs it on a display of its own.
TEST_F(AvisoRemoto, AHandheldsFailureNoticeNeverTakesTheScannersKeys) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    std::unique_ptr<TServerContainer2> servicio = creaServicioRemoto(*main, 0);
    ASSERT_TRUE(servicio->escuchando());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, servicio->puerto());
    ASSERT_TRUE(prueba::asientaHasta([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    int n = 0;
    auto llama = [&](const char* metodo, const QJsonArray& params) {
        const QJsonObject o{{"jsonrpc", "2.0"}, {"id", ++n}, {"method", metodo}, {"params", params}};
        s.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
    };
    llama("Checar_Usuario", {"SYSDBA", testenv::sysdbaPassword()});
    ASSERT_TRUE(prueba::asientaHasta([&] { return s.canReadLine(); }));
    s.readLine();

    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    bool duranteElEscaneo = false, sigueElAviso = false, editorActivo = false;
    QStringList capturadas;
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              ASSERT_TRUE(prueba::esperaActiva(ed));
                              // the blank line's key cell, clicked
                              const QModelIndex i = ed->Modelo->index(ed->Modelo->rowCount() - 1, Tfinv_mov::cClave);
                              QTest::mouseClick(ed->Grid->viewport(), Qt::LeftButton, {}, ed->Grid->visualRect(i).center());
                              prueba::asienta();
                              // the first scan's keys begin, the handheld's refused call comes in between
                              QProcess escaneo;
                              escaneo.start(QStringLiteral("sh"),
                                            {QStringLiteral("-c"), QStringLiteral("xdotool type --delay 120 TOR0003 && "
                                                                                  "xdotool key --delay 120 Return Return")});
                              prueba::asientaHasta([&] { return ed->Delegado->editorAbierto != nullptr; });
                              llama("Recibir_Inventario", {"HH-9", "abc", "2026-03-02 08:15:00", "2026-03-02",
                                                           "2026-03-02 09:40:00", "N", "COLECTOR9", 0});
                              QElapsedTimer reloj;
                              reloj.start();
                              while (escaneo.state() != QProcess::NotRunning && reloj.elapsed() < 20000) {
                                  prueba::asienta(5);
                                  if (avisoVisible() && lineas(ed).isEmpty()) duranteElEscaneo = true;
                              }
                              // the next scan, the notice up
                              ASSERT_TRUE(avisoVisible());
                              ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                                                   QStringLiteral("TOR0004")}));
                              ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"),
                                                   QStringLiteral("Return"), QStringLiteral("Return")}));
                              prueba::asienta(200);
                              capturadas = lineas(ed);
                              sigueElAviso = avisoVisible() != nullptr;
                              editorActivo = QApplication::activeWindow() == ed;
                              const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
                              if (!carpeta.isEmpty())
                                  QGuiApplication::primaryScreen()->grabWindow(0).save(
                                      carpeta + QStringLiteral("/aviso-junto-al-editor.png"));
                          }));
    if (QWidget* a = avisoVisible()) a->close();
    EXPECT_TRUE(duranteElEscaneo);
    EXPECT_EQ(capturadas.join(u',').toStdString(), "TOR0003=1,TOR0004=1");
    EXPECT_TRUE(sigueElAviso);
    EXPECT_TRUE(editorActivo);
}

// The test above, on an X server of its own: this program again, on that display.
TEST(AvisoRemotoEnPantalla, AHandheldsFailureNoticeNeverTakesTheScannersKeys) {
    appPrueba();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "runs on this display already";
    QProcess x;
    x.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                     QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")});
    ASSERT_TRUE(x.waitForStarted(10000)) << "Xvfb is missing";
    const auto fin = qScopeGuard([&] {
        x.terminate();
        if (!x.waitForFinished(5000)) x.kill();
        x.waitForFinished(5000);
    });
    QElapsedTimer t;
    t.start();
    while (!x.canReadLine() && t.elapsed() < 20000)
        x.waitForReadyRead(200);
    const QByteArray n = x.readLine().trimmed();
    ASSERT_FALSE(n.isEmpty()) << "Xvfb did not start";
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(n));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=AvisoRemoto.AHandheldsFailureNoticeNeverTakesTheScannersKeys")});
    ASSERT_TRUE(p.waitForStarted(10000));
    const auto termina = qScopeGuard([&] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    });
    ASSERT_TRUE(p.waitForFinished(180000)) << "still running";
    const QString salida = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << salida.toStdString();
    EXPECT_TRUE(salida.contains(QStringLiteral("[  PASSED  ] 1 test"))) << salida.toStdString();
    EXPECT_FALSE(salida.contains(QStringLiteral("SKIPPED"))) << salida.toStdString();
}

} // namespace
