// The print dialog and the preview on a copy of the ERP double with the program's own schema:
// templates from rb_item, the remembered template, printing to PDF files (read back with
// poppler's tools) and to the CUPS PDF queue of the test run.

#include "support/app_prueba.h"
#include "support/compra_prueba.h"
#include "support/plantillas.h"
#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "comun/tfimprimirreporte.h"
#include "comun/tfpreview.h"
#include "fb/statement.h"
#include "report/flujo.h"
#include "report/reporte.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

using testenv::Sql;

// Q_INIT_RESOURCE declares an external function, which has to resolve in the global namespace.
// That is why this wrapper stands before the anonymous namespace instead of inside it, and why
// SetUp calls the wrapper and not the macro.
inline void iniciaRecursosImprimir() {
    Q_INIT_RESOURCE(schema);
}

namespace {

const QString Usuario = QStringLiteral("SYSDBA");
const QString Sistema = QStringLiteral("Inventarios");
const QString Ventana = QStringLiteral("Conteos");
// A folder path from the root down, one name per level. CarpetaReportes turns it into a folder id,
// and ImprimeDocumento takes the path itself, so both ways of naming the folder are checked
// against each other.
const QStringList CarpetaOstrevia = {QStringLiteral("Ostrevia"), QStringLiteral("Inventarios"),
                                     QStringLiteral("Formas")};
// The document printed by the tests. The number comes back in the folio ("IF-4711") and in the
// description, so the same digits can be searched for in the PDF text.
constexpr qint64 Conteo = 4711;
// A second count whose lines must stay off the page. With it in the table, a query that lost its
// document filter would print too many lines instead of passing by luck.
constexpr qint64 OtroConteo = 4712;

// ---- PDF files read back

QString ejecuta(const QString& programa, const QStringList& argumentos) {
    // Failures are added with ADD_FAILURE because the ASSERT macros need a function that returns
    // void. The caller therefore goes on with whatever was read, an empty string when the program
    // did not start, and its own expectations fail after this one.
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << programa.toStdString() << " is missing (Debian package poppler-utils)";
        return {};
    }
    p.waitForFinished(60000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << programa.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of the file in its physical layout, runs of blanks made one.
QString textoPdf(const QString& archivo) {
    // The layout mode keeps the columns of a printed row on one line of text, which lineaCon
    // depends on to find an article's key, name and quantity together. The last argument sends the
    // text to standard output, where ejecuta reads it.
    QString t = ejecuta(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                      QStringLiteral("UTF-8"), archivo, QStringLiteral("-")});
    // Only spaces and tabs are joined; line breaks stay, because lineaCon splits on them. Two
    // fields printed far apart thus become "4711 4711", and expectations need not know the column
    // widths.
    t.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return t;
}

// What pdfinfo says of a file. A line that is not found leaves its field at the default: 0 pages,
// an invalid size, an empty title. Sizes are in points of 1/72 inch, so a portrait letter page is
// 612 x 792.
struct InfoPdf {
    int paginas = 0;
    QSizeF puntos;
    QString titulo;
};

InfoPdf infoPdf(const QString& archivo) {
    const QString t = ejecuta(QStringLiteral("pdfinfo"), {archivo});
    InfoPdf i;
    // The multiline option lets ^ and $ match at each line of the output, so a pattern is tied to
    // the label that starts its line and cannot match the same word inside a title.
    const auto linea = [&t](const char* patron) {
        return QRegularExpression(QString::fromLatin1(patron), QRegularExpression::MultilineOption).match(t);
    };
    if (const auto m = linea("^Pages:\\s+(\\d+)"); m.hasMatch()) i.paginas = m.captured(1).toInt();
    if (const auto m = linea("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"); m.hasMatch())
        i.puntos = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    if (const auto m = linea("^Title:\\s+(.*)$"); m.hasMatch()) i.titulo = m.captured(1).trimmed();
    return i;
}

// Whether a PDF file is complete (pdfinfo reads it), without failing the test when it is not.
bool terminado(const QString& archivo) {
    // Polled by espera while another process may still be writing the file, so an unreadable file
    // is an expected answer here and not a test failure, unlike in ejecuta.
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {archivo});
    // A pdfinfo that does not start makes waitForFinished return false, so that case also counts
    // as "not finished" and the caller's time limit decides.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The line of the text that holds `clave`; empty when none does.
QString lineaCon(const QString& texto, const QString& clave) {
    // The first matching line wins, so the key has to be unique in the text. The keys made by
    // conteo are: "C12X" is not part of "C123X", because the closing X marks the end of the
    // number.
    for (const QString& l : texto.split(QLatin1Char('\n')))
        if (l.contains(clave)) return l.trimmed();
    return {};
}

// Runs the event loop until `listo` or the time is up.
bool espera(const std::function<bool()>& listo, int ms = 5000) {
    // The condition is tested before the clock, so something already true costs no waiting. It is
    // evaluated again on return, which means it runs at least twice on success and must stand
    // being repeated. A condition that is always false turns this into a fixed pause with the
    // event loop running.
    QElapsedTimer t;
    t.start();
    while (!listo() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return listo();
}

// A letter report whose summary holds a section on A5 paper in a print job of its own.
QString plantillaConAnexo() {
    using namespace plantillas;
    // The section's own template text: a printer setting followed by its bands. It is embedded
    // whole in the subreport below, so the A5 paper belongs to the section and not to the report
    // around it.
    const QString seccion =
        QStringLiteral("  PrinterSetup.PaperName = 'A5'\n") +
        banda(QStringLiteral("sEnc"), QStringLiteral("TppHeaderBand"), 8000,
              etiqueta(QStringLiteral("sEncL"), QStringLiteral("Anexo del documento"), 0, 0)) +
        banda(QStringLiteral("sDet"), QStringLiteral("TppDetailBand"), 8000,
              etiqueta(QStringLiteral("sDetL"), QStringLiteral("Renglon del anexo"), 0, 0));
    // The subreport sits in the summary band, so the section comes after the body text.
    // NewPrintJob splits it off as a job, and ParentPrinterSetup = False makes its own A5 count in
    // place of the report's paper. The report has no pipeline and so needs no data view.
    return reporte(
        QString(),
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 8000,
              etiqueta(QStringLiteral("detL"), QStringLiteral("Cuerpo del documento"), 0, 0)) +
            banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 8000,
                  subreporte(QStringLiteral("srAnexo"), QStringLiteral("pbSection"), 0, 0, 100000, 8000, seccion,
                             QStringLiteral(" NewPrintJob = True\n ParentPrinterSetup = False\n"))));
}

// The control files of the CUPS queue's jobs that hold `marca`, by file name, waiting until there
// are `n`. What was read once is kept: the server rewrites a job's file while it works on it.
QMap<QString, QByteArray> trabajosEnCola(const QString& marca, int n) {
    // CUPS_SERVER holds the path of the test server's socket, and the spool folder is its sibling:
    // a socket /x/sock gives /x/spool.
    const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("spool")));
    QMap<QString, QByteArray> r;
    // The lambda adds to r on each round and is satisfied at n jobs. When time runs out the jobs
    // found so far are returned, so callers must check the size of the result themselves.
    espera(
        [&] {
            // The anchors matter: "c00012" is a control file, while a name with anything after the
            // digits is not and would count the same job twice.
            static const QRegularExpression control(QStringLiteral("^c\\d+$")); // not the server's temporary files
            for (const QString& c : spool.entryList({QStringLiteral("c*")}, QDir::Files)) {
                // A job already in the map is not read again. Besides saving work, this keeps the
                // first content that held the mark, even if the file is being rewritten when the
                // next round comes.
                if (r.contains(c) || !control.match(c).hasMatch()) continue;
                QFile f(spool.filePath(c));
                if (!f.open(QIODevice::ReadOnly)) continue;
                const QByteArray b = f.readAll();
                // The job's title is stored in the control file as plain UTF-8 bytes, so a byte
                // search for the mark is enough and the file need not be parsed.
                if (b.contains(marca.toUtf8())) r.insert(c, b);
            }
            return r.size() >= n;
        },
        10000);
    return r;
}

// The document of a job the queue keeps, from its control file's name.
QString documentoEnCola(const QString& control) {
    // CUPS names a job's files after its number: the control file "c00012" belongs to the document
    // "d00012-001". Dropping the first letter leaves the number, and 001 is the job's first
    // document.
    const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("spool")));
    return spool.filePath(QStringLiteral("d%1-001").arg(control.mid(1)));
}

// One line of a count as it is expected on paper. The quantity is kept as text so that it can be
// compared with the end of the printed line without any rounding in between.
struct Linea {
    QString clave;
    QString nombre;
    QString cantidad; // as the template shows it ("#,0.00")
};

// GoogleTest builds a new fixture for each test, so each one gets its own database copy,
// connections and message lists. The program works through c, while empresa and config are
// separate connections used to prepare data and to look at results from outside: they see only
// what has been committed.
class ImprimirTest : public ::testing::Test {
protected:
    void SetUp() override {
        appPrueba();
        iniciaRecursosImprimir();
        conecta(c.fbDatabase, erp.empresa(QStringLiteral("FERREALAMO")));
        // The configuration database only gets its parameters here; ConectaConfig then opens it.
        // The company database goes through conecta instead. Both have to be open before the
        // upgrade below runs on them.
        c.fbConfig.setParams(Conexiones::parametros(erp.config(), Usuario, testenv::sysdbaPassword()));
        ResultadoConexion r;
        ASSERT_TRUE(c.ConectaConfig(&r)) << r.mensaje.toStdString();
        // the own schema and the report folders, as the program's upgrade makes them
        const ActualizaDB::Resultado a = ActualizaDB(c).Ejecuta();
        // Both flags are required: the tests insert into the kvo_ tables and look up report
        // folders by path, so going on with half an upgrade would only produce confusing failures
        // later.
        ASSERT_TRUE(a.completa && a.carpetas);
        registro = std::make_unique<AlmacenRegistro>(c);
        empresa = std::make_unique<Sql>(erp.empresa(QStringLiteral("FERREALAMO")));
        config = std::make_unique<Sql>(erp.config());
        // The handler takes the place of the message boxes, which would otherwise wait for a user.
        // Questions and notices go to separate lists, so a test can demand that mensajes is empty
        // even though the print was preceded by a question. Some tests install a handler of their
        // own to answer "No".
        setManejadorMensajes([this](const MensajeMostrado& m) {
            // the question before printing a template with parts left out is answered "Sí"
            if (m.flags & mb::YesNo) {
                preguntas.push_back(m);
                return mb::IdYes;
            }
            mensajes.push_back(m);
            return mb::IdOk;
        });
    }
    // The handlers capture the fixture or a test's local variables, so the handler must be gone
    // before the next test starts; a message sent later would reach destroyed objects.
    void TearDown() override { setManejadorMensajes({}); }

    void conecta(fb::Database& db, const QString& archivo) {
        db.setParams(Conexiones::parametros(archivo, Usuario, testenv::sysdbaPassword()));
        const ResultadoConexion r = c.Conectar(db);
        ASSERT_TRUE(r.ok) << r.mensaje.toStdString();
    }

