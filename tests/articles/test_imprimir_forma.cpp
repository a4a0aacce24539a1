// The label templates' print dialog: the folder "Formatos" and its ".fr3" files, the template
// remembered per user, a vanished template printing the built-in layout, "Diseño", a template
// that cannot be read, and a job on the test run's CUPS PDF queue.

#include "etiquetas_prueba.h"

#include "articles/ImprimirForma.h"
#include "labels/plantilla.h"
#include "report/flujo.h"
#include "comun/tfpreview.h"
#include "comun/mensajes.h"
#include "comun/servidor_impresion.h"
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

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

// pdftotext of the whole file.
QString textoPdf(const QString& archivo) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), archivo, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool espera(const std::function<bool()>& listo, int ms) {
    QElapsedTimer t;
    t.start();
    while (!listo() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return listo();
}

// The document of the test run's CUPS job titled `titulo` as the queue received it, with the
// job's attributes as the queue keeps them; empty when none arrives.
std::pair<QString, QByteArray> trabajo(const QString& titulo) {
    const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("spool")));
    QString recibido;
    QByteArray atributos;
    espera(
        [&] {
            for (const QString& c : spool.entryList({QStringLiteral("c*")}, QDir::Files)) {
                QFile f(spool.filePath(c));
                const QByteArray a = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                if (a.contains(titulo.toUtf8())) {
                    recibido = spool.filePath(QStringLiteral("d%1-001").arg(c.mid(1)));
                    atributos = a;
                }
            }
            return !recibido.isEmpty() && QFile::exists(recibido) && infoPdf(recibido).first > 0;
        },
        15000);
    return {recibido, atributos};
}

// The bar codes zbarimg reads on every page of a PDF rasterised as a printer of `ppp` dots per
// inch does: whole dots, black or white.
QStringList codigos(const QString& pdf, int ppp) {
    QStringList r;
    const int paginas = infoPdf(pdf).first;
    for (int p = 1; p <= paginas; ++p) {
        const QString base = pdf + QStringLiteral("-%1").arg(p);
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-r"), QString::number(ppp), QStringLiteral("-f"), QString::number(p),
                           QStringLiteral("-l"), QString::number(p), QStringLiteral("-gray"), QStringLiteral("-aa"),
                           QStringLiteral("no"), QStringLiteral("-aaVector"), QStringLiteral("no"),
                           QStringLiteral("-singlefile"), pdf, base});
        QProcess z;
        z.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), base + QStringLiteral(".pgm")});
        if (!z.waitForStarted(10000)) {
            ADD_FAILURE() << "zbarimg is missing (Debian package zbar-tools)";
            return r;
        }
        z.waitForFinished(60000);
        r += QString::fromUtf8(z.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return r;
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
    // The dialog printing the built-in layout to the CUPS queue `cola` as the job `marca`.
    void imprimeEnCola(const QString& cola, const QString& marca, std::unique_ptr<TfImprimirForma>& d) {
        registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Integrada"));
        d = dialogo();
        d->Documento = marca;
        d->vPrinters->setCurrentIndex(d->vPrinters->findText(cola));
        ASSERT_EQ(d->impresora().printerName(), cola);
        d->bImprimir->click();
    }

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

// Keys holding a Windows-1252 letter Code 128 cannot carry print as text, named by the dialog's
// notice and asked about, never as bars of "?".
TEST_F(ImprimirForma, ClaveQueElCodigoNoLlevaSeImprimeComoTexto) {
    t->clear();
    const QStringList claves = {QStringLiteral("AB€1"), QStringLiteral("Œ1"), QStringLiteral("Š1")};
    for (int i = 0; i < claves.size(); ++i)
        t->append({claves[i], QStringLiteral("Articulo %1").arg(i), i + 1, QVariant::fromValue(*Currency::fromString(u"2"))});
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Integrada"));
    const QString pdf = dir.file(QStringLiteral("w1252.pdf"));
    auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    const QString lista = claves.join(QStringLiteral(", "));
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].contains(QString::fromUtf8("el código de barras de ") + lista)) << mensajes[0].toStdString();
    EXPECT_TRUE(d->lbAviso->text().endsWith(
        QString::fromUtf8("Sin código de barras legible en esta impresora, se imprime solo la clave: ") + lista))
        << d->lbAviso->text().toStdString();
    const QString texto = textoPdf(pdf);
    for (const QString& c : claves) EXPECT_TRUE(texto.contains(c)) << c.toStdString() << " not in " << texto.toStdString();
    EXPECT_FALSE(texto.contains(QLatin1Char('?'))) << texto.toStdString();
}

