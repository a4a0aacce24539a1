// The label templates' print dialog: the folder "Formatos" and its ".fr3" files, the template
// remembered per user, a vanished template printing the built-in layout, "Diseño", a template
// that cannot be read, and a job on the test run's CUPS PDF queue.

#include "etiquetas_prueba.h"

#include "articles/ImprimirForma.h"
#include "comun/tfpreview.h"
#include "comun/mensajes.h"
#include "support/app_prueba.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

using namespace prueba_etiquetas;

namespace {

const QString Sistema = QStringLiteral("EtiquetasOstrevia");
const QString Ventana = QStringLiteral("col_Cenefa");

// pdfinfo's pages and page size in points.
std::pair<int, QSizeF> infoPdf(const QString& archivo) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {archivo});
    p.waitForFinished(30000);
    const QString t = QString::fromUtf8(p.readAllStandardOutput());
    const auto n = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(t);
    const auto s = QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                      QRegularExpression::MultilineOption).match(t);
    return {n.hasMatch() ? n.captured(1).toInt() : 0,
            s.hasMatch() ? QSizeF(s.captured(1).toDouble(), s.captured(2).toDouble()) : QSizeF()};
}

bool espera(const std::function<bool()>& listo, int ms) {
    QElapsedTimer t;
    t.start();
    while (!listo() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return listo();
}

class ImprimirForma : public Base {
protected:
    void SetUp() override {
        appPrueba();
        qputenv("KVO_PROGRAMDATA", datos.path().toUtf8());
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m.texto;
            return (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk;
        });
        abre();
        t = std::make_unique<mt::Table>(std::vector<mt::Field>{{QStringLiteral("clave"), mt::Type::Text, 200},
                                                              {QStringLiteral("articulo"), mt::Type::Text, 100},
                                                              {QStringLiteral("Consecutivo"), mt::Type::Integer},
                                                              {QStringLiteral("precio"), mt::Type::Money}});
        for (int i = 0; i < 4; ++i)
            t->append({QStringLiteral("K%1").arg(i), QStringLiteral("Articulo %1").arg(i), i + 1,
                       QVariant::fromValue(*Currency::fromString(u"12.5"))});
    }
    void TearDown() override {
        setManejadorMensajes({});
        Base::TearDown();
    }
    QString carpeta() const { return datos.path() + QStringLiteral("/Ostrevia/Formatos/"); }
    void ponArchivo(const QString& nombre, const QByteArray& contenido) {
        QDir().mkpath(carpeta());
        QFile f(carpeta() + nombre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenido);
    }
    QByteArray ejemplo() {
        QFile f(QStringLiteral(KVO_SOURCE_DIR "/docs/formas/Precio.fr3"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::unique_ptr<TfImprimirForma> dialogo(const QString& usuario = QStringLiteral("SYSDBA"),
                                             const QString& archivo = QString()) {
        auto d = std::make_unique<TfImprimirForma>(*registro, usuario);
        d->Sistema = Sistema;
        d->Ventana = Ventana;
        d->Documento = QStringLiteral("Etiquetas");
        d->Datos = t.get();
        d->ArchivoSalida = archivo;
        d->show();
        prueba::asienta();
        return d;
    }
    QString recordada(const QString& usuario) { return registro->Lee(usuario, Sistema, Ventana, QStringLiteral("Forma")); }

    testenv::TempDir datos;
    std::unique_ptr<mt::Table> t;
    QStringList mensajes;
};

TEST_F(ImprimirForma, CarpetaVaciaSinFormaRecordada) {
    auto d = dialogo();
    EXPECT_TRUE(QFileInfo(carpeta()).isDir()); // made when missing
    EXPECT_EQ(d->vForma->text(), TfImprimirBase::Indicacion);
    EXPECT_FALSE(d->bImprimir->isEnabled());
    EXPECT_FALSE(d->bPreview->isEnabled());
    d->PageControl->setCurrentWidget(d->tsForma);
    prueba::asienta();
    EXPECT_FALSE(d->bImprimir->isEnabled()); // nothing to choose
    EXPECT_EQ(d->mForma.rowCount(), 0);
}

TEST_F(ImprimirForma, FormaElegidaSeRecuerdaPorUsuario) {
    ponArchivo(QStringLiteral("Precio.fr3"), ejemplo());
    ponArchivo(QStringLiteral("Otra forma.fr3"), ejemplo());
    ponArchivo(QStringLiteral("no es forma.btw"), "x");
    const QString pdf = dir.file(QStringLiteral("a.pdf"));
    {
        auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
        EXPECT_EQ(d->mForma.rowCount(), 2);
        EXPECT_FALSE(d->bImprimir->isEnabled());
        // clicking the grey prompt goes to the list; the current name comes into the box
        prueba::clic(d->vForma);
        prueba::asienta();
        EXPECT_EQ(d->PageControl->currentWidget(), d->tsForma);
        ASSERT_TRUE(d->bImprimir->isEnabled());
        const int otra = d->mForma.locate(d->mForma.fieldIndex(u"Nombre"), QStringLiteral("Otra forma"));
        d->lvFormas->setCurrentIndex(d->lvFormas->model()->index(otra, 0));
        EXPECT_EQ(d->vForma->text(), QStringLiteral("Otra forma"));
        d->bImprimir->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
        EXPECT_FALSE(d->lbAviso->isVisible());
    }
    const auto [paginas, puntos] = infoPdf(pdf);
    EXPECT_EQ(paginas, 1);
    EXPECT_NEAR(puntos.width(), 98 / 25.4 * 72, 0.5);
    EXPECT_NEAR(puntos.height(), 90 / 25.4 * 72, 0.5);
    EXPECT_EQ(recordada(QStringLiteral("SYSDBA")), QStringLiteral("Otra forma"));
    EXPECT_EQ(recordada(QStringLiteral("CAPTURISTA")), QString());
    // the next time it shows at once, for that user only
    auto d = dialogo();
    EXPECT_EQ(d->vForma->text(), QStringLiteral("Otra forma"));
    EXPECT_TRUE(d->bImprimir->isEnabled());
    auto e = dialogo(QStringLiteral("CAPTURISTA"));
    EXPECT_EQ(e->vForma->text(), TfImprimirBase::Indicacion);
}

TEST_F(ImprimirForma, FormaBorradaImprimeLaIntegrada) {
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Ya no existe"));
    const QString pdf = dir.file(QStringLiteral("b.pdf"));
    auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
    EXPECT_EQ(d->vForma->text(), QStringLiteral("Ya no existe"));
    ASSERT_TRUE(d->bImprimir->isEnabled());
    // said before anything prints: "Imprimir" closes the dialog
    EXPECT_TRUE(d->lbAviso->isVisible());
    EXPECT_TRUE(d->lbAviso->text().contains(QStringLiteral("integrada"))) << d->lbAviso->text().toStdString();
    d->bImprimir->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.isEmpty()); // said on a line of the dialog, not in a box
    EXPECT_EQ(d->lbAviso->text().split(QLatin1Char('\n')).size(), 1) << d->lbAviso->text().toStdString();
    const auto [paginas, puntos] = infoPdf(pdf);
    EXPECT_EQ(paginas, 1);
    EXPECT_NEAR(puntos.width(), 98 / 25.4 * 72, 0.5);
}

// A key whose bar code cannot fit the label, even at the PDF file's 1200 dots per inch, is named
// before anything prints, in the question about what will not print as designed: No prints
// nothing and keeps the dialog, Yes prints it as text.
TEST_F(ImprimirForma, ClaveSinCodigoSePreguntaAntesDeImprimir) {
    const QString larga = QStringLiteral("LARGA-") + QString(130, QLatin1Char('X'));
    t->append({larga, QStringLiteral("Larga"), 5, QVariant::fromValue(*Currency::fromString(u"1"))});
    ponArchivo(QStringLiteral("Precio.fr3"), ejemplo());
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Precio"));
    for (const bool si : {false, true}) {
        SCOPED_TRACE(si ? "Yes" : "No");
        setManejadorMensajes([&](const MensajeMostrado& m) {
            mensajes << m.texto;
            return si ? mb::IdYes : mb::IdNo;
        });
        mensajes.clear();
        const QString pdf = dir.file(si ? QStringLiteral("si.pdf") : QStringLiteral("no.pdf"));
        auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
        ASSERT_TRUE(d->bImprimir->isEnabled());
        d->bImprimir->click();
        prueba::asienta();
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_TRUE(mensajes[0].startsWith(QStringLiteral("La forma tiene elementos que no se imprimirán: ")))
            << mensajes[0].toStdString();
        EXPECT_TRUE(mensajes[0].contains(larga)) << mensajes[0].toStdString();
        EXPECT_FALSE(mensajes[0].contains(QStringLiteral("K0"))) << mensajes[0].toStdString();
        EXPECT_TRUE(d->lbAviso->text().endsWith(QStringLiteral(": ") + larga)) << d->lbAviso->text().toStdString();
        EXPECT_EQ(d->result() == QDialog::Accepted, si);
        EXPECT_EQ(QFile::exists(pdf), si);
    }
}

// A double click chooses the list's row, also the current one, over a remembered name.
TEST_F(ImprimirForma, DobleClicEligeLaForma) {
    ponArchivo(QStringLiteral("Precio.fr3"), ejemplo());
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Ya no existe"));
    auto d = dialogo();
    d->PageControl->setCurrentWidget(d->tsForma);
    prueba::asienta();
    EXPECT_EQ(d->vForma->text(), QStringLiteral("Ya no existe"));
    EXPECT_FALSE(d->lbAviso->isHidden()); // the built-in layout would print (on the other tab)
    const QModelIndex i = d->lvFormas->currentIndex();
    ASSERT_TRUE(i.isValid());
    int senales = 0;
    QObject::connect(d->lvFormas, &QAbstractItemView::doubleClicked, [&] { ++senales; });
    const QPoint p = d->lvFormas->visualRect(i).center();
    // a person's double click: press and release, then the second press as a double click
    QTest::mouseClick(d->lvFormas->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(d->lvFormas->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(d->lvFormas->viewport(), Qt::LeftButton, {}, p);
    prueba::asienta();
    EXPECT_EQ(senales, 1);
    EXPECT_EQ(d->vForma->text(), QStringLiteral("Precio"));
    EXPECT_TRUE(d->lbAviso->isHidden()); // its file is there
}

TEST_F(ImprimirForma, FormaIlegibleNoImprime) {
    ponArchivo(QStringLiteral("Mala.fr3"), "<TfrxReport><TfrxReportPage PaperWidth=\"abc\"/></TfrxReport>");
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Mala"));
    const QString pdf = dir.file(QStringLiteral("c.pdf"));
    auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
    d->bImprimir->click();
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].contains(QStringLiteral("PaperWidth"))) << mensajes[0].toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(ImprimirForma, DisenoSoloParaElAdministrador) {
    ponArchivo(QStringLiteral("Precio.fr3"), ejemplo());
    struct Caso {
        const char* usuario;
        bool ve;
    } casos[] = {{"SYSDBA", true}, {"sysdba", true}, {"SYS DBA", true}, {"CAPTURISTA", false}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.usuario);
        auto d = dialogo(QString::fromLatin1(k.usuario));
        EXPECT_EQ(d->bDiseno->isVisible(), k.ve);
    }
    auto d = dialogo();
    QStringList abiertos;
    d->abreArchivo = [&](const QString& a) {
        abiertos << a;
        return true;
    };
    d->PageControl->setCurrentWidget(d->tsForma);
    prueba::asienta();
    ASSERT_EQ(d->vForma->text(), QStringLiteral("Precio"));
    d->bDiseno->click();
    EXPECT_EQ(abiertos, QStringList{carpeta() + QStringLiteral("Precio.fr3")});
    EXPECT_EQ(recordada(QStringLiteral("SYSDBA")), QString()); // not stored
    // a name without its file: said, naming the folder
    QFile::remove(carpeta() + QStringLiteral("Precio.fr3"));
    d->bDiseno->click();
    EXPECT_EQ(abiertos.size(), 1);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].contains(QDir::toNativeSeparators(carpeta()))) << mensajes[0].toStdString();
}