    // The dialog as a caller sets it up, shown (which loads printers and templates).
    std::unique_ptr<TfImprimirReporte1> dialogo(qint64 carpeta, const QString& nombreRep = QString(),
                                                const QString& archivo = QString(),
                                                const QString& documento = QStringLiteral("Inventario")) {
        // The fields are filled before show(), since that is when printers and templates are
        // loaded. With an output file the print goes to that PDF, and without one it goes to the
        // chosen printer. The dialog is shown and not executed, so a test can click its buttons
        // and then read result() and isVisible().
        auto d = std::make_unique<TfImprimirReporte1>(c, *registro, Usuario);
        d->Sistema = Sistema;
        d->Ventana = Ventana;
        d->Documento = documento;
        d->nombreRep = nombreRep;
        d->FolderID = carpeta;
        // The document is the fixed count for every dialog built here. Tests that need lines on
        // the page must first create them with conteo(Conteo, n).
        d->ID = Conteo;
        d->ArchivoSalida = archivo;
        d->show();
        QCoreApplication::processEvents();
        return d;
    }

    qint64 formas() { return CarpetaReportes(c, CarpetaOstrevia); }
    // Reads the same key that the tests write with registro->Guarda before opening a dialog, so it
    // shows whether printing replaced the remembered template.
    QString recordada() { return registro->Lee(Usuario, Sistema, Ventana, QStringLiteral("Forma")); }

    // A count with `n` lines of articles with short names, committed; its lines in order.
    std::vector<Linea> conteo(qint64 id, int n) {
        // The header row, with the id chosen by the caller. The folio and the description repeat
        // that id, which lets the printed header be told apart from that of another count.
        empresa->exec(
            QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio, estatus, almacen_id, "
                           "descripcion, fecha) values (:id, :folio, 'P', 161, :d, date '2025-03-05')"),
            {{"id", id},
             {"folio", QStringLiteral("IF-%1").arg(id)},
             {"d", QStringLiteral("Conteo de prueba %1").arg(id)}});
        // The C and X around the article id make the keys countable with "C\d+X" and keep one from
        // being part of another. Quantities are multiples of 1.25 from 0 to 7.50: article 10001
        // leaves 5 when divided by 7 and gets 6.25. The cast is there because Firebird cannot tell
        // the type of a bare parameter in a select list.
        empresa->exec(
            QStringLiteral("insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, "
                           "almacen_id, articulo_clave, cantidad) "
                           "select first (:n) -1, cast(:id as integer), articulo_id, 161, "
                           "'C' || articulo_id || 'X', mod(articulo_id, 7) * 1.25 "
                           "from articulos where char_length(nombre) <= 34 order by articulo_id"),
            {{"n", qint64(n)}, {"id", id}});
        std::vector<Linea> r;
        // The lines are read back in the order of their stored key, not in the order of the
        // insert, and the article names come from the join, so the expected values are those in
        // the database.
        for (const QString& f : empresa->filas(
                 QStringLiteral(
                     "select d.articulo_clave, a.nombre, d.cantidad from kvo_inventario_fisico_det d "
                     "join articulos a on a.articulo_id = d.articulo_id where d.kvo_in_id = :id "
                     "order by d.kvo_ind_id"),
                 {{"id", id}})) {
            // A row arrives as one string with its fields joined by "|", so this split relies on
            // neither the key nor the name holding that sign.
            const QStringList c = f.split(QLatin1Char('|'));
            // Two decimals match the template's format. Because no quantity reaches 1,000, the
            // thousands separator of that format does not appear and the two texts can be compared
            // as they are.
            r.push_back({c[0], c[1], QString::number(c[2].toDouble(), 'f', 2)});
        }
        return r;
    }

    // A template of our own in a folder of its own; answers the folder.
    qint64 carpetaPropia(const QString& nombre, const QByteArray& plantilla) {
        // The folder hangs from the root (parent 0). The id is taken from the returning clause and
        // not assumed, so the template below and the caller use the one that was really stored.
        const qint64 carpeta = config->exec(
            QStringLiteral("insert into rb_folder (folder_id, name, parent_id) values (-1, 'Pruebas', 0) "
                           "returning folder_id"));
        // The template goes in as bytes through a parameter. This keeps the stored stream exact,
        // be it text or the binary form, and spares quoting the apostrophes that template texts
        // are full of.
        config->exec(QStringLiteral("insert into rb_item (item_id, folder_id, name, template) "
                                    "values (-1, :f, :n, :t)"),
                     {{"f", carpeta}, {"n", nombre}, {"t", plantilla}});
        return carpeta;
    }

    // The stream of a template as rb_item holds it.
    QByteArray plantillaGuardada(const QString& nombre) {
        // A statement of its own, because the stream is needed as raw bytes. It runs on the
        // connection of config; an unknown name gives an empty array. The cursor is closed before
        // the transaction that it reads in is committed.
        fb::Statement q(config->db, &config->tr);
        q.setSql(QStringLiteral("select template from rb_item where name = :n"));
        q.setParam(QStringLiteral("n"), nombre);
        q.exec();
        const QByteArray r = q.next() ? q.field(0).asBytes() : QByteArray();
        q.close();
        config->tr.commit();
        return r;
    }

    // Members are destroyed in reverse order, so the database copy goes last, after the
    // connections and the registry store that work on it. Keep it first when adding members.
    testenv::ErpCopy erp;
    Conexiones c;
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<Sql> empresa;
    std::unique_ptr<Sql> config;
    std::vector<MensajeMostrado> mensajes;
    std::vector<MensajeMostrado> preguntas;
    testenv::TempDir dir;
};

using namespace plantillas;

// Checks that differently named parameters in different views all get the document id. The echo
// view selects its own text from the server's monitoring tables; its first 34 characters are
// exactly "SELECT 4711 AS ID_A, 4711 AS ID_B,", so the page shows that the values were already
// written into the SQL when the server received it.
TEST_F(ImprimirTest, EveryParameterOfEveryViewReceivesTheDocumentId) {
    conteo(Conteo, 3);
    conteo(OtroConteo, 2);
    // the first view shows the statement the server ran: its own text from the monitoring tables
    const QString texto = reporte(
        QStringLiteral("plLin"),
        banda(
            QStringLiteral("hdr"), QStringLiteral("TppHeaderBand"), 20000,
            campo(QStringLiteral("a"), QStringLiteral("ID_A"), QStringLiteral("plEco"), 0, 0, 30000) +
                campo(QStringLiteral("b"), QStringLiteral("ID_B"), QStringLiteral("plEco"), 40000, 0, 30000) +
                campo(QStringLiteral("s"), QStringLiteral("TEXTO"), QStringLiteral("plEco"), 0, 8000,
                      200000)) +
            banda(
                QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                campo(QStringLiteral("c"), QStringLiteral("ARTICULO_CLAVE"), QStringLiteral("plLin"), 0, 0)),
        vista(QStringLiteral("plEco"),
              {QStringLiteral("SELECT :id AS ID_A, :docto AS ID_B,"),
               QStringLiteral("CAST(SUBSTRING(MON$SQL_TEXT FROM 1 FOR 34) AS VARCHAR(34)) AS TEXTO"),
               QStringLiteral("FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
               QStringLiteral("AND MON$SQL_TEXT CONTAINING 'MON$STATEMENTS'")}) +
            vista(QStringLiteral("plLin"),
                  {QStringLiteral("SELECT ARTICULO_CLAVE FROM KVO_INVENTARIO_FISICO_DET"),
                   QStringLiteral("WHERE KVO_IN_ID = :docto ORDER BY KVO_IND_ID")}));
    // The folder holds this template alone, and the template is named by the caller below, so no
    // remembered choice plays a part.
    const qint64 carpeta = carpetaPropia(QStringLiteral("Eco"), texto.toUtf8());

    const QString pdf = dir.file(QStringLiteral("eco.pdf"));
    auto d = dialogo(carpeta, QStringLiteral("Eco"), pdf, QStringLiteral("Eco de parámetros"));
    d->bImprimir->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.empty());
    // The names appear once each and in the order they are first met, although :docto is used in
    // both views.
    EXPECT_EQ(d->Params, (QStringList{QStringLiteral("id"), QStringLiteral("docto")}));

    const QString t = textoPdf(pdf);
    EXPECT_TRUE(t.contains(QStringLiteral("SELECT 4711 AS ID_A, 4711 AS ID_B,"))) << t.toStdString();
    // The two echoed columns side by side, with the gap between them reduced to one blank by
    // textoPdf. It shows the values as data, where the check above shows them as SQL text.
    EXPECT_TRUE(t.contains(QStringLiteral("4711 4711"))) << t.toStdString();
    // the lines of this count through :docto, none of the other one
    EXPECT_EQ(t.count(QRegularExpression(QStringLiteral("C\\d+X"))), 3) << t.toStdString();
    EXPECT_EQ(infoPdf(pdf).titulo, QStringLiteral("Eco de parámetros"));
}