// What a designer's file carries beside its page (datasets, variables, styles) draws nothing and is
// not asked about; a view that would draw and cannot is, alone.
TEST_F(ImprimirForma, SoloLoQueDibujariaSePregunta) {
    QByteArray plantilla = ejemplo();
    ASSERT_FALSE(plantilla.isEmpty());
    plantilla.replace("</TfrxReport>",
                      "  <Datasets><item DataSet=\"frxDBDataset\" DataSetName=\"frxDBDataset\"/></Datasets>\n"
                      "  <Variables><item Name=\" Etiquetas\"/><item Name=\"Tienda\" Value=\"'Centro'\"/></Variables>\n"
                      "  <Style><item Name=\"Title\" Color=\"536870911\" Font.Name=\"Arial\"/></Style>\n"
                      "</TfrxReport>");
    ponArchivo(QStringLiteral("Precio.fr3"), plantilla);
    registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Precio"));
    {
        const QString pdf = dir.file(QStringLiteral("diseno.pdf"));
        auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
        d->bImprimir->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
        EXPECT_TRUE(QFile::exists(pdf));
    }
    plantilla.replace("</TfrxMasterData>",
                      "<TfrxPictureView Name=\"Logo\" Left=\"90\" Top=\"2\" Width=\"20\" Height=\"20\"/></TfrxMasterData>");
    ponArchivo(QStringLiteral("Precio.fr3"), plantilla);
    const QString pdf = dir.file(QStringLiteral("logo.pdf"));
    auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
    d->bImprimir->click();
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0], PreguntaOmitidos({QStringLiteral("Logo (TfrxPictureView)")}));
}

// A template whose extension is written in capitals is listed and printed from its own file.
TEST_F(ImprimirForma, ExtensionEnMayusculasImprimeSuArchivo) {
    QByteArray plantilla = ejemplo();
    plantilla.replace("Text=\"Precio $\"", "Text=\"Anaquel $\"");
    ponArchivo(QStringLiteral("Anaquel.FR3"), plantilla);
    const QString pdf = dir.file(QStringLiteral("anaquel.pdf"));
    auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
    ASSERT_EQ(d->mForma.rowCount(), 1);
    d->PageControl->setCurrentWidget(d->tsForma);
    prueba::asienta();
    ASSERT_EQ(d->vForma->text(), QStringLiteral("Anaquel"));
    EXPECT_TRUE(d->lbAviso->isHidden()) << d->lbAviso->text().toStdString();
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
    EXPECT_TRUE(d->lbAviso->isHidden()) << d->lbAviso->text().toStdString();
    EXPECT_TRUE(textoPdf(pdf).contains(QStringLiteral("Anaquel $")));
    // "Diseño" opens that same file
    QStringList abiertos;
    d->abreArchivo = [&](const QString& a) {
        abiertos << a;
        return true;
    };
    d->bDisenoClick();
    EXPECT_EQ(abiertos, QStringList{carpeta() + QStringLiteral("Anaquel.FR3")});
}