// The test run's CUPS PDF queue receives the job whole, on the labels' paper.
TEST_F(ImprimirForma, ColaCupsRecibeElTrabajo) {
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF")))
        GTEST_SKIP() << "no CUPS PDF queue in this run (see the output of the cups_start test)";
    for (int i = 4; i < 12; ++i)
        t->append({QStringLiteral("K%1").arg(i), QStringLiteral("Articulo %1").arg(i), i + 1,
                   QVariant::fromValue(*Currency::fromString(u"3"))});
    const QString marca = QStringLiteral("Etiquetas-%1").arg(QCoreApplication::applicationPid());
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Integrada"));
    auto d = dialogo();
    d->Documento = marca;
    d->vPrinters->setCurrentIndex(d->vPrinters->findText(QStringLiteral("KVO_PDF")));
    ASSERT_EQ(d->impresora().printerName(), QStringLiteral("KVO_PDF"));
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted) << mensajes.join(u'\n').toStdString();
    const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("spool")));
    QString recibido;
    QByteArray atributos; // the job's attributes as the queue keeps them
    espera(
        [&] {
            for (const QString& c : spool.entryList({QStringLiteral("c*")}, QDir::Files)) {
                QFile f(spool.filePath(c));
                const QByteArray a = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                if (a.contains(marca.toUtf8())) {
                    recibido = spool.filePath(QStringLiteral("d%1-001").arg(c.mid(1)));
                    atributos = a;
                }
            }
            return !recibido.isEmpty() && QFile::exists(recibido) && infoPdf(recibido).first > 0;
        },
        15000);
    ASSERT_FALSE(recibido.isEmpty()) << "no job named " << marca.toStdString();
    const auto [paginas, puntos] = infoPdf(recibido);
    EXPECT_EQ(paginas, 2); // twelve labels, nine a page
    EXPECT_NEAR(puntos.width(), 98 / 25.4 * 72, 0.5);
    EXPECT_NEAR(puntos.height(), 90 / 25.4 * 72, 0.5);
    // the paper asked for lies as the labels do: asked as 90 x 98 mm, the queue turns the page
    EXPECT_TRUE(atributos.contains("Custom.98x90mm")) << atributos.toStdString();
}

} // namespace