TEST_F(ImprimirTest, CallersTemplateWinsOverTheRememberedOne) {
    // A different template is remembered first, so that finding "General" selected can only come
    // from the caller's name, and finding it remembered afterwards can only come from the print.
    registro->Guarda(Usuario, Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Solo faltante"));
    const QString pdf = dir.file(QStringLiteral("general.pdf"));
    auto d = dialogo(formas(), QStringLiteral("General"), pdf);

    EXPECT_EQ(d->vForma->text(), QStringLiteral("General"));
    EXPECT_EQ(d->formaElegida(), QStringLiteral("General"));
    EXPECT_EQ(d->lvFormas->currentIndex().data().toString(), QStringLiteral("General"));
    EXPECT_TRUE(d->bImprimir->isEnabled());
    EXPECT_TRUE(d->bPreview->isEnabled());
    // the folder's templates, by name
    QStringList nombres;
    // Walks the visible rows and translates each to its row in the table, because the order on
    // screen is what is being checked and need not be the order in which the rows were stored.
    for (int i = 0; i < d->mForma.visibleCount(); ++i)
        nombres << d->mForma.text(d->mForma.visibleRow(i), 0);
    EXPECT_EQ(nombres, (QStringList{QStringLiteral("General"), QStringLiteral("Inventario"),
                                    QStringLiteral("Solo faltante")}));

    d->bImprimir->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(recordada(), QStringLiteral("General"));
    // "General" is laid out on landscape letter
    const InfoPdf info = infoPdf(pdf);
    // Landscape letter is 11 x 8.5 inches: 11 * 72 = 792 points wide and 8.5 * 72 = 612 high. One
    // point of tolerance covers rounding in the driver.
    EXPECT_NEAR(info.puntos.width(), 792, 1);
    EXPECT_NEAR(info.puntos.height(), 612, 1);
    EXPECT_TRUE(textoPdf(pdf).contains(QStringLiteral("Reporte de diferencias")));
}

// No name is given by the caller here, so the stored "Inventario" must be selected. Printing then
// stores it again, and the second dialog starts from that value.
TEST_F(ImprimirTest, WithoutTheCallersTemplateTheRememberedOneIsCurrent) {
    conteo(Conteo, 2);
    registro->Guarda(Usuario, Sistema, Ventana, QStringLiteral("Forma"), QStringLiteral("Inventario"));
    const QString pdf = dir.file(QStringLiteral("inventario.pdf"));
    auto d = dialogo(formas(), QString(), pdf);
    EXPECT_EQ(d->formaElegida(), QStringLiteral("Inventario"));
    EXPECT_EQ(d->lvFormas->currentIndex().data().toString(), QStringLiteral("Inventario"));
    d->bImprimir->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(recordada(), QStringLiteral("Inventario"));

    // a caller's template the folder lacks falls back on the remembered one
    auto e = dialogo(formas(), QStringLiteral("No existe"));
    EXPECT_EQ(e->formaElegida(), QStringLiteral("Inventario"));
}

TEST_F(ImprimirTest, NothingChosenShowsThePromptUntilTheListIsVisited) {
    // The remembered name is one the folder does not have. This is the case where neither the
    // caller nor the registry leads to a template, and the dialog must not quietly pick one.
    registro->Guarda(Usuario, Sistema, Ventana, QStringLiteral("Forma"),
                     QStringLiteral("Borrada hace tiempo"));
    auto d = dialogo(formas());
    EXPECT_EQ(d->vForma->text(), TfImprimirReporte1::Indicacion);
    EXPECT_EQ(d->formaElegida(), QString());
    // The prompt shares the edit box with the template's name, so its grey colour is what tells
    // the user that nothing is chosen yet. It must go back to the normal text colour once a name
    // is shown.
    EXPECT_EQ(d->vForma->palette().color(QPalette::Text), QColor(Qt::gray));
    EXPECT_FALSE(d->bImprimir->isEnabled());
    EXPECT_FALSE(d->bPreview->isEnabled());
    EXPECT_EQ(d->PageControl->currentWidget(), d->tsImpresora);

    // a click on the prompt opens the list, which stands on its first template
    prueba::clic(d->vForma);
    EXPECT_EQ(d->PageControl->currentWidget(), d->tsForma);
    EXPECT_EQ(d->vForma->text(), QStringLiteral("General"));
    EXPECT_EQ(d->vForma->palette().color(QPalette::Text), d->palette().color(QPalette::WindowText));
    EXPECT_TRUE(d->bImprimir->isEnabled());
    EXPECT_TRUE(d->bPreview->isEnabled());

    // moving in the list moves the choice
    d->lvFormas->setCurrentIndex(d->lvFormas->model()->index(2, 0));
    EXPECT_EQ(d->vForma->text(), QStringLiteral("Solo faltante"));
    // The id is compared as well as the name, since the dialog keeps both and they must move
    // together. Index 2 is the third template in name order, "Solo faltante".
    EXPECT_EQ(d->formaActualId(),
              config->entero(QStringLiteral("select item_id from rb_item where name = 'Solo faltante'")));
}

TEST_F(ImprimirTest, AnEmptyFolderOffersNothingToPrint) {
    const QString pdf = dir.file(QStringLiteral("vacio.pdf"));
    // This folder exists but has no templates, which the assertion on its id makes sure of. The
    // other folder in the loop has a path that does not exist, and the dialog must treat both
    // alike.
    const qint64 compras = CarpetaReportes(c, {QStringLiteral("Compras"), QStringLiteral("Formas")});
    ASSERT_GT(compras, 0);
    for (const qint64 carpeta :
         {compras, CarpetaReportes(c, {QStringLiteral("No"), QStringLiteral("Existe")})}) {
        auto d = dialogo(carpeta, QStringLiteral("General"), pdf);
        EXPECT_EQ(d->mForma.rowCount(), 0);
        EXPECT_EQ(d->vForma->text(), TfImprimirReporte1::Indicacion);
        // Opening the list normally selects its first template, as the test before this one shows.
        // With no rows there is nothing to select, so the prompt has to survive the visit.
        d->PageControl->setCurrentWidget(d->tsForma);
        EXPECT_EQ(d->vForma->text(), TfImprimirReporte1::Indicacion);
        EXPECT_FALSE(d->bImprimir->isEnabled());
        EXPECT_FALSE(d->bPreview->isEnabled());
        // click() does nothing on a disabled button. This confirms that the dialog stays open and
        // that no file appears, even when a template name was given by the caller.
        d->bImprimir->click();
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(mensajes.empty());
}

TEST_F(ImprimirTest, ATemplateDeletedMeanwhileIsReportedAndNothingPrints) {
    conteo(Conteo, 2);
    const QString pdf = dir.file(QStringLiteral("borrada.pdf"));
    auto d = dialogo(formas(), QStringLiteral("Inventario"), pdf);
    ASSERT_EQ(d->formaElegida(), QStringLiteral("Inventario"));
    // Deleted through another connection after the dialog has loaded its list. The name is still
    // on screen, so the dialog can find out only by going back to the database when a button is
    // pressed.
    config->exec(QStringLiteral("delete from rb_item where name = 'Inventario'"));

    // Both buttons must notice the loss for themselves. The message list is emptied for each, so
    // exactly one notice per click is required, and the dialog must remain open so that another
    // template can be chosen.
    for (QPushButton* b : {d->bImprimir, d->bPreview}) {
        mensajes.clear();
        b->click();
        ASSERT_EQ(mensajes.size(), 1u);
        EXPECT_EQ(mensajes[0].texto,
                  QStringLiteral("La forma seleccionada fue eliminada, seleccione una diferente"));
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
        // The click has returned and no window is left on top, so the preview was not opened over
        // a template that is gone.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(d->isVisible());
        EXPECT_NE(d->result(), QDialog::Accepted);
    }
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(ImprimirTest, ThePrintHoldsHeaderEveryLineAndTotalsOnTheTemplatesPages) {
    // 44 lines fit a page of "Inventario": 60 take two
    const std::vector<Linea> lineas = conteo(Conteo, 60);
    conteo(OtroConteo, 5);
    const QString pdf = dir.file(QStringLiteral("conteo.pdf"));
    auto d = dialogo(formas(), QStringLiteral("Inventario"), pdf, QStringLiteral("Conteo IF-4711"));
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.empty());
    // its template holds code that is not run: asked once before printing
    ASSERT_EQ(preguntas.size(), 1u);
    EXPECT_EQ(preguntas[0].texto, PreguntaOmitidos({QStringLiteral(
                                      "el código de la plantilla (raCodeModule1 (TraCodeModule)) no se ejecuta")}));

    const QString t = textoPdf(pdf);
    for (const char* s :
         {"Inventario Físico", "Folio: IF-4711", "Fecha: 05/03/2025", "Almacén: Almacén general",
          "Descripción: Conteo de prueba 4711", "Página 1 de 2", "Página 2 de 2"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
    // The expected total is added up from the printed quantities. Multiples of 1.25 have no more
    // than two decimals, so nothing is lost, and 60 lines of at most 7.50 stay under 450.00, free
    // of a thousands separator.
    double total = 0;
    for (const Linea& l : lineas) {
        // The line is found by its key and then has to hold the article's name and end with its
        // quantity, so a value printed in a neighbouring row is caught.
        const QString linea = lineaCon(t, l.clave);
        EXPECT_TRUE(linea.contains(l.nombre) && linea.endsWith(l.cantidad))
            << l.clave.toStdString() << ": " << linea.toStdString();
        total += l.cantidad.toDouble();
    }
    // Counting the keys excludes lines printed twice and lines of the other count, which would
    // raise the number to 65. The loop above finds only those that are missing.
    EXPECT_EQ(t.count(QRegularExpression(QStringLiteral("C\\d+X"))), 60);
    EXPECT_TRUE(t.contains(QStringLiteral("Total de líneas: 60"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Total de unidades: %1").arg(total, 0, 'f', 2))) << t.toStdString();

    const InfoPdf info = infoPdf(pdf);
    EXPECT_EQ(info.paginas, 2);
    EXPECT_NEAR(info.puntos.width(), 612, 1); // letter, portrait
    EXPECT_NEAR(info.puntos.height(), 792, 1);
    EXPECT_EQ(info.titulo, QStringLiteral("Conteo IF-4711"));
}

TEST_F(ImprimirTest, ARowTheCallerHasNotCommittedIsOnThePage) {
    conteo(Conteo, 3);
    // Starts the caller's transaction and leaves the new row uncommitted in it. Other transactions
    // cannot see that row, so it reaches the page only if the report reads through this same
    // transaction.
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    q.setSql(QStringLiteral(
        "insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, almacen_id, "
        "articulo_clave, cantidad) values (-1, :id, 10001, 161, 'PENDIENTE1', 7)"));
    q.setParam(QStringLiteral("id"), Conteo);
    q.exec();

    const QString pdf = dir.file(QStringLiteral("pendiente.pdf"));
    auto d = dialogo(formas(), QStringLiteral("Inventario"), pdf);
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    const QString t = textoPdf(pdf);
    EXPECT_TRUE(lineaCon(t, QStringLiteral("PENDIENTE1")).endsWith(QStringLiteral("7.00")))
        << t.toStdString();
    // Three committed lines and the pending one. The total is counted by the report, so it shows
    // that the pending row took part in the data and not just in the drawing.
    EXPECT_TRUE(t.contains(QStringLiteral("Total de líneas: 4"))) << t.toStdString();

    // the dialog neither committed nor rolled back the caller's work
    const QString pendientes =
        QStringLiteral("select count(*) from kvo_inventario_fisico_det where articulo_clave = 'PENDIENTE1'");
    // The transaction must still be open after printing. The outside connection sees no row before
    // the commit and one after it, so the caller's commit is what stored it.
    EXPECT_TRUE(c.fbUpdateTrans.active());
    EXPECT_EQ(empresa->entero(pendientes), 0);
    c.TCommit();
    EXPECT_EQ(empresa->entero(pendientes), 1);
}

TEST_F(ImprimirTest, PrintingFromThePreviewClosesBothWithOk) {
    conteo(Conteo, 60);
    const QString pdf = dir.file(QStringLiteral("vista.pdf"));
    auto d = dialogo(formas(), QStringLiteral("Inventario"), pdf, QStringLiteral("Conteo IF-4711"));

    bool vista = false;
    bool maximizada = false;
    // The click on the preview button below does not return until the preview closes, so the
    // checks are made by a timer that fires inside the preview's own event loop. The other tests
    // with a "sondeo" work the same way.
    QTimer sondeo;
    sondeo.setInterval(20);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget());
        // Until the preview is the active modal window the timer just tries again. The flag and
        // the stop keep the body from starting a second time, since espera runs the event loop,
        // and with it the timers, in the middle of it.
        if (!p || vista) return;
        vista = true;
        sondeo.stop();
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Vista previa"));
        EXPECT_EQ(p->Visor->paginas(), 2);
        EXPECT_EQ(p->vPagina->text(), QStringLiteral("1"));
        EXPECT_EQ(p->Estado->currentMessage(), QStringLiteral("Página 1 de 2"));
        EXPECT_TRUE(p->bPaginaCompleta->isChecked());
        EXPECT_FALSE(p->bCancelar->isEnabled());
        // the ERP's count template holds code that is not run: the notice bar says so
        EXPECT_TRUE(p->AvisoOmitidos->isVisible());
        EXPECT_TRUE(p->AvisoOmitidos->text().contains(QStringLiteral("raCodeModule1"))) << p->AvisoOmitidos->text().toStdString();
        // maximised shortly after it first becomes active
        p->activateWindow();
        // The window is maximised by a later event and not during opening, so the loop has to run
        // until then. The result is kept and checked outside, after the preview has closed.
        maximizada = espera([p] { return p->isMaximized(); }, 3000);
        // Prints from inside the preview. Success closes the preview, which lets the blocked click
        // below return, and the dialog behind it then closes with the same answer.
        p->bImprimir->click();
    });
    sondeo.start();
    d->bPreview->click(); // modal: returns once the preview is closed
    sondeo.stop();

    // Without this check, a preview that did not open would skip every expectation in the timer's
    // body and the test would pass without having tested anything.
    ASSERT_TRUE(vista);
    EXPECT_TRUE(maximizada);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(mensajes.empty());
    EXPECT_EQ(infoPdf(pdf).paginas, 2);
    EXPECT_TRUE(textoPdf(pdf).contains(QStringLiteral("Total de líneas: 60")));
    EXPECT_EQ(recordada(), QStringLiteral("Inventario"));
}

TEST_F(ImprimirTest, ATemplateStoredInTheBinaryFormPrintsTheSamePages) {
    conteo(Conteo, 50);
    // The stored text template is parsed and written again in the binary form, under another name
    // in the same folder. Both rows describe one report, so any difference on paper comes from the
    // way the stream is read.
    config->exec(
        QStringLiteral("insert into rb_item (item_id, folder_id, name, template) "
                       "values (-1, :f, 'Inventario binario', :t)"),
        {{"f", formas()},
         {"t", rpt::escribeBinario(rpt::leeTexto(plantillaGuardada(QStringLiteral("Inventario"))))}});
    QStringList textos;
    // Printed one after the other, so the texts differ in the time stamp at least; that is cut out
    // before they are compared. Of the 50 lines, 44 go on the first page and 6 on the second.
    for (const QString& forma : {QStringLiteral("Inventario"), QStringLiteral("Inventario binario")}) {
        const QString pdf = dir.file(forma + QStringLiteral(".pdf"));
        auto d = dialogo(formas(), forma, pdf);
        ASSERT_EQ(d->formaElegida(), forma);
        d->bImprimir->click();
        ASSERT_EQ(d->result(), QDialog::Accepted) << forma.toStdString();
        EXPECT_EQ(infoPdf(pdf).paginas, 2) << forma.toStdString();
        // the moment of printing aside
        textos << textoPdf(pdf).remove(
            QRegularExpression(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")));
    }
    EXPECT_TRUE(textos[0].contains(QStringLiteral("Total de líneas: 50")));
    EXPECT_EQ(textos[0], textos[1]);
}

TEST_F(ImprimirTest, TheCallersFunctionFindsTheFolderAndAnswersWhetherItPrinted) {
    conteo(Conteo, 2);
    const QString pdf = dir.file(QStringLiteral("funcion.pdf"));
    // Cancelling comes first, while the PDF does not exist yet. In the other order the file left
    // by the successful print would hide whether the cancelled run had written one.
    for (const bool imprime : {false, true}) {
        SCOPED_TRACE(imprime);
        bool visto = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        // ImprimeDocumento builds and runs the dialog itself, so the test reaches it only as the
        // active modal window. The fields are checked there to see that each argument arrived in
        // its place and that the path became a folder id.
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            auto* d = qobject_cast<TfImprimirReporte1*>(QApplication::activeModalWidget());
            if (!d || visto) return;
            visto = true;
            sondeo.stop();
            EXPECT_EQ(d->FolderID, formas());
            EXPECT_EQ(d->ID, Conteo);
            EXPECT_EQ(d->Sistema, Sistema);
            EXPECT_EQ(d->Ventana, Ventana);
            EXPECT_EQ(d->Documento, QStringLiteral("Conteo IF-4711"));
            EXPECT_EQ(d->formaElegida(), QStringLiteral("Solo faltante"));
            // The function has no argument for an output file, so it is set on the open dialog. It
            // has to be done before the click, which prints at once.
            d->ArchivoSalida = pdf;
            (imprime ? d->bImprimir : d->bCancelar)->click();
        });
        sondeo.start();
        EXPECT_EQ(ImprimeDocumento(c, *registro, Usuario, Sistema, Ventana, QStringLiteral("Conteo IF-4711"),
                                   CarpetaOstrevia, Conteo, QStringLiteral("Solo faltante")),
                  imprime);
        sondeo.stop();
        EXPECT_TRUE(visto);
        EXPECT_EQ(QFile::exists(pdf), imprime);
    }
}

TEST_F(ImprimirTest, FailuresShowTheirTextAndTheDialogStaysUsable) {
    conteo(Conteo, 2);
    // the caller's uncommitted work, which a failure must not roll back
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    q.setSql(QStringLiteral("insert into kvo_temporal (id, cantidad) values (99, 1)"));
    q.exec();

    // A well-formed template whose query names a table that does not exist. It gets past the
    // loading of the report and fails only when the server is asked for the data.
    const QString malo =
        reporte(QStringLiteral("plX"),
                banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                      campo(QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("plX"), 0, 0)),
                vista(QStringLiteral("plX"), {QStringLiteral("SELECT A FROM NO_EXISTE_TABLA")}));
    const qint64 carpeta = carpetaPropia(QStringLiteral("Mala"), malo.toUtf8());
    // Puts a copy of a good template beside the bad one, so both kinds of failure and the final
    // success can be tried in one and the same dialog.
    config->exec(QStringLiteral(
                     "insert into rb_item (item_id, folder_id, name, template) "
                     "select -1, cast(:f as integer), name, template from rb_item where name = 'Inventario'"),
                 {{"f", carpeta}});

    const QString pdf = dir.file(QStringLiteral("bien.pdf"));
    // The output file lies in a folder that does not exist, so a report whose data is fine still
    // fails when the printer is started.
    auto d = dialogo(carpeta, QStringLiteral("Mala"), dir.file(QStringLiteral("no/hay/carpeta.pdf")));
    struct Caso {
        const char* nombre;
        QString forma;
        QString contiene;
    };
    // The two cases fail at different stages: the first before any page exists, the second when
    // the pages go to the printer. The text expected in each message tells them apart.
    for (const Caso& caso : {Caso{"query", QStringLiteral("Mala"), QStringLiteral("NO_EXISTE_TABLA")},
                             Caso{"printer", QStringLiteral("Inventario"), QStringLiteral("impresión")}}) {
        SCOPED_TRACE(caso.nombre);
        d->PageControl->setCurrentWidget(d->tsForma);
        // locate searches the template table by name and gives its row, which is then selected in
        // the list. The assertion that follows makes sure that the row and the list position
        // agree.
        const int fila = d->mForma.locate(0, caso.forma);
        d->lvFormas->setCurrentIndex(d->lvFormas->model()->index(fila, 0));
        ASSERT_EQ(d->formaElegida(), caso.forma);
        for (QPushButton* b : {d->bImprimir, d->bPreview}) {
            if (caso.forma == QStringLiteral("Inventario") && b == d->bPreview) continue; // the preview draws
            mensajes.clear();
            b->click();
            ASSERT_EQ(mensajes.size(), 1u);
            EXPECT_TRUE(mensajes[0].texto.contains(caso.contiene)) << mensajes[0].texto.toStdString();
            EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
            // The mask keeps the bits that say which icon is shown and drops those for the
            // buttons, so the check does not depend on what buttons the message has.
            EXPECT_EQ(mensajes[0].flags & 0xF0, mb::IconError);
            EXPECT_TRUE(d->isVisible());
            EXPECT_NE(d->result(), QDialog::Accepted);
        }
    }
    // Neither failure may end the transaction. The commit at the end of the test then stores the
    // row, which shows that the work was still there and not merely that some transaction was
    // open.
    EXPECT_TRUE(c.fbUpdateTrans.active());

    // the same dialog prints once the printer works
    d->ArchivoSalida = pdf;
    mensajes.clear();
    d->bImprimir->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.empty());
    EXPECT_TRUE(QFile::exists(pdf));

    c.TCommit();
    EXPECT_EQ(empresa->entero(QStringLiteral("select count(*) from kvo_temporal where id = 99")), 1);
}

// The CUPS PDF queue of the test run (scripts/cups): the job arrives by its name, without a
// dialog, and cups-pdf writes it to the PDF folder of the job's user.
TEST_F(ImprimirTest, ACupsQueueReceivesTheJobByName) {
    // The queue exists only when the test run has started its CUPS server. The test is then
    // skipped and not failed, so the rest can run on a machine without it.
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF")))
        GTEST_SKIP() << "no CUPS PDF queue in this run (see the output of the cups_start test)";
    conteo(Conteo, 5);
    // The random number makes the title unique, so a job left by an earlier run or sent by a test
    // running at the same time is not taken for this one.
    const QString marca =
        QStringLiteral("Conteo KVO%1").arg(QRandomGenerator::global()->generate() % 1000000000);
    // No output file is given, so the report goes to the printer chosen in the dialog, under the
    // title in marca.
    auto d = dialogo(formas(), QStringLiteral("Inventario"), QString(), marca);
    ASSERT_EQ(d->vPrinters->currentText(), QStringLiteral("KVO_PDF"));
    EXPECT_EQ(d->lbEstado->text(), QStringLiteral("Inactiva"));
    EXPECT_EQ(d->lbUbicacion->text(), QStringLiteral("Servidor de pruebas"));
    EXPECT_EQ(d->lbComentario->text(), QStringLiteral("Impresora PDF de pruebas"));
    EXPECT_FALSE(d->lbTipo->text().isEmpty());
    EXPECT_EQ(d->impresora().printerName(), QStringLiteral("KVO_PDF"));
    // choosing another printer shows its details and makes it the one printed on
    d->vPrinters->setCurrentIndex(d->vPrinters->findText(QStringLiteral("KVO_PDF_B")));
    EXPECT_EQ(d->lbUbicacion->text(), QStringLiteral("Otra sala"));
    EXPECT_EQ(d->lbComentario->text(), QStringLiteral("Segunda impresora de pruebas"));
    EXPECT_EQ(d->impresora().printerName(), QStringLiteral("KVO_PDF_B"));
    d->vPrinters->setCurrentIndex(d->vPrinters->findText(QStringLiteral("KVO_PDF")));
    EXPECT_EQ(d->lbUbicacion->text(), QStringLiteral("Servidor de pruebas"));
    // "&Propiedades": the page setup of that printer, modally
    bool propiedades = false;
    QTimer::singleShot(50, d.get(), [&] {
        auto* hoja = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
        propiedades = hoja && hoja->printer() == &d->impresora();
        if (hoja) hoja->reject();
    });
    d->bPropiedades->click();
    EXPECT_TRUE(propiedades);

    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.empty());

    // what the queue received: the job's attributes hold its name, its document is the report
    const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("spool")));
    QString recibido;
    // Waits for the document and not only for the control file, since the two are separate files
    // in the spool. The document's name is worked out from the control file's as in
    // documentoEnCola.
    espera(
        [&] {
            for (const QString& c : spool.entryList({QStringLiteral("c*")}, QDir::Files)) {
                QFile f(spool.filePath(c));
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains(marca.toUtf8()))
                    recibido = spool.filePath(QStringLiteral("d%1-001").arg(c.mid(1)));
            }
            return !recibido.isEmpty() && QFile::exists(recibido);
        },
        10000);
    ASSERT_FALSE(recibido.isEmpty()) << "no job named " << marca.toStdString() << " in "
                                     << spool.path().toStdString();
    const QString t = textoPdf(recibido);
    for (const char* s : {"Inventario Físico", "Folio: IF-4711", "Total de líneas: 5"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
    EXPECT_EQ(t.count(QRegularExpression(QStringLiteral("C\\d+X"))), 5);

    // and printed it: the test server's backend names its file after the job's title (blanks made
    // "_"), inside the build tree, and keeps the title and the paper; the text does not survive the
    // conversion, so it is read from the job above
    const QDir salida(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("pdf")));
    // Blanks become "_" in the names of the written files: "Conteo KVO5" gives files that start
    // with "Conteo_KVO5". The rest of the name is left to the pattern.
    const QString prefijo = QString(marca).replace(QLatin1Char(' '), QLatin1Char('_'));
    QString archivo;
    espera(
        [&] {
            const QStringList f = salida.entryList({prefijo + QStringLiteral("*.pdf")}, QDir::Files);
            if (!f.isEmpty()) archivo = salida.filePath(f.first());
            // The file shows up before it has been written to the end. Asking pdfinfo whether it
            // can be read keeps infoPdf below from failing on half a file.
            return !archivo.isEmpty() && terminado(archivo);
        },
        30000);
    ASSERT_FALSE(archivo.isEmpty()) << "no " << prefijo.toStdString() << "*.pdf in "
                                    << salida.path().toStdString();
    const InfoPdf impreso = infoPdf(archivo);
    EXPECT_TRUE(impreso.titulo.contains(marca)) << impreso.titulo.toStdString();
    EXPECT_EQ(impreso.paginas, 1);
    EXPECT_NEAR(impreso.puntos.width(), 612, 1);
    EXPECT_NEAR(impreso.puntos.height(), 792, 1);
    // Only this test's file is removed, after the checks have read it, so the folder does not grow
    // from run to run.
    QFile::remove(archivo);
}