// A template asking more work per label than the stated limits is refused naming its file, nothing
// printed; one at the limits prints.
TEST_F(ImprimirForma, FormaSobreLosLimitesSeRehusaNombrandoSuArchivo) {
    const etq::Limites l;
    // `grupo` memos in a group header and `datos` in the data band, the first with `texto`
    const auto forma = [](int grupo, int datos, const QString& texto) {
        const auto memos = [](int n, const QString& primero, const QString& prefijo) {
            QString r;
            for (int i = 0; i < n; ++i)
                r += QStringLiteral("<TfrxMemoView Name=\"%1%2\" Left=\"2\" Top=\"2\" Width=\"50\" Height=\"20\" Text=\"%3\"/>")
                         .arg(prefijo)
                         .arg(i)
                         .arg(i == 0 ? primero : QStringLiteral("x"));
            return r;
        };
        return QStringLiteral("<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"98\" PaperHeight=\"90\">"
                              "<TfrxGroupHeader Name=\"G\" Height=\"0\" Condition=\"frxDBDataset.&#34;Consecutivo&#34;\">%1</TfrxGroupHeader>"
                              "<TfrxMasterData Name=\"M\" Height=\"108\" DataSet=\"frxDBDataset\">%2</TfrxMasterData>"
                              "</TfrxReportPage></TfrxReport>")
            .arg(memos(grupo, QStringLiteral("g"), QStringLiteral("Grupo")), memos(datos, texto, QStringLiteral("Memo")))
            .toUtf8();
    };
    const QString largo(l.caracteresMemo + 1, QLatin1Char('a'));
    const int mitad = l.vistasPorEtiqueta / 2;
    // every memo but the first of the data band holds one character
    // (words: a one-word text wider than its box would be named)
    const QString justo = QStringLiteral("a ").repeated(l.caracteresPorEtiqueta).left(l.caracteresPorEtiqueta - (2 * mitad - 1));
    struct Caso {
        QString nombre;
        QByteArray xml;
        QString motivo; // empty: prints
    } casos[] = {
        {QStringLiteral("Texto largo"), forma(0, 1, largo), QStringLiteral("el texto de Memo0 tiene %1 caracteres").arg(largo.size())},
        {QStringLiteral("Textos por etiqueta"), forma(1, 1, QString(l.caracteresMemo, QLatin1Char('a'))),
         QStringLiteral("sus textos suman %1 caracteres por etiqueta").arg(l.caracteresMemo + 1)},
        {QStringLiteral("Muchas vistas"), forma(0, l.vistasPorEtiqueta + 1, QStringLiteral("y")),
         QStringLiteral("tiene %1 vistas por etiqueta").arg(l.vistasPorEtiqueta + 1)},
        {QStringLiteral("Vistas en el grupo"), forma(mitad, l.vistasPorEtiqueta - mitad + 1, QStringLiteral("y")),
         QStringLiteral("tiene %1 vistas por etiqueta").arg(l.vistasPorEtiqueta + 1)},
        {QStringLiteral("En el limite"), forma(mitad, l.vistasPorEtiqueta - mitad, justo), QString()},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre.toStdString());
        ponArchivo(k.nombre + QStringLiteral(".fr3"), k.xml);
        registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), k.nombre);
        mensajes.clear();
        const QString pdf = dir.file(k.nombre + QStringLiteral(".pdf"));
        auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
        d->bImprimir->click();
        if (k.motivo.isEmpty()) {
            EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
            EXPECT_TRUE(QFile::exists(pdf));
            continue;
        }
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(QFile::exists(pdf));
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_TRUE(mensajes[0].startsWith(QStringLiteral("La forma %1 no se puede leer: ")
                                               .arg(QDir::toNativeSeparators(carpeta() + k.nombre + QStringLiteral(".fr3")))))
            << mensajes[0].toStdString();
        EXPECT_TRUE(mensajes[0].contains(k.motivo)) << mensajes[0].toStdString();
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
    std::unique_ptr<TfImprimirForma> d;
    ASSERT_NO_FATAL_FAILURE(imprimeEnCola(QStringLiteral("KVO_PDF"), marca, d));
    ASSERT_EQ(d->result(), QDialog::Accepted) << mensajes.join(u'\n').toStdString();
    const auto [recibido, atributos] = trabajo(marca);
    ASSERT_FALSE(recibido.isEmpty()) << "no job named " << marca.toStdString();
    const auto [paginas, puntos] = infoPdf(recibido);
    EXPECT_EQ(paginas, 2); // twelve labels, nine a page
    EXPECT_NEAR(puntos.width(), 98 / 25.4 * 72, 0.5);
    EXPECT_NEAR(puntos.height(), 90 / 25.4 * 72, 0.5);
    // the paper asked for lies as the labels do: asked as 90 x 98 mm, the queue turns the page
    EXPECT_TRUE(atributos.contains("Custom.98x90mm")) << atributos.toStdString();
}