namespace {

// Pictures of the dialog's two tabs and of the built-in layout's preview for a person to look at,
// when KVO_CAPTURAS names a folder.
TEST_F(ImprimirForma, Capturas) {
    const QString destino = qEnvironmentVariable("KVO_CAPTURAS");
    if (destino.isEmpty()) GTEST_SKIP() << "KVO_CAPTURAS names no folder";
    ponArchivo(QStringLiteral("Precio.fr3"), ejemplo());
    ponArchivo(QStringLiteral("Anaquel chico.fr3"), ejemplo());
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Ya no existe"));
    auto d = dialogo();
    d->resize(480, 380);
    prueba::asienta();
    d->grab().save(destino + QStringLiteral("/imprimir_forma_impresora.png"));
    bool visto = false;
    QTimer sondeo;
    sondeo.setInterval(20);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget());
        if (!p || visto) return;
        visto = true;
        sondeo.stop();
        p->resize(900, 760);
        prueba::asienta(200);
        p->grab().save(destino + QStringLiteral("/imprimir_forma_vista.png"));
        p->reject();
    });
    sondeo.start();
    d->bPreview->click();
    prueba::asienta();
    d->grab().save(destino + QStringLiteral("/imprimir_forma_aviso.png"));
    d->PageControl->setCurrentWidget(d->tsForma);
    prueba::asienta();
    d->grab().save(destino + QStringLiteral("/imprimir_forma_forma.png"));
    EXPECT_TRUE(visto);
}

} // namespace