// A queue that refuses the job: the user is told in CUPS's words, the dialog stays open
// and the caller is not told that it printed.
TEST_F(ImprimirTest, AQueueRefusingTheJobIsAFailure) {
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF_RECHAZA")))
        GTEST_SKIP() << "no CUPS PDF queue in this run (see the output of the cups_start test)";
    conteo(Conteo, 5);
    auto d = dialogo(formas(), QStringLiteral("Inventario"), QString(), QStringLiteral("Rechazado"));
    // The choice is made in the combo box, as a user would, and the assertion makes sure that it
    // reached the printer object. Otherwise the job could go to a queue that accepts it.
    d->vPrinters->setCurrentIndex(d->vPrinters->findText(QStringLiteral("KVO_PDF_RECHAZA")));
    ASSERT_EQ(d->impresora().printerName(), QStringLiteral("KVO_PDF_RECHAZA"));
    d->bImprimir->click();
    // The pages are drawn without trouble here and the refusal comes from the server. The dialog
    // therefore has to take its answer from the queue's reply and not from the drawing.
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_TRUE(mensajes[0].texto.startsWith(QString::fromUtf8("La impresora no aceptó el trabajo: ")))
        << mensajes[0].texto.toStdString();
    // CUPS's own words name the queue
    EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("KVO_PDF_RECHAZA"))) << mensajes[0].texto.toStdString();
}