// On a queue that states 203 dpi the bars are laid out for its dots: every key of up to 13
// characters reads back from the job's pages rasterised at 203 dpi; a key too long for the label
// at that resolution prints as text and is named.
TEST_F(ImprimirForma, ColaDe203PuntosLeeCadaClave) {
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF_203")))
        GTEST_SKIP() << "no CUPS 203 dpi queue in this run (see the output of the cups_start test)";
    t->clear();
    QStringList claves;
    const QString letras = QStringLiteral("ABCDEFGHIJKLM");
    for (int n = 1; n <= 13; ++n) claves << letras.left(n);
    claves << QStringLiteral("7501234567890") << QStringLiteral("K-100/a.Z 9") << QStringLiteral("0001");
    const QString larga = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    for (int i = 0; i < claves.size(); ++i)
        t->append({claves[i], QStringLiteral("Articulo %1").arg(i), i + 1, QVariant::fromValue(*Currency::fromString(u"9.9"))});
    t->append({larga, QStringLiteral("Larga"), int(claves.size()) + 1, QVariant::fromValue(*Currency::fromString(u"1"))});
    const QString marca = QStringLiteral("Etiquetas203-%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<TfImprimirForma> d;
    ASSERT_NO_FATAL_FAILURE(imprimeEnCola(QStringLiteral("KVO_PDF_203"), marca, d));
    ASSERT_EQ(d->result(), QDialog::Accepted) << mensajes.join(u'\n').toStdString();
    // the long key, and it alone, named before printing and on the dialog's line
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0], PreguntaOmitidos({QString::fromUtf8("el código de barras de %1 (se imprime solo la clave)").arg(larga)}));
    EXPECT_TRUE(d->lbAviso->text().endsWith(QStringLiteral(": ") + larga)) << d->lbAviso->text().toStdString();
    if (const QString capturas = qEnvironmentVariable("KVO_CAPTURAS"); !capturas.isEmpty())
        d->grab().save(capturas + QStringLiteral("/imprimir_forma_203.png"));
    const auto [recibido, atributos] = trabajo(marca);
    ASSERT_FALSE(recibido.isEmpty()) << "no job named " << marca.toStdString();
    QStringList leidos = codigos(recibido, 203);
    leidos.sort();
    claves.sort();
    EXPECT_EQ(leidos, claves);
    // as text, wrapped in its box
    EXPECT_TRUE(textoPdf(recibido).remove(QRegularExpression(QStringLiteral("\\s"))).contains(larga))
        << textoPdf(recibido).toStdString();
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

namespace {

// A print server behind the dialogs' interface: its queues, or no answer at all until released.
class ServidorFalso : public ServidorImpresion {
public:
    std::atomic<bool> colasMudas{false}, colaMuda{false}, envioMudo{false};
    std::atomic<int> ppp{0}, preguntasResolucion{0};
    QStringList nombres{QStringLiteral("ETIQUETAS"), QStringLiteral("OTRA")};
    // the jobs sent: queue and title, and whether their file was there when sent
    std::mutex guarda;
    QStringList enviados;
    QString rehusa; // when set, a job is refused with this text
    ~ServidorFalso() override { suelta(); }
    ColasImpresion colas() override {
        if (colasMudas) m_suelta.wait();
        return {nombres, nombres.value(0)};
    }
    void envia(const rpt::TrabajoCola& t) override {
        if (envioMudo) m_suelta.wait();
        if (!rehusa.isEmpty()) throw rpt::ErrorReporte(rehusa);
        std::lock_guard l(guarda);
        enviados << QStringLiteral("%1 %2 %3").arg(t.cola, t.titulo).arg(QFileInfo(t.archivo).size() > 0);
    }
    DatosCola datos(const QString& cola) override {
        if (colaMuda) m_suelta.wait();
        DatosCola d;
        d.tipo = QStringLiteral("Térmica ") + cola;
        return d;
    }
    int resolucion(const QString&) override {
        ++preguntasResolucion;
        return ppp;
    }
    void suelta() {
        if (!m_soltado.exchange(true)) m_promesa.set_value();
    }

private:
    std::promise<void> m_promesa;
    std::shared_future<void> m_suelta = m_promesa.get_future().share();
    std::atomic<bool> m_soltado{false};
};

class ImprimirFormaServidor : public ImprimirForma {
protected:
    void SetUp() override {
        ImprimirForma::SetUp();
        servidor = std::make_shared<ServidorFalso>();
        ServidorImpresion::ponActual(servidor);
        registro->Guarda(QStringLiteral("SYSDBA"), Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Integrada"));
        // fits its label at 600 dpi, not at 203
        t->append({QStringLiteral("ESTA-CLAVE-ES-DEMASIADO-LARGA"), QStringLiteral("Larga"), 9,
                   QVariant::fromValue(*Currency::fromString(u"1"))});
    }
    void TearDown() override {
        servidor->suelta();
        ServidorImpresion::ponActual(nullptr);
        ImprimirForma::TearDown();
    }
    // "Vista previa", the preview closed once it is up: the dialog's notice as it was made.
    QString previa(TfImprimirForma* d) {
        QTimer::singleShot(0, [] {
            for (int i = 0; i < 300; ++i) {
                if (auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget())) {
                    p->reject();
                    return;
                }
                prueba::asienta(10);
            }
        });
        d->bPreview->click();
        prueba::asienta();
        return d->lbAviso->text();
    }
    std::shared_ptr<ServidorFalso> servidor;
};

// A handheld's service on the GUI thread: one line in, "ok " and the line out.
void sirveColectoras(QTcpServer& servicio) {
    ASSERT_TRUE(servicio.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&servicio, &QTcpServer::newConnection, &servicio, [&servicio] {
        QTcpSocket* s = servicio.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            if (s->canReadLine()) s->write("ok " + s->readLine());
        });
    });
}

const QString SinBarras = QString::fromUtf8("Sin código de barras legible en esta impresora");

// A print server that accepts and never answers holds the dialog no longer than the bound, and
// meanwhile the GUI thread answers a handheld; then the dialog says so and works with what it has.
TEST_F(ImprimirFormaServidor, UnServidorQueNoRespondeNoDetieneAlProgramaNiALasColectoras) {
    servidor->colasMudas = true;
    QTcpServer servicio;
    ASSERT_NO_FATAL_FAILURE(sirveColectoras(servicio));
    std::atomic<qint64> respondida{-1};
    QElapsedTimer reloj;
    reloj.start();
    std::thread colectora([&, puerto = servicio.serverPort()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, puerto);
        if (!c.waitForConnected(2000)) return;
        c.write("hola\n");
        while (c.waitForReadyRead(2000))
            if (c.canReadLine()) {
                if (c.readLine() == "ok hola\n") respondida = reloj.elapsed();
                return;
            }
    });
    auto d = dialogo(QStringLiteral("SYSDBA"), dir.file(QStringLiteral("mudo.pdf")));
    const qint64 abierta = reloj.elapsed();
    colectora.join();
    EXPECT_GE(abierta, EsperaServidorMs - 100);
    EXPECT_LT(abierta, EsperaServidorMs + 2000);
    // answered while the question was pending
    EXPECT_GE(respondida, 0);
    EXPECT_LT(respondida, EsperaServidorMs);
    EXPECT_TRUE(d->lbServidor->isVisible());
    EXPECT_EQ(d->lbServidor->text(), QString::fromUtf8("El servidor de impresión no respondió"));
    EXPECT_EQ(d->vPrinters->count(), 0);
    // it prints to a file all the same
    d->bImprimir->click();
    prueba::asienta();
    EXPECT_EQ(d->result(), QDialog::Accepted) << mensajes.join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("mudo.pdf"))));
}

// A job whose print server takes the connection and does not answer keeps the GUI thread free
// for the handhelds while it waits, and the dialog ends once the server has answered; a queue's
// refusal reaches the user from that thread all the same.
TEST_F(ImprimirFormaServidor, UnTrabajoSinRespuestaNoDetieneALasColectoras) {
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF")))
        GTEST_SKIP() << "no CUPS PDF queue in this run (see the output of the cups_start test)";
    servidor->nombres = {QStringLiteral("KVO_PDF")};
    servidor->envioMudo = true;
    QTcpServer servicio;
    ASSERT_NO_FATAL_FAILURE(sirveColectoras(servicio));
    std::atomic<bool> respondida{false}, enviadoAntes{true};
    std::thread colectora([&, puerto = servicio.serverPort()] {
        // the server answers the job only after the handheld's call, answered or not
        struct Suelta {
            ServidorFalso& s;
            ~Suelta() { s.suelta(); }
        } suelta{*servidor};
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        {
            std::lock_guard l(servidor->guarda);
            enviadoAntes = !servidor->enviados.isEmpty();
        }
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, puerto);
        if (!c.waitForConnected(5000)) return;
        c.write("hola\n");
        while (c.waitForReadyRead(5000))
            if (c.canReadLine()) {
                respondida = c.readLine() == "ok hola\n";
                return;
            }
    });
    std::unique_ptr<TfImprimirForma> d;
    imprimeEnCola(QStringLiteral("KVO_PDF"), QStringLiteral("Etiquetas mudas"), d);
    colectora.join();
    EXPECT_FALSE(enviadoAntes);
    EXPECT_TRUE(respondida);
    EXPECT_EQ(servidor->enviados, QStringList{QStringLiteral("KVO_PDF Etiquetas mudas 1")});
    EXPECT_EQ(d->result(), QDialog::Accepted) << mensajes.join(u'\n').toStdString();

    servidor->rehusa = QString::fromUtf8("La impresora no aceptó el trabajo: sin papel");
    mensajes.clear();
    imprimeEnCola(QStringLiteral("KVO_PDF"), QStringLiteral("Etiquetas rehusadas"), d);
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.join(u'\n').contains(servidor->rehusa)) << mensajes.join(u'\n').toStdString();
}