// Cancelling in the preview while the pages go out leaves no job on the queue, not even the pages
// drawn before the cancel.
TEST_F(ImprimirTest, ACancelledPrintSendsNoJob) {
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF")))
        GTEST_SKIP() << "no CUPS PDF queue in this run (see the output of the cups_start test)";
    // Sixty lines give two pages. The cancel comes at the second one, so there is already a
    // finished page that must not go out.
    conteo(Conteo, 60);
    const QString marca =
        QStringLiteral("Cancelado KVO%1").arg(QRandomGenerator::global()->generate() % 1000000000);
    auto d = dialogo(formas(), QStringLiteral("Inventario"), QString(), marca);
    ASSERT_EQ(d->vPrinters->currentText(), QStringLiteral("KVO_PDF"));

    bool cancelado = false;
    QTimer sondeo;
    sondeo.setInterval(20);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget());
        if (!p || cancelado) return;
        cancelado = true;
        sondeo.stop();
        // cancel once the second page is being sent
        QTimer espia;
        // Imprime runs synchronously a few lines below, so the cancel has to come from within it.
        // A timer with no interval fires whenever printing lets the event loop run, and it watches
        // the status text for the second page. The preview is given as context, so the connection
        // ends with it.
        QObject::connect(&espia, &QTimer::timeout, p, [p, &espia] {
            if (p->Estado->currentMessage().startsWith(QStringLiteral("Imprimiendo página 2"))) {
                p->bCancelar->click();
                espia.stop();
            }
        });
        espia.start(0);
        // Called directly to get its answer. It returns only after the cancel has been handled, so
        // the status text can be checked on the next line.
        EXPECT_FALSE(p->Imprime());
        EXPECT_EQ(p->Estado->currentMessage(), QStringLiteral("Impresión cancelada"));
        // A cancelled print leaves the preview open, so it is closed here. Until that happens, the
        // click that opened it does not return and the test would hang.
        p->reject();
    });
    sondeo.start();
    d->bPreview->click();
    sondeo.stop();
    ASSERT_TRUE(cancelado);

    // a job would be on the queue by now: an uncancelled one arrives well within this time
    const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("spool")));
    QElapsedTimer reloj;
    reloj.start();
    bool llego = false;
    // The absence of a job cannot be waited for, so the spool is watched for three seconds. The
    // loop ends early if a job with the mark does arrive, which is already the failure.
    while (!llego && reloj.elapsed() < 3000) {
        for (const QString& c : spool.entryList({QStringLiteral("c*")}, QDir::Files)) {
            QFile f(spool.filePath(c));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(marca.toUtf8())) llego = true;
        }
        QTest::qWait(100);
    }
    EXPECT_FALSE(llego) << "a job named " << marca.toStdString() << " reached the queue";
}

// ---- the preview on its own, over rows in memory

class PreviewTest : public ::testing::Test {
protected:
    // Builds the report with no database: the rows are put straight into the data map, under the
    // pipeline's name in capitals. The 100 lines of 6 mm need 600 mm, more than two letter pages
    // of 279.4 mm can hold, so at least three pages are there to move between.
    void SetUp() override {
        appPrueba();
        const QString t =
            reporte(QStringLiteral("plD"),
                    banda(QStringLiteral("hdr"), QStringLiteral("TppHeaderBand"), 15000,
                          etiqueta(QStringLiteral("l"), QStringLiteral("Vista de prueba"), 0, 0) +
                              variable(QStringLiteral("p"), QStringLiteral("vtPageSetDesc"), 120000, 0)) +
                        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 6000,
                              campo(QStringLiteral("c"), QStringLiteral("N"), QStringLiteral("plD"), 0, 0)),
                    vista(QStringLiteral("plD"), {QStringLiteral("SELECT N FROM T")}));
        rpt::Datos datos;
        rpt::Tabla& tabla = datos[QStringLiteral("PLD")];
        tabla.columnas = {QStringLiteral("N")};
        for (qint64 i = 1; i <= 100; ++i)
            tabla.filas.push_back({rpt::Dato(QStringLiteral("Fila %1").arg(i))});
        doc = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
        // The printer writes a PDF file, so the printing tests need no queue and their result can
        // be read back with infoPdf.
        impresora = std::make_unique<QPrinter>(QPrinter::HighResolution);
        impresora->setOutputFormat(QPrinter::PdfFormat);
        impresora->setOutputFileName(dir.file(QStringLiteral("vista.pdf")));
        p = std::make_unique<TfPreview>(doc, *impresora, QStringLiteral("Vista"));
        p->resize(800, 600);
        p->show();
        QCoreApplication::processEvents();
    }

    // Takes the number from the zoom box without its percent sign. A text that is not a number
    // gives 0, which no expected zoom matches.
    int zoomMostrado() const { return p->vZoom->text().remove(QStringLiteral(" %")).trimmed().toInt(); }

    // The preview is declared last and is therefore destroyed first, while the document and the
    // printer it was built on still exist.
    testenv::TempDir dir;
    rpt::Documento doc;
    std::unique_ptr<QPrinter> impresora;
    std::unique_ptr<TfPreview> p;
};

TEST_F(PreviewTest, ZoomButtonsAndTypedZoom) {
    ASSERT_GE(doc.paginas(), 3);
    const QSize vista = p->Visor->viewport()->size();
    // "Whole Page": the page fits and fills one of the two sides
    EXPECT_TRUE(p->bPaginaCompleta->isChecked());
    // The page must fit on both sides. The 30 pixels allowed leave room for a margin around it,
    // while still requiring that the zoom is nearly the largest that fits.
    QSize hoja = p->Visor->tamanoPagina();
    EXPECT_LE(hoja.width(), vista.width());
    EXPECT_LE(hoja.height(), vista.height());
    EXPECT_GE(hoja.height(), vista.height() - 30);
    EXPECT_EQ(zoomMostrado(), p->Visor->porcentaje());
    const int completa = p->Visor->porcentaje();

    // "100 %": the page's real size on this screen
    p->bCien->click();
    EXPECT_EQ(zoomMostrado(), 100);
    // At 100 % a letter page is 215.9 mm / 25.4 = 8.5 inches wide, which makes 816 pixels on a 96
    // dpi screen. The screen's own resolution is used, so the test does not depend on it.
    EXPECT_NEAR(p->Visor->tamanoPagina().width(), 215.9 / 25.4 * p->Visor->logicalDpiX(), 1);

    // "Page Width": the width fills the view, the height scrolls
    p->bAnchoPagina->click();
    QCoreApplication::processEvents(); // the scroll bar takes its place
    hoja = p->Visor->tamanoPagina();
    EXPECT_LE(hoja.width(), p->Visor->viewport()->width());
    EXPECT_GE(hoja.width(), p->Visor->viewport()->width() - 30);
    // The window is wider than it is tall and the page is the opposite, so fitting the width needs
    // a larger zoom than fitting the whole page, and the height then goes beyond the view.
    EXPECT_GT(p->Visor->porcentaje(), completa);
    EXPECT_GT(p->Visor->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(zoomMostrado(), p->Visor->porcentaje());

    // typed: the zoom used, the three buttons released; 100 when nothing is typed
    struct Caso {
        const char* tecleado;
        int usado;
    };
    // Three inputs, three rules: 250 is in range and used as typed, 5 is raised to the smallest
    // zoom, and an empty box means 100. The box has to show the value used and not the one typed.
    for (const Caso& caso : {Caso{"250", 250}, Caso{"5", VisorReporte::ZoomMinimo}, Caso{"", 100}}) {
        p->vZoom->selectAll();
        p->vZoom->del();
        prueba::escribe(p->vZoom, QString::fromLatin1(caso.tecleado));
        prueba::tecla(p->vZoom, Qt::Key_Return);
        EXPECT_EQ(p->Visor->porcentaje(), caso.usado) << caso.tecleado;
        EXPECT_EQ(zoomMostrado(), caso.usado) << caso.tecleado;
        // A typed zoom belongs to none of the three presets. The group must be left with no button
        // pressed, or it would claim a mode that is not in force.
        EXPECT_EQ(p->GrupoZoom->checkedButton(), nullptr) << caso.tecleado;
        EXPECT_TRUE(p->isVisible()) << caso.tecleado; // Enter does not close the window
    }
}

TEST_F(PreviewTest, PagesFromTheButtonsAndThePageBox) {
    const int n = doc.paginas();
    ASSERT_GE(n, 3);
    // Checks the complete state for a page: the view, the page box, the status text and the four
    // buttons. The buttons that would leave the document are disabled, the first two on page 1 and
    // the last two on page n.
    const auto en = [this, n](int pagina) {
        EXPECT_EQ(p->Visor->pagina(), pagina);
        EXPECT_EQ(p->vPagina->text(), QString::number(pagina));
        EXPECT_EQ(p->Estado->currentMessage(), QStringLiteral("Página %1 de %2").arg(pagina).arg(n));
        EXPECT_EQ(p->bPrimera->isEnabled(), pagina > 1);
        EXPECT_EQ(p->bAnterior->isEnabled(), pagina > 1);
        EXPECT_EQ(p->bSiguiente->isEnabled(), pagina < n);
        EXPECT_EQ(p->bUltima->isEnabled(), pagina < n);
    };
    en(1);
    p->bSiguiente->click();
    en(2);
    p->bUltima->click();
    en(n);
    p->bAnterior->click();
    en(n - 1);
    p->bPrimera->click();
    en(1);
    // A number beyond the end goes to the last page and 0 goes to the first, so the box afterwards
    // shows the page reached and not the text typed.
    for (const auto& [tecleado, pagina] : {std::pair{"2", 2}, std::pair{"99999", n}, std::pair{"0", 1}}) {
        p->vPagina->selectAll();
        p->vPagina->del();
        prueba::escribe(p->vPagina, QString::fromLatin1(tecleado));
        prueba::tecla(p->vPagina, Qt::Key_Return);
        en(pagina);
    }
}

// On a preview narrower than its bar, the bar's overflow unfolds in place: the page box, out of
// sight at first, takes a click and a page number.
TEST_F(PreviewTest, UnaVistaAngostaAlcanzaLaBarra) {
    ASSERT_GE(doc.paginas(), 3);
    // This is the object name Qt itself gives the button at the end of a toolbar. The toolbar has
    // no public function that returns it, so the test looks it up by name.
    auto* extension = p->Barra->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(extension, nullptr);
    // Narrow enough to push the page box into the overflow. The layout settles only after some
    // events, hence the waiting, and the assertion on the box makes sure that the case being
    // tested has really come about.
    p->resize(380, 500);
    ASSERT_TRUE(prueba::asientaHasta([&] { return extension->isVisible(); })) << p->width();
    ASSERT_FALSE(p->vPagina->isVisible()) << "the page box should have been in the overflow";
    EXPECT_TRUE(prueba::clicEnSuLugar(extension));
    ASSERT_TRUE(prueba::asientaHasta([&] { return p->vPagina->isVisible(); }));
    ASSERT_TRUE(prueba::clicEnSuLugar(p->vPagina));
    prueba::asienta();
    EXPECT_TRUE(p->vPagina->hasFocus());
    p->vPagina->selectAll();
    // The text was selected just before, so typing replaces it and no separate deletion is needed.
    prueba::escribe(p->vPagina, QStringLiteral("2"));
    prueba::tecla(p->vPagina, Qt::Key_Return);
    EXPECT_EQ(p->Visor->pagina(), 2);
}

// A section on a paper of its own shows on that paper: each page at its own size and shape.
TEST(PreviewPapel, CadaPaginaEnSuPapel) {
    appPrueba();
    using namespace plantillas;
    // Paper and orientation are both set in the section, so its pages differ from the report's in
    // size and in shape: 210 x 148 mm, wider than tall.
    const QString seccion =
        QStringLiteral("  PrinterSetup.PaperName = 'A5'\n  PrinterSetup.Orientation = poLandscape\n") +
        banda(QStringLiteral("sDet"), QStringLiteral("TppDetailBand"), 8000,
              etiqueta(QStringLiteral("sDetL"), QStringLiteral("Anexo"), 0, 0));
    // The section stands in the detail band, between the body text and the summary. The letter
    // page is interrupted by the A5 page and then taken up again, which gives three pages: letter,
    // A5, letter.
    const QString t = reporte(
        QString(),
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 8000,
              etiqueta(QStringLiteral("detL"), QStringLiteral("Cuerpo"), 0, 0) +
                  subreporte(QStringLiteral("srAnexo"), QStringLiteral("pbSection"), 0, 0, 100000, 8000, seccion,
                             QStringLiteral(" ParentPrinterSetup = False\n"))) +
            banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 8000,
                  etiqueta(QStringLiteral("resL"), QStringLiteral("Fin"), 0, 0)));
    // No pipeline is used, so an empty data map is enough to lay the report out.
    const rpt::Documento doc = rpt::Reporte::desdeFlujo(t.toUtf8()).genera({});
    ASSERT_EQ(doc.paginas(), 3);
    testenv::TempDir dir;
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setOutputFormat(QPrinter::PdfFormat);
    impresora.setOutputFileName(dir.file(QStringLiteral("vista.pdf")));
    TfPreview p(doc, impresora, QStringLiteral("Vista"));
    p.resize(800, 600);
    p.show();
    QCoreApplication::processEvents();
    p.bCien->click();
    const double dpi = p.Visor->logicalDpiX();
    struct Caso {
        int pagina;
        double ancho, alto; // millimetres
    };
    // Page 2 is visited again after page 3, so the size is checked both when moving forward and
    // when moving back, and a size kept from the page before would be noticed. At 96 dpi the A5
    // page is 210 / 25.4 * 96, about 794 pixels wide.
    for (const Caso& c : {Caso{1, 215.9, 279.4}, Caso{2, 210, 148}, Caso{3, 215.9, 279.4}, Caso{2, 210, 148}}) {
        p.Visor->irA(c.pagina);
        QCoreApplication::processEvents();
        EXPECT_EQ(p.Visor->pagina(), c.pagina);
        EXPECT_NEAR(p.Visor->tamanoPagina().width(), c.ancho / 25.4 * dpi, 1) << c.pagina;
        EXPECT_NEAR(p.Visor->tamanoPagina().height(), c.alto / 25.4 * p.Visor->logicalDpiY(), 1) << c.pagina;
    }
    // "Whole Page" fits each paper in the view
    p.bPaginaCompleta->click();
    for (int pagina : {1, 2}) {
        p.Visor->irA(pagina);
        QCoreApplication::processEvents();
        const QSize hoja = p.Visor->tamanoPagina();
        const QSize vista = p.Visor->viewport()->size();
        EXPECT_LE(hoja.width(), vista.width()) << pagina;
        EXPECT_LE(hoja.height(), vista.height()) << pagina;
        // The portrait and the landscape page touch different sides of the view, so it is enough
        // that one of the two is filled to within 30 pixels. That both fit was checked just above.
        EXPECT_TRUE(hoja.width() >= vista.width() - 30 || hoja.height() >= vista.height() - 30) << pagina;
        EXPECT_EQ(hoja.width() > hoja.height(), pagina == 2) << pagina;
    }
}

TEST_F(PreviewTest, CancelStopsThePrintInProgress) {
    EXPECT_FALSE(p->bCancelar->isEnabled());
    bool visto = false;
    // Queued before Imprime is called and run when printing first lets the event loop go on. The
    // checks therefore see the window in the middle of the job, on page 1.
    QTimer::singleShot(0, p.get(), [&] {
        visto = true;
        EXPECT_TRUE(p->ocupado());
        EXPECT_TRUE(p->bCancelar->isEnabled());
        EXPECT_FALSE(p->vZoom->isEnabled());
        EXPECT_FALSE(p->vPagina->isEnabled());
        // The view, the bar and the status line show the wait cursor, while the cancel button
        // keeps the arrow, as it is the control that still answers.
        EXPECT_EQ(p->Visor->viewport()->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(p->Barra->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(p->Estado->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(p->bCancelar->cursor().shape(), Qt::ArrowCursor);
        EXPECT_TRUE(p->Estado->currentMessage().startsWith(QStringLiteral("Imprimiendo página 1 de")));
        p->bCancelar->click();
    });
    EXPECT_FALSE(p->Imprime());
    EXPECT_TRUE(visto);
    EXPECT_NE(p->result(), QDialog::Accepted);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->Estado->currentMessage(), QStringLiteral("Impresión cancelada"));
    EXPECT_FALSE(p->ocupado());
    EXPECT_FALSE(p->bCancelar->isEnabled());
    EXPECT_TRUE(p->vZoom->isEnabled());
    EXPECT_TRUE(p->vPagina->isEnabled());
    // The cursor must be given up and not set to an arrow. The attribute tells the difference:
    // while it is on, the view has a cursor of its own and does not follow its parent's.
    EXPECT_FALSE(p->Visor->viewport()->testAttribute(Qt::WA_SetCursor));

    // uncancelled, the job goes through and the window closes with OK
    EXPECT_TRUE(p->Imprime());
    EXPECT_EQ(p->result(), QDialog::Accepted);
    EXPECT_EQ(infoPdf(dir.file(QStringLiteral("vista.pdf"))).paginas, doc.paginas());
}

} // namespace

namespace {

// Pictures of the dialog and the preview for the documentation, written to the folder named by
// KVO_CAPTURAS (skipped without it).
TEST_F(ImprimirTest, Capturas) {
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    if (carpeta.isEmpty()) GTEST_SKIP() << "KVO_CAPTURAS names no folder";
    QDir().mkpath(carpeta);
    // Grabs the widget as it is painted at that moment, so the caller has to let layout and
    // painting settle first. The assertions leave this lambda only, and the test goes on with the
    // next picture.
    const auto guarda = [&carpeta](QWidget* w, const char* nombre) {
        const QPixmap p = w->grab();
        ASSERT_FALSE(p.isNull());
        ASSERT_TRUE(p.save(QDir(carpeta).filePath(QString::fromLatin1(nombre)))) << nombre;
    };
    conteo(Conteo, 60);

    // Opened before any template has been chosen or printed in this test, so that the picture
    // shows the prompt. It is closed before the next dialog is opened.
    auto vacio = dialogo(formas());
    guarda(vacio.get(), "imprimir-sin-forma.png");
    vacio->close();

    auto d = dialogo(formas(), QStringLiteral("Inventario"), dir.file(QStringLiteral("c.pdf")));
    guarda(d.get(), "imprimir-impresora.png");
    d->PageControl->setCurrentWidget(d->tsForma);
    guarda(d.get(), "imprimir-forma.png");
    d->PageControl->setCurrentWidget(d->tsImpresora);

    bool vista = false;
    QTimer sondeo;
    sondeo.setInterval(20);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget());
        if (!p || vista) return;
        vista = true;
        sondeo.stop();
        p->activateWindow();
        // Waits for the window to be maximised and then a further 200 ms, with a condition that is
        // always false, so that the page is drawn again at its final size before it is grabbed.
        espera([p] { return p->isMaximized(); }, 3000);
        espera([] { return false; }, 200);
        guarda(p, "preview-whole-page.png");
        p->bCien->click();
        espera([] { return false; }, 200);
        guarda(p, "preview-100.png");
        p->bSiguiente->click();
        p->bAnchoPagina->click();
        espera([] { return false; }, 200);
        guarda(p, "preview-page-width-2.png");
        // Leaves without printing, which is why the dialog behind must not report success at the
        // end.
        p->reject();
    });
    sondeo.start();
    d->bPreview->click();
    sondeo.stop();
    EXPECT_TRUE(vista);
    EXPECT_NE(d->result(), QDialog::Accepted);
}