// The resolution the bars are laid out for: the queue's own, 203 when it states none or the
// server did not answer (said on the notice), 1200 for a file; asked once per queue chosen.
TEST_F(ImprimirFormaServidor, LaResolucionDeLaColaSePreguntaUnaVezPorCola) {
    struct Caso {
        const char* nombre;
        int ppp;
        bool muda;
        bool archivo;
        bool sinBarras;
        bool sinRespuesta;
    } casos[] = {
        {"la cola dice 600", 600, false, false, false, false},
        {"la cola no dice", 0, false, false, true, false},
        {"la cola no responde", 600, true, false, true, true},
        {"a un archivo", 0, false, true, false, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        servidor->ppp = k.ppp;
        servidor->colaMuda = k.muda;
        servidor->preguntasResolucion = 0;
        auto d = dialogo(QStringLiteral("SYSDBA"), k.archivo ? dir.file(QStringLiteral("r.pdf")) : QString());
        const QString aviso = previa(d.get());
        EXPECT_EQ(aviso.contains(SinBarras), k.sinBarras) << aviso.toStdString();
        EXPECT_EQ(aviso.contains(QString::fromUtf8("El servidor de impresión no respondió; se toman 203 ppp")),
                  k.sinRespuesta)
            << aviso.toStdString();
        EXPECT_EQ(d->lbServidor->isVisible(), k.sinRespuesta);
        if (!k.muda) {
            EXPECT_EQ(d->lbTipo->text(), QString::fromUtf8("Térmica ETIQUETAS"));
            // a second look at the same queue asks nothing; another queue is asked once
            previa(d.get());
            EXPECT_EQ(servidor->preguntasResolucion, 1);
            d->vPrinters->setCurrentIndex(1);
            EXPECT_EQ(servidor->preguntasResolucion, 2);
            EXPECT_EQ(d->lbTipo->text(), QString::fromUtf8("Térmica OTRA"));
        }
        servidor->colaMuda = false;
    }
}

} // namespace

namespace {

// "Anaquel.fr3" and "Anaquel.FR3" in one folder are one row, printed from the file the name finds.
TEST_F(ImprimirForma, DosArchivosDeUnNombreSonUnRenglon) {
    QByteArray minusculas = ejemplo(), mayusculas = ejemplo();
    minusculas.replace("Text=\"Precio $\"", "Text=\"Minusculas $\"");
    mayusculas.replace("Text=\"Precio $\"", "Text=\"Mayusculas $\"");
    ponArchivo(QStringLiteral("Anaquel.FR3"), mayusculas);
    ponArchivo(QStringLiteral("Anaquel.fr3"), minusculas);
    const QString pdf = dir.file(QStringLiteral("dos.pdf"));
    auto d = dialogo(QStringLiteral("SYSDBA"), pdf);
    ASSERT_EQ(d->mForma.rowCount(), 1);
    d->PageControl->setCurrentWidget(d->tsForma);
    prueba::asienta();
    ASSERT_EQ(d->vForma->text(), QStringLiteral("Anaquel"));
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted) << mensajes.join(u'\n').toStdString();
    EXPECT_TRUE(textoPdf(pdf).contains(QStringLiteral("Minusculas"))) << textoPdf(pdf).toStdString();
    EXPECT_FALSE(textoPdf(pdf).contains(QStringLiteral("Mayusculas"))) << textoPdf(pdf).toStdString();
}

} // namespace