// A template with parts that do not print: "Imprimir" asks first, "No" prints nothing and
// leaves the dialog open; "Sí" prints. The preview names them in its notice bar.
TEST_F(ImprimirTest, ATemplateWithSkippedPartsAsksBeforePrintingAndThePreviewNamesThem) {
    conteo(Conteo, 3);
    // Two parts that cannot be printed: a rich text object inside the band and a code module
    // outside it. The article keys beside them can be, so the report is still worth printing and
    // the question makes sense.
    const QString texto = reporte(
        QStringLiteral("plLin"),
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
              campo(QStringLiteral("c"), QStringLiteral("ARTICULO_CLAVE"), QStringLiteral("plLin"), 0, 0) +
                  QStringLiteral("object rtNota: TppRichText\n mmLeft = 0\n mmTop = 0\n mmWidth = 9000\n"
                                 " mmHeight = 4000\nend\n")),
        vista(QStringLiteral("plLin"), {QStringLiteral("SELECT ARTICULO_CLAVE FROM KVO_INVENTARIO_FISICO_DET"),
                                        QStringLiteral("WHERE KVO_IN_ID = :id ORDER BY KVO_IND_ID")}) +
            QStringLiteral("object raCodeModule1: TraCodeModule\nend\n"));
    const qint64 carpeta = carpetaPropia(QStringLiteral("Incompleta"), texto.toUtf8());
    const QString pdf = dir.file(QStringLiteral("incompleta.pdf"));
    auto d = dialogo(carpeta, QStringLiteral("Incompleta"), pdf);

    int respuesta = mb::IdNo;
    // Replaces the fixture's handler, which would answer "Yes". The answer is captured by
    // reference, so changing respuesta between clicks changes the reply without installing another
    // handler.
    setManejadorMensajes([&](const MensajeMostrado& m) {
        mensajes.push_back(m);
        return respuesta;
    });
    d->bImprimir->click();
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].texto,
              QStringLiteral("La forma tiene elementos que no se imprimirán: rtNota (TppRichText), el código de la "
                             "plantilla (raCodeModule1 (TraCodeModule)) no se ejecuta. ¿Desea imprimir de todos modos?"));
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Imprimir"));
    // The second button, "No", must be the default, so that pressing Enter without reading does
    // not print an incomplete document. Masking leaves out the icon bits.
    EXPECT_EQ(mensajes[0].flags & (mb::YesNo | mb::DefButton2), mb::YesNo | mb::DefButton2);
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(QFile::exists(pdf));

    respuesta = mb::IdYes;
    mensajes.clear();
    d->bImprimir->click();
    EXPECT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(textoPdf(pdf).count(QRegularExpression(QStringLiteral("C\\d+X"))), 3);

    // the preview: the same list in its notice bar
    auto v = dialogo(carpeta, QStringLiteral("Incompleta"), pdf);
    mensajes.clear();
    bool vista = false;
    QTimer sondeo;
    sondeo.setInterval(20);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget());
        if (!p || vista) return;
        vista = true;
        sondeo.stop();
        EXPECT_TRUE(p->AvisoOmitidos->isVisible());
        EXPECT_TRUE(p->AvisoOmitidos->text().contains(QStringLiteral("rtNota (TppRichText)")))
            << p->AvisoOmitidos->text().toStdString();
        EXPECT_TRUE(p->AvisoOmitidos->text().contains(QStringLiteral("TraCodeModule")));
        p->reject();
    });
    sondeo.start();
    v->bPreview->click();
    sondeo.stop();
    EXPECT_TRUE(vista);
    // the question is the dialog's own; the preview asks nothing
    EXPECT_TRUE(mensajes.empty());
}

// Each part of a template that cannot be honoured is named in the question under "Imprimir" ("No"
// prints nothing) and in the preview's notice bar; an unknown total prints nothing.
TEST_F(ImprimirTest, CadaParteQueNoSeAtiendeSeNombraAlPreguntarYEnLaVista) {
    conteo(Conteo, 3);
    const QString lineas = vista(QStringLiteral("plLin"), {QStringLiteral("SELECT ARTICULO_CLAVE, CANTIDAD FROM KVO_INVENTARIO_FISICO_DET"),
                                                          QStringLiteral("WHERE KVO_IN_ID = :id ORDER BY KVO_IND_ID")});
    const QString clave = campo(QStringLiteral("c"), QStringLiteral("ARTICULO_CLAVE"), QStringLiteral("plLin"), 0, 0);
    // Each case starts from the same printable detail line and adds one faulty part to it, so what
    // is reported can be blamed on that part alone.
    const auto detalle = [&](const QString& mas) {
        return banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000, clave + mas);
    };
    const QString resumen = QStringLiteral("TppSummaryBand");
    // One defect per case: the bands and views that make up the template, and the words that must
    // name the defect both in the question and in the notice bar.
    struct Caso {
        const char* nombre;
        QString cuerpo, vistas;
        QString nombrado; // in the question and the notice bar
    } casos[] = {
        {"total desconocido",
         detalle({}) + banda(QStringLiteral("res"), resumen, 5000,
                             calculo(QStringLiteral("calcRaro"), QStringLiteral("CANTIDAD"), QStringLiteral("plLin"), 0, 0,
                                     QStringLiteral(" DBCalcType = dcVariance\n"))),
         lineas, QStringLiteral("calcRaro (TppDBCalc): el cálculo dcVariance no se atiende")},
        {"variable de sistema desconocida",
         detalle(variable(QStringLiteral("varDoc"), QStringLiteral("vtDocumentName"), 80000, 0)), lineas,
         QStringLiteral("varDoc (TppSystemVariable): la variable vtDocumentName no se atiende")},
        {"campo que falta", detalle(campo(QStringLiteral("cFalta"), QStringLiteral("NO_EXISTE"), QStringLiteral("plLin"), 80000, 0)),
         lineas, QStringLiteral("cFalta: el campo NO_EXISTE no está en plLin")},
        {"corte sin resolver",
         QStringLiteral("object grp: TppGroup\n BreakName = 'noHay'\n BreakType = btCustomField\n DataPipeline = plLin\n") +
             banda(QStringLiteral("encG"), QStringLiteral("TppGroupHeaderBand"), 4000, {}) + QStringLiteral("end\n") + detalle({}),
         lineas, QStringLiteral("grp: el corte por noHay no es un campo de datos")},
        {"vista sin SQL", detalle(campo(QStringLiteral("cVacia"), QStringLiteral("X"), QStringLiteral("plVacia"), 80000, 0)),
         lineas + vista(QStringLiteral("plVacia"), {QString()}), QStringLiteral("la vista vplVacia no tiene SQL")},
    };
    int n = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const QString nombre = QStringLiteral("Caso%1").arg(++n);
        const QString texto = reporte(QStringLiteral("plLin"), k.cuerpo, k.vistas);
        // Removes rows held under id -1 before the next case inserts with -1 again, the templates
        // before the folder they belong to.
        config->exec(QStringLiteral("delete from rb_item where item_id = -1"));
        config->exec(QStringLiteral("delete from rb_folder where folder_id = -1"));
        const qint64 carpeta = carpetaPropia(nombre, texto.toUtf8());
        const QString pdf = dir.file(nombre + QStringLiteral(".pdf"));
        auto d = dialogo(carpeta, nombre, pdf);
        // Each case starts by refusing. The click must then ask exactly once, print nothing and
        // leave the dialog open, which the preview part below goes on to use.
        int respuesta = mb::IdNo;
        mensajes.clear();
        setManejadorMensajes([&](const MensajeMostrado& m) {
            mensajes.push_back(m);
            return respuesta;
        });
        d->bImprimir->click();
        ASSERT_EQ(mensajes.size(), 1u);
        EXPECT_TRUE(mensajes[0].texto.startsWith(QStringLiteral("La forma tiene elementos que no se imprimirán: ")));
        EXPECT_TRUE(mensajes[0].texto.contains(k.nombrado)) << mensajes[0].texto.toStdString();
        EXPECT_FALSE(QFile::exists(pdf));
        EXPECT_TRUE(d->isVisible());
        // the notice bar of the preview
        QString barra;
        QTimer sondeo;
        sondeo.setInterval(20);
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget());
            if (!p) return;
            sondeo.stop();
            // The text is taken out before the preview closes, because the window no longer exists
            // when it is compared. The word for a hidden bar makes that failure different from a
            // preview that did not open, which leaves the text empty.
            barra = p->AvisoOmitidos->isVisible() ? p->AvisoOmitidos->text() : QStringLiteral("(hidden)");
            p->reject();
        });
        sondeo.start();
        d->bPreview->click();
        sondeo.stop();
        EXPECT_TRUE(barra.contains(k.nombrado)) << barra.toStdString();
        // Only this case goes on to print. The template prints nothing but article keys beside the
        // total, and those have no decimals, so any number like "7.5" in the text would be a
        // figure invented for the unknown calculation.
        if (QByteArray(k.nombre) == "total desconocido") {
            // "Sí" prints the rest, and no figure in the total's place
            respuesta = mb::IdYes;
            d->bImprimir->click();
            ASSERT_TRUE(QFile::exists(pdf));
            const QString t = textoPdf(pdf);
            EXPECT_EQ(t.count(QRegularExpression(QStringLiteral("C\\d+X"))), 3) << t.toStdString();
            EXPECT_FALSE(t.contains(QRegularExpression(QStringLiteral("\\d+\\.\\d"))))
                << t.toStdString();
        }
    }
}

// The report's own pipeline with no data view is refused naming it, as a subreport's is; nothing prints.
TEST_F(ImprimirTest, ElPipelineDelReporteSinVistaSeRehusa) {
    conteo(Conteo, 3);
    // The report and its field name plNada, while the one view present feeds plLin. With a missing
    // field the report can still be printed in part and a question is asked; with no rows to go
    // through there is nothing to offer, so it is an error without a question.
    const QString texto = reporte(QStringLiteral("plNada"),
                                  banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                                        campo(QStringLiteral("c"), QStringLiteral("ARTICULO_CLAVE"), QStringLiteral("plNada"), 0, 0)),
                                  vista(QStringLiteral("plLin"), {QStringLiteral("SELECT ARTICULO_CLAVE FROM KVO_INVENTARIO_FISICO_DET")}));
    const qint64 carpeta = carpetaPropia(QStringLiteral("SinVista"), texto.toUtf8());
    const QString pdf = dir.file(QStringLiteral("sinvista.pdf"));
    auto d = dialogo(carpeta, QStringLiteral("SinVista"), pdf);
    d->bImprimir->click();
    EXPECT_TRUE(preguntas.empty());
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].texto, QStringLiteral("El reporte ppReport1 usa el pipeline plNada, que no tiene vista de datos"));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_NE(d->result(), QDialog::Accepted);
}

// The template's copies reach the queue as one job of that many copies.
TEST_F(ImprimirTest, TheTemplatesCopiesReachTheQueueAsOneJob) {
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF")))
        GTEST_SKIP() << "no CUPS PDF queue in this run (see the output of the cups_start test)";
    conteo(Conteo, 2);
    // The sizes are thousandths of a millimetre: letter paper of 215.9 x 279.4 mm with margins of
    // 6.35 mm. They are spelled out here only to reach the last argument, which carries the number
    // of copies.
    const QString texto =
        reporte(QStringLiteral("plLin"),
                banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                      campo(QStringLiteral("c"), QStringLiteral("ARTICULO_CLAVE"), QStringLiteral("plLin"), 0, 0)),
                vista(QStringLiteral("plLin"), {QStringLiteral("SELECT ARTICULO_CLAVE FROM KVO_INVENTARIO_FISICO_DET"),
                                                QStringLiteral("WHERE KVO_IN_ID = :id ORDER BY KVO_IND_ID")}),
                215900, 279400, 6350, QStringLiteral(" PrinterSetup.Copies = 3\n"));
    const qint64 carpeta = carpetaPropia(QStringLiteral("Tres copias"), texto.toUtf8());
    const QString marca = QStringLiteral("Copias KVO%1").arg(QRandomGenerator::global()->generate() % 1000000000);
    auto d = dialogo(carpeta, QStringLiteral("Tres copias"), QString(), marca);
    ASSERT_EQ(d->vPrinters->currentText(), QStringLiteral("KVO_PDF"));
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.empty());

    // the job's attributes: "copies" is an IPP integer (tag 0x21, name, length 4, big-endian value)
    const QByteArray atributo = QByteArray("\x21\x00\x06", 3) + "copies" + QByteArray("\x00\x04", 2);
    const QList<QByteArray> trabajos = trabajosEnCola(marca, 1).values();
    ASSERT_EQ(trabajos.size(), 1);
    const qsizetype en = trabajos[0].indexOf(atributo);
    ASSERT_GE(en, 0) << "no copies attribute";
    const QByteArray v = trabajos[0].mid(en + atributo.size(), 4);
    // Makes sure that the four value bytes are there before they are indexed, as mid returns fewer
    // when the data ends early.
    ASSERT_EQ(v.size(), 4);
    // Joins the bytes from the highest down: 00 00 00 03 gives 3. The casts keep a byte of 0x80 or
    // more from being taken as negative.
    EXPECT_EQ((quint8(v[0]) << 24) | (quint8(v[1]) << 16) | (quint8(v[2]) << 8) | quint8(v[3]), 3);
}

// A section that asks for a print job of its own, on a paper of its own, reaches the queue as
// a second job after the report's own pages, its pages on its paper; nothing is asked.
TEST_F(ImprimirTest, UnaSeccionConTrabajoPropioLlegaALaColaComoOtroTrabajo) {
    if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("KVO_PDF")))
        GTEST_SKIP() << "no CUPS PDF queue in this run (see the output of the cups_start test)";
    const qint64 carpeta = carpetaPropia(QStringLiteral("Con anexo"), plantillaConAnexo().toUtf8());
    const QString marca = QStringLiteral("Anexo KVO%1").arg(QRandomGenerator::global()->generate() % 1000000000);
    auto d = dialogo(carpeta, QStringLiteral("Con anexo"), QString(), marca);
    // the second queue: the first one's state is looked at by a test running beside this one
    d->vPrinters->setCurrentIndex(d->vPrinters->findText(QStringLiteral("KVO_PDF_B")));
    ASSERT_EQ(d->impresora().printerName(), QStringLiteral("KVO_PDF_B"));
    d->bImprimir->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(mensajes.empty());
    EXPECT_TRUE(preguntas.empty());

    // two jobs by their names, each document holding its own pages on its own paper
    const QMap<QString, QByteArray> trabajos = trabajosEnCola(marca, 2);
    ASSERT_EQ(trabajos.size(), 2) << "jobs named " << marca.toStdString();
    // The second job's title ends in " (2)", which tells the section from the report without
    // relying on job numbers. If both had the same kind of title they would share one key, and the
    // size check below would fail.
    QMap<QString, QString> documentos; // the section's and the report's
    for (auto it = trabajos.cbegin(); it != trabajos.cend(); ++it)
        documentos.insert(it.value().contains((marca + QStringLiteral(" (2)")).toUtf8()) ? QStringLiteral("anexo")
                                                                                          : QStringLiteral("cuerpo"),
                          documentoEnCola(it.key()));
    ASSERT_EQ(documentos.size(), 2);
    // A control file can be there before its document, so each document is waited for before its
    // text is read.
    for (const QString& d : documentos)
        ASSERT_TRUE(espera([&] { return QFile::exists(d); })) << d.toStdString();
    const QString cuerpo = textoPdf(documentos.value(QStringLiteral("cuerpo")));
    const QString anexo = textoPdf(documentos.value(QStringLiteral("anexo")));
    EXPECT_TRUE(cuerpo.contains(QStringLiteral("Cuerpo del documento")));
    EXPECT_FALSE(cuerpo.contains(QStringLiteral("Anexo del documento")));
    EXPECT_TRUE(anexo.contains(QStringLiteral("Anexo del documento")));
    EXPECT_TRUE(anexo.contains(QStringLiteral("Renglon del anexo")));
    EXPECT_FALSE(anexo.contains(QStringLiteral("Cuerpo del documento")));
    // letter for the report, A5 (148 x 210 mm) for the section
    const InfoPdf c = infoPdf(documentos.value(QStringLiteral("cuerpo")));
    const InfoPdf a = infoPdf(documentos.value(QStringLiteral("anexo")));
    EXPECT_NEAR(c.puntos.width(), 612, 1);
    EXPECT_NEAR(c.puntos.height(), 792, 1);
    // Millimetres to points: 148 * 72 / 25.4 is about 419.5 and 210 * 72 / 25.4 about 595.3, the
    // A5 page upright.
    EXPECT_NEAR(a.puntos.width(), 148 * 72 / 25.4, 1);
    EXPECT_NEAR(a.puntos.height(), 210 * 72 / 25.4, 1);
}

// Pictures of the preview of a linked purchase-like document (its first page, a page with the
// lines subreport going on) and of the notice bar, written to the folder named by KVO_CAPTURAS.
TEST_F(ImprimirTest, CapturasDocumentoEnlazado) {
    const QString carpetaCapturas = qEnvironmentVariable("KVO_CAPTURAS");
    if (carpetaCapturas.isEmpty()) GTEST_SKIP() << "KVO_CAPTURAS names no folder";
    QDir().mkpath(carpetaCapturas);
    compra::datos(empresa->db);
    // The folder holds the same document twice. This first template has a rich text object added,
    // which brings up the notice bar; the second, inserted below without it, shows the pages with
    // no notice.
    const qint64 carpeta = carpetaPropia(
        QStringLiteral("Órdenes"),
        compra::plantilla(QStringLiteral("object rtNota: TppRichText\n mmLeft = 0\n mmTop = 5000\n mmWidth = 9000\n"
                                         " mmHeight = 4000\nend\n"))
            .toUtf8());
    config->exec(QStringLiteral("insert into rb_item (item_id, folder_id, name, template) values (-1, :f, :n, :t)"),
                 {{"f", carpeta}, {"n", QStringLiteral("Órdenes completas")}, {"t", compra::plantilla().toUtf8()}});
    // Opens the preview of one template and hands it to toma once it is maximised and painted. It
    // closes the preview itself, so the function passed in only has to move about and take
    // pictures.
    const auto captura = [&](const QString& forma, const std::function<void(TfPreview*)>& toma) {
        auto d = dialogo(carpeta, forma, dir.file(QStringLiteral("capturas.pdf")));
        bool vista = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            auto* p = qobject_cast<TfPreview*>(QApplication::activeModalWidget());
            if (!p || vista) return;
            vista = true;
            sondeo.stop();
            p->activateWindow();
            espera([p] { return p->isMaximized(); }, 3000);
            espera([] { return false; }, 200);
            toma(p);
            p->reject();
        });
        sondeo.start();
        d->bPreview->click();
        sondeo.stop();
        EXPECT_TRUE(vista);
    };
    const auto guarda = [&](QWidget* w, const char* nombre) {
        ASSERT_TRUE(w->grab().save(QDir(carpetaCapturas).filePath(QString::fromLatin1(nombre)))) << nombre;
    };
    captura(QStringLiteral("Órdenes completas"), [&](TfPreview* p) {
        guarda(p, "enlazado-pagina-1.png");
        // Moves on first and changes the zoom afterwards, then pauses so that the second page is
        // drawn at page width before it is grabbed.
        p->bSiguiente->click();
        p->bAnchoPagina->click();
        espera([] { return false; }, 200);
        guarda(p, "enlazado-pagina-2-ancho.png");
    });
    captura(QStringLiteral("Órdenes"), [&](TfPreview* p) {
        EXPECT_TRUE(p->AvisoOmitidos->isVisible());
        guarda(p, "enlazado-aviso.png");
    });
    // a section on its own paper: the letter page, then the A5 one
    config->exec(QStringLiteral("insert into rb_item (item_id, folder_id, name, template) values (-1, :f, :n, :t)"),
                 {{"f", carpeta}, {"n", QStringLiteral("Con anexo")}, {"t", plantillaConAnexo().toUtf8()}});
    // On screen the two print jobs are one document, so the A5 section is reached with the
    // next-page button like any other page.
    captura(QStringLiteral("Con anexo"), [&](TfPreview* p) {
        guarda(p, "anexo-pagina-1.png");
        p->bSiguiente->click();
        espera([] { return false; }, 200);
        guarda(p, "anexo-pagina-2-a5.png");
    });
}

} // namespace
