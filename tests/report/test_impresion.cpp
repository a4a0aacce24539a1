// Reports run on real databases and printed to PDF, read back with pdftotext.

#include "apoyo.h"
#include "support/plantillas.h"
#include "support/testenv.h"

#include "report/reporte.h"

#include "fb/statement.h"
#include "fb/transaction.h"

#include <QFile>
#include <QPrinter>
#include <gtest/gtest.h>

using namespace plantillas;

namespace {

// Runs one statement without parameters inside the given transaction. It does not commit; that is
// left to the caller.
void ejecuta(fb::Database& db, fb::Transaction& tr, const QString& sql) {
    fb::Statement q(db, &tr);
    q.setSql(sql, true);
    q.exec();
}

// A document with a header row and lines, and a second document that must not show.
class BaseChica : public ::testing::Test {
protected:
    // Fills a new database for each test, so a test can add rows without affecting the others.
    void SetUp() override {
        apoyo::aplicacion();
        m_db.setParams(testenv::embedded(testenv::createEmptyDatabase(m_dir)));
        m_db.connect();
        fb::Transaction tr(m_db);
        // Each CREATE is committed before the next statement, because the INSERTs below can use
        // the tables only once their definitions are committed.
        for (const char* ddl : {
                 "CREATE TABLE DOC (ID INTEGER NOT NULL PRIMARY KEY, FOLIO VARCHAR(20), FECHA DATE, ALMACEN "
                 "VARCHAR(50))",
                 "CREATE TABLE ART (ID INTEGER NOT NULL PRIMARY KEY, CLAVE VARCHAR(20), NOMBRE VARCHAR(100))",
                 "CREATE TABLE LIN (ID INTEGER NOT NULL PRIMARY KEY, DOC_ID INTEGER, ART_ID INTEGER, CANT "
                 "NUMERIC(15,2))",
             }) {
            ejecuta(m_db, tr, QString::fromLatin1(ddl));
            tr.commit();
        }
        fb::Statement q(m_db, &tr);
        q.setSql(QStringLiteral("INSERT INTO DOC VALUES (:id, :folio, DATE '2024-03-05', :almacen)"));
        // The two documents differ only in id and folio. Their date and warehouse are equal, so
        // the folio is what shows a wrong document on the page.
        for (auto [id, folio] : {std::pair{7, "F-0007"}, std::pair{8, "F-0008"}}) {
            q.setParam(QStringLiteral("id"), qint64(id));
            q.setParam(QStringLiteral("folio"), QString::fromLatin1(folio));
            q.setParam(QStringLiteral("almacen"), QStringLiteral("Almacén general"));
            q.exec();
        }
        q.setSql(QStringLiteral("INSERT INTO ART VALUES (:id, :clave, :nombre)"));
        for (int i = 1; i <= 80; ++i) {
            q.setParam(QStringLiteral("id"), qint64(i));
            q.setParam(QStringLiteral("clave"), clave(i));
            q.setParam(QStringLiteral("nombre"), nombre(i));
            q.exec();
        }
        q.setSql(QStringLiteral("INSERT INTO LIN VALUES (:id, :doc, :art, :cant)"));
        for (int i = 1; i <= 80; ++i) {
            q.setParam(QStringLiteral("id"), qint64(i));
            q.setParam(QStringLiteral("doc"), qint64(i <= kLineas ? 7 : 8));
            q.setParam(QStringLiteral("art"), qint64(i));
            q.setParam(QStringLiteral("cant"), fb::Decimal{i * 150, 2});
            q.exec();
        }
        // Committed so that the transactions opened later by the tests can see the rows.
        tr.commit();
    }

    // 75 lines of 5 mm make 375 mm, more than the 279.4 mm of a letter page, so the report must
    // break across pages.
    static constexpr int kLineas = 75;
    // Padding to four digits keeps one key from being the start of another: CL-0001 is not found
    // inside CL-0010. The tests that count lines by text need this.
    static QString clave(int i) { return QStringLiteral("CL-%1").arg(i, 4, 10, QLatin1Char('0')); }
    static QString nombre(int i) { return QStringLiteral("Artículo Ñandú %1").arg(i); }

    // A header view by ":id" and a lines view by ":docto".
    static QString plantilla(const QString& vistaLineas = {}, int ancho = 215900, int alto = 279400,
                             const QString& extra = {}) {
        // The header takes its fields from plEnc while the detail and the summary read plLin.
        // Header and footer recur on each page, which is why the tests can look for the folio and
        // the page number on any of them.
        const QString cuerpo =
            banda(QStringLiteral("hdr"), QStringLiteral("TppHeaderBand"), 20000,
                  etiqueta(QStringLiteral("l1"), QStringLiteral("Documento de prueba"), 0, 0) +
                      campo(QStringLiteral("f1"), QStringLiteral("FOLIO"), QStringLiteral("plEnc"), 0, 6000) +
                      campo(QStringLiteral("f2"), QStringLiteral("ALMACEN"), QStringLiteral("plEnc"), 60000,
                            6000) +
                      campo(QStringLiteral("f3"), QStringLiteral("FECHA"), QStringLiteral("plEnc"), 140000,
                            6000, 50000, QStringLiteral(" DisplayFormat = 'dd/mm/yyyy'\n"))) +
            banda(
                QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                campo(QStringLiteral("d1"), QStringLiteral("CLAVE"), QStringLiteral("plLin"), 0, 0, 30000) +
                    campo(QStringLiteral("d2"), QStringLiteral("NOMBRE"), QStringLiteral("plLin"), 32000, 0,
                          90000) +
                    campo(QStringLiteral("d3"), QStringLiteral("CANT"), QStringLiteral("plLin"), 130000, 0,
                          40000,
                          QStringLiteral(" DisplayFormat = '#,0.00'\n TextAlignment = taRightJustified\n"))) +
            banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 8000,
                  variable(QStringLiteral("v1"), QStringLiteral("vtPageSetDesc"), 140000, 2000)) +
            banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 10000,
                  etiqueta(QStringLiteral("l2"), QStringLiteral("Lineas:"), 0, 1000, 20000) +
                      calculo(QStringLiteral("c1"), QStringLiteral("CLAVE"), QStringLiteral("plLin"), 20000,
                              1000, QStringLiteral(" DBCalcType = dcCount\n")) +
                      etiqueta(QStringLiteral("l3"), QStringLiteral("Total:"), 90000, 1000, 20000) +
                      calculo(QStringLiteral("c2"), QStringLiteral("CANT"), QStringLiteral("plLin"), 130000,
                              1000, QStringLiteral(" DisplayFormat = '#,0.00'\n")));
        // The default lines query names :docto twice, once as a condition and once in an SQL
        // comment. Only the first is a parameter, and the text of the comment must survive the
        // substitution. A caller can pass its own lines view instead.
        const QString vistas =
            vista(QStringLiteral("plEnc"), {QStringLiteral("SELECT FOLIO, FECHA, ALMACEN"),
                                            QStringLiteral("FROM DOC WHERE ID = :id")}) +
            (vistaLineas.isEmpty()
                 ? vista(QStringLiteral("plLin"),
                         {QStringLiteral("SELECT A.CLAVE, A.NOMBRE, L.CANT"), QStringLiteral("FROM LIN L"),
                          QStringLiteral("JOIN ART A ON A.ID = L.ART_ID"),
                          QStringLiteral("WHERE L.DOC_ID = :docto -- the lines of :docto only"),
                          QStringLiteral("ORDER BY L.ID")})
                 : vistaLineas);
        // The main pipeline is plLin, so the detail band is printed once per line and not once per
        // document.
        return reporte(QStringLiteral("plLin"), cuerpo, vistas, ancho, alto, 6350, extra);
    }

    // Fixes the current date and time, so the output does not depend on when the test runs.
    static rpt::Opciones opciones() {
        rpt::Opciones o;
        o.ahora = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        return o;
    }

    // Declared before the database so that it is destroyed after it: the connection object goes
    // first, then the folder that holds its file.
    testenv::TempDir m_dir;
    fb::Database m_db;
};

TEST_F(BaseChica, ElIdLlegaAIdYADoctoYElPdfLlevaTodo) {
    rpt::Reporte r = rpt::Reporte::desdeFlujo(plantilla().toUtf8());
    // Each name is listed once, in the order in which the views use it.
    EXPECT_EQ(r.parametros(), (QStringList{QStringLiteral("id"), QStringLiteral("docto")}));
    // One value replaces both names, so the header and the lines are always about the same
    // document.
    r.sustituyeParametros(7);
    EXPECT_EQ(r.vistas[0].sql, QStringLiteral("SELECT FOLIO, FECHA, ALMACEN\nFROM DOC WHERE ID = 7"));
    EXPECT_EQ(r.vistas[1].sql,
              QStringLiteral("SELECT A.CLAVE, A.NOMBRE, L.CANT\nFROM LIN L\nJOIN ART A ON A.ID = "
                             "L.ART_ID\nWHERE L.DOC_ID = 7 -- the lines of :docto only\nORDER BY L.ID"));

    fb::Transaction tr(m_db);
    const rpt::Documento doc = r.ejecuta(m_db, tr, opciones());
    const QString pdf = m_dir.file(QStringLiteral("doc.pdf"));
    doc.guardaPdf(pdf, QStringLiteral("Prueba"));

    const apoyo::InfoPdf info = apoyo::infoPdf(pdf);
    ASSERT_GE(doc.paginas(), 2);
    EXPECT_EQ(info.paginas, doc.paginas());
    // Letter is 215.9 by 279.4 mm, or 8.5 by 11 inches; at 72 points an inch that gives 612 by
    // 792.
    EXPECT_EQ(info.puntos, QSizeF(612, 792)); // letter
    EXPECT_EQ(info.titulo, QStringLiteral("Prueba"));

    QString todo;
    // The PDF reader counts pages from 1, while the document's own methods, such as textos, count
    // from 0.
    for (int p = 1; p <= doc.paginas(); ++p) {
        const QString t = apoyo::simplifica(apoyo::textoPdf(pdf, p));
        EXPECT_TRUE(t.contains(QStringLiteral("Documento de prueba"))) << p;
        EXPECT_TRUE(t.contains(QStringLiteral("F-0007 Almacén general 05/03/2024"))) << t.toStdString();
        EXPECT_TRUE(t.contains(QStringLiteral("Página %1 de %2").arg(p).arg(doc.paginas())))
            << t.toStdString();
        // The text of all pages is joined so that the counts below cover the whole report,
        // whichever page a line falls on.
        todo += t;
    }
    for (int i = 1; i <= 80; ++i) {
        const QString linea = clave(i) + QLatin1Char(' ') + nombre(i) + QLatin1Char(' ') +
                              rpt::formateaNumero(fb::Decimal{i * 150, 2}, QStringLiteral("#,0.00"));
        EXPECT_EQ(todo.count(linea), i <= kLineas ? 1 : 0) << linea.toStdString();
    }
    EXPECT_FALSE(todo.contains(QStringLiteral("F-0008")));
    // 1.5 * (1 + ... + 75)
    EXPECT_TRUE(todo.contains(QStringLiteral("Lineas: 75 Total: 4,275.00"))) << todo.toStdString();
    EXPECT_TRUE(tr.active()); // the caller's transaction is left as it was
}

TEST_F(BaseChica, UnaFilaSinConfirmarDelLlamadorSaleEnLaPagina) {
    rpt::Reporte r = rpt::Reporte::desdeFlujo(plantilla().toUtf8());
    // Document 8 has 5 committed lines; the sixth is added below in the test's own transaction.
    r.sustituyeParametros(8);
    fb::Transaction tr(m_db);
    tr.start();
    ejecuta(m_db, tr, QStringLiteral("INSERT INTO ART VALUES (500, 'NUEVA', 'Recién capturado')"));
    ejecuta(m_db, tr, QStringLiteral("INSERT INTO LIN VALUES (500, 8, 500, 2.5)"));

    const QString pdf = m_dir.file(QStringLiteral("sin-confirmar.pdf"));
    // The report runs in the same transaction that made the inserts, which is why it can read them
    // before any commit.
    r.ejecuta(m_db, tr, opciones()).guardaPdf(pdf);
    const QString t = apoyo::simplifica(apoyo::textoPdf(pdf));
    EXPECT_TRUE(t.contains(QStringLiteral("NUEVA Recién capturado 2.50"))) << t.toStdString();
    // The 5 committed lines plus the new one make 6.
    EXPECT_TRUE(t.contains(QStringLiteral("Lineas: 6"))) << t.toStdString();
    // Running the report must neither commit nor roll back. The rollback below needs the
    // transaction still open, so the test stops here otherwise.
    ASSERT_TRUE(tr.active());
    tr.rollback();

    // another transaction never saw it
    fb::Transaction otra(m_db);
    // The same report object runs again without a new substitution, since its queries already hold
    // the value 8. Only the transaction differs.
    const QStringList textos = r.ejecuta(m_db, otra, opciones()).textos(0);
    EXPECT_FALSE(textos.contains(QStringLiteral("NUEVA")));
    // A line known to be committed shows that the page was filled, so the missing row is not just
    // the result of an empty report.
    EXPECT_TRUE(textos.contains(clave(76)));
}

TEST_F(BaseChica, UnaConsultaFallidaDaElTextoDelServidor) {
    // Only the lines view is replaced. It reads a table that does not exist, so the template
    // itself is read without trouble and the error comes up when the queries run.
    rpt::Reporte r = rpt::Reporte::desdeFlujo(
        plantilla(
            vista(QStringLiteral("plLin"), {QStringLiteral("SELECT CLAVE FROM NO_EXISTE WHERE X = :id")}))
            .toUtf8());
    r.sustituyeParametros(7);
    fb::Transaction tr(m_db);
    try {
        r.ejecuta(m_db, tr, opciones());
        // Reached only if no exception came. Without it the test would pass when the query did not
        // fail.
        ADD_FAILURE() << "ran without error";
    } catch (const fb::Error& e) {
        // The missing table's name must be in the text, which shows that the cause reaches the
        // caller and is not replaced by a general message.
        EXPECT_TRUE(e.text().contains(QStringLiteral("NO_EXISTE"))) << e.text().toStdString();
    }
}

TEST_F(BaseChica, ImpresoraAArchivoConNombreDeTrabajoYPapel) {
    struct Caso {
        int ancho, alto;
        const char* extra;
        QSizeF puntos;
    };
    // The landscape case swaps the measures and also sets the orientation; the template carries
    // both. A4 comes to 595.28 by 841.89 points, hence the one point of tolerance in the checks
    // below.
    const Caso casos[] = {
        {215900, 279400, "", QSizeF(612, 792)},
        {279400, 215900, " PrinterSetup.Orientation = poLandscape\n", QSizeF(792, 612)},
        {210000, 297000, "", QSizeF(595, 842)}, // A4, to the point
    };
    for (const Caso& c : casos) {
        rpt::Reporte r =
            rpt::Reporte::desdeFlujo(plantilla({}, c.ancho, c.alto, QString::fromLatin1(c.extra)).toUtf8());
        r.sustituyeParametros(7);
        // Each case gets its own transaction, which lives until the end of the loop body.
        fb::Transaction tr(m_db);
        const rpt::Documento doc = r.ejecuta(m_db, tr, opciones());
        EXPECT_EQ(doc.horizontal(), c.ancho > c.alto);

        // No page size is set on the printer here, so the size found in the PDF has to come from
        // printing the document.
        QPrinter impresora(QPrinter::HighResolution);
        impresora.setOutputFormat(QPrinter::PdfFormat);
        // The three widths are different, so no case overwrites the file of another.
        const QString pdf = m_dir.file(QStringLiteral("impresora-%1.pdf").arg(c.ancho));
        impresora.setOutputFileName(pdf);
        // The job name is read back below as the title of the PDF.
        doc.imprime(impresora, QStringLiteral("Inventarios"));
        const apoyo::InfoPdf info = apoyo::infoPdf(pdf);
        EXPECT_EQ(info.titulo, QStringLiteral("Inventarios"));
        EXPECT_EQ(info.paginas, doc.paginas());
        EXPECT_NEAR(info.puntos.width(), c.puntos.width(), 1) << c.ancho;
        EXPECT_NEAR(info.puntos.height(), c.puntos.height(), 1) << c.ancho;
        // the first column sits on the left margin: 6.35 mm is 18 points
        EXPECT_TRUE(apoyo::textoPdf(pdf, 1).contains(clave(1)));
    }
}

TEST_F(BaseChica, RangoDePaginasDeLaImpresora) {
    rpt::Reporte r = rpt::Reporte::desdeFlujo(plantilla().toUtf8());
    r.sustituyeParametros(7);
    fb::Transaction tr(m_db);
    const rpt::Documento doc = r.ejecuta(m_db, tr, opciones());
    // The range below asks for page 2, so the test makes sense only if the report has exactly that
    // many pages.
    ASSERT_EQ(doc.paginas(), 2);
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = m_dir.file(QStringLiteral("rango.pdf"));
    impresora.setOutputFileName(pdf);
    // The printer's range counts from 1 and includes both ends, so 2 to 2 is the second page
    // alone.
    impresora.setFromTo(2, 2);
    doc.imprime(impresora);
    EXPECT_EQ(apoyo::infoPdf(pdf).paginas, 1);
    // The page keeps its number and the total of the whole document. A range chooses among
    // finished pages and does not number them again.
    EXPECT_TRUE(apoyo::textoPdf(pdf).contains(QStringLiteral("Página 2 de 2")));
}

TEST_F(BaseChica, CancelarDetieneLaImpresion) {
    rpt::Reporte r = rpt::Reporte::desdeFlujo(plantilla().toUtf8());
    r.sustituyeParametros(7);
    fb::Transaction tr(m_db);
    const rpt::Documento doc = r.ejecuta(m_db, tr, opciones());
    ASSERT_EQ(doc.paginas(), 2);
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setOutputFormat(QPrinter::PdfFormat);
    impresora.setOutputFileName(m_dir.file(QStringLiteral("cancelado.pdf")));
    QList<int> preguntas;
    // The function gets a page index that starts at 0, and its answer decides whether to go on.
    // Here page 0 is accepted and page 1 refused, so the call as a whole returns false.
    EXPECT_FALSE(doc.imprime(impresora, QStringLiteral("Inventarios"), [&](int i) {
        preguntas << i;
        return i == 0;
    }));
    // The question comes once per page and in order, and nothing more is asked after the refusal.
    EXPECT_EQ(preguntas, (QList<int>{0, 1}));
    // the first page alone is no print: nothing is left behind
    EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("cancelado.pdf"))));

    // The same document on a new printer, with each page accepted, shows that the earlier cancel
    // left the document usable.
    QPrinter otra(QPrinter::HighResolution);
    otra.setOutputFormat(QPrinter::PdfFormat);
    otra.setOutputFileName(m_dir.file(QStringLiteral("completo.pdf")));
    EXPECT_TRUE(doc.imprime(otra, QStringLiteral("Inventarios"), [](int) { return true; }));
    EXPECT_EQ(apoyo::infoPdf(m_dir.file(QStringLiteral("completo.pdf"))).paginas, 2);
}

TEST_F(BaseChica, UnArchivoQueNoSePuedeEscribirEsUnError) {
    rpt::Reporte r = rpt::Reporte::desdeFlujo(plantilla().toUtf8());
    r.sustituyeParametros(7);
    fb::Transaction tr(m_db);
    const rpt::Documento doc = r.ejecuta(m_db, tr, opciones());
    // The folder "no/existe" was never made in the new directory, so the file cannot be opened.
    // The caller must get an exception and not a silent lack of a file.
    EXPECT_THROW(doc.guardaPdf(m_dir.file(QStringLiteral("no/existe/doc.pdf"))), rpt::ErrorReporte);
}

// --- the ERP double's templates ------------------------------------------------

class PlantillasErp : public ::testing::Test {
protected:
    // The connection has to be open before the additional schema is created in it.
    void SetUp() override {
        apoyo::aplicacion();
        m_db.setParams(testenv::embedded(m_erp.empresa(QStringLiteral("FERREALAMO"))));
        m_db.connect();
        apoyo::esquemaPropio(m_db);
    }

    // Reads the template by its file name unless a stream is passed in forma; then the name is not
    // used and can be empty. The report runs in the caller's transaction, so rows that a test has
    // inserted but not committed are on the pages.
    rpt::Documento corre(const QString& archivo, qint64 id, fb::Transaction& tr,
                         const QByteArray& forma = {}) {
        rpt::Reporte r = rpt::Reporte::desdeFlujo(forma.isEmpty() ? apoyo::plantilla(archivo) : forma);
        r.sustituyeParametros(id);
        rpt::Opciones o;
        o.ahora = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        return r.ejecuta(m_db, tr, o);
    }

    // Saves the document, checks its pages and returns the text of all of them joined. Each page
    // must carry its "Página n de m" line, so a template used here has to print it.
    QString pdf(const rpt::Documento& doc, const QString& nombre) {
        const QString archivo = m_erp.folder() + QLatin1Char('/') + nombre;
        doc.guardaPdf(archivo);
        // KVO_TEST_PDF_DIR keeps the files for a person to look at
        if (qEnvironmentVariableIsSet("KVO_TEST_PDF_DIR"))
            QFile::copy(archivo, qEnvironmentVariable("KVO_TEST_PDF_DIR") + QLatin1Char('/') + nombre);
        EXPECT_EQ(apoyo::infoPdf(archivo).paginas, doc.paginas());
        QString t;
        for (int p = 1; p <= doc.paginas(); ++p) {
            const QString pagina = apoyo::simplifica(apoyo::textoPdf(archivo, p));
            EXPECT_TRUE(pagina.contains(QStringLiteral("Página %1 de %2").arg(p).arg(doc.paginas())))
                << nombre.toStdString() << " " << p;
            t += pagina;
        }
        return t;
    }

    // Declared before the connection, and so destroyed after it, because the connected database
    // comes from this copy.
    testenv::ErpCopy m_erp;
    fb::Database m_db;
};

TEST_F(PlantillasErp, InventarioConEncabezadoLineasYTotales) {
    fb::Transaction tr(m_db);
    fb::Statement q(m_db, &tr);
    // Ordering by id makes the choice of warehouse the same on each run.
    q.execSql(QStringLiteral("SELECT FIRST 1 ALMACEN_ID, NOMBRE FROM ALMACENES ORDER BY ALMACEN_ID"));
    ASSERT_TRUE(q.next());
    const qint64 almacen = q.field(0).asInt64();
    const QString nombreAlmacen = q.field(1).asString();
    ejecuta(m_db, tr,
            QStringLiteral("INSERT INTO KVO_INVENTARIO_FISICO (KVO_IN_ID, FOLIO, ESTATUS, ALMACEN_ID, "
                           "DESCRIPCION, FECHA) VALUES (900, '000000123', 'P', %1, 'Conteo de pasillo 4', "
                           "DATE '2024-03-01')")
                .arg(almacen));
    struct Linea {
        QString clave, nombre;
        fb::Decimal cantidad;
    };
    // Keeps what was inserted, in order, to compare it with the printed text later.
    std::vector<Linea> lineas;
    q.execSql(QStringLiteral(
        "SELECT FIRST 90 ARTICULO_ID, NOMBRE, UNIDAD_VENTA FROM ARTICULOS ORDER BY ARTICULO_ID"));
    std::vector<std::pair<qint64, QString>> articulos;
    while (q.next())
        articulos.emplace_back(q.field(0).asInt64(), q.field(1).asString());
    // The page count and the totals below are worked out for 90 lines, so fewer articles in the
    // data would make them meaningless.
    ASSERT_EQ(articulos.size(), 90u);
    fb::Statement ins(m_db, &tr);
    ins.setSql(QStringLiteral(
        "INSERT INTO KVO_INVENTARIO_FISICO_DET (KVO_IND_ID, KVO_IN_ID, ARTICULO_ID, ALMACEN_ID, "
        "ARTICULO_CLAVE, CANTIDAD) VALUES (:id, 900, :art, :alm, :clave, :cant)"));
    // The total is kept as a whole number of hundredths, so it is exact. Raw decimal values can be
    // added like this only because each quantity is made with two decimal places.
    qint64 centesimos = 0;
    for (size_t i = 0; i < articulos.size(); ++i) {
        // Quantities go from 0.50 to 6.50 and repeat every 7 lines. Twelve full rounds add up to
        // 294.00 and the last 6 lines to 18.00, so the expected total is 312.00. Keys are padded
        // to five digits, K00001 to K00090, so none is the start of another.
        const Linea l{QStringLiteral("K%1").arg(i + 1, 5, 10, QLatin1Char('0')), articulos[i].second,
                      fb::Decimal{qint64(i % 7) * 100 + 50, 2}};
        ins.setParam(QStringLiteral("id"), qint64(5000 + i));
        ins.setParam(QStringLiteral("art"), articulos[i].first);
        ins.setParam(QStringLiteral("alm"), almacen);
        ins.setParam(QStringLiteral("clave"), l.clave);
        ins.setParam(QStringLiteral("cant"), l.cantidad);
        ins.exec();
        centesimos += l.cantidad.value;
        lineas.push_back(l);
    }
    const QString archivo = QStringLiteral("Ostrevia/Inventarios/Formas/Inventario.txt");
    const rpt::Documento doc = corre(archivo, 900, tr);
    EXPECT_TRUE(doc.avisos().isEmpty()) << doc.avisos().join(QLatin1Char('\n')).toStdString();
    // At that capacity 90 lines fill two pages and leave 2 lines, with the totals, for the third.
    ASSERT_EQ(doc.paginas(), 3); // 44 lines a page
    const QString t = pdf(doc, QStringLiteral("inventario.pdf"));
    // The title and the folio must appear once on each of the 3 pages, so they have to come from a
    // part that is repeated.
    EXPECT_EQ(t.count(QStringLiteral("Inventario Físico")), 3);
    EXPECT_EQ(t.count(QStringLiteral("Folio: 000000123")), 3) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Almacén: ") + nombreAlmacen));
    EXPECT_TRUE(t.contains(QStringLiteral("01/03/2024")));
    EXPECT_TRUE(t.contains(QStringLiteral("Descripción: Conteo de pasillo 4")));
    for (const Linea& l : lineas) {
        // a long name is cut at its column; its start is there
        EXPECT_EQ(t.count(l.clave + QLatin1Char(' ') + l.nombre.left(30)), 1) << l.clave.toStdString();
        EXPECT_TRUE(t.contains(rpt::formateaNumero(l.cantidad, QStringLiteral("#,0.00"))));
    }
    EXPECT_TRUE(t.contains(QStringLiteral("Total de líneas: 90"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Total de unidades: ") +
                           rpt::formateaNumero(fb::Decimal{centesimos, 2}, QStringLiteral("#,0.00"))));

    // the same template in the binary form gives the same pages
    const QByteArray binario = rpt::escribeBinario(rpt::leeTexto(apoyo::plantilla(archivo)));
    const rpt::Documento deBinario = corre({}, 900, tr, binario);
    ASSERT_EQ(deBinario.paginas(), doc.paginas());
    // The texts are compared first and then the drawn page, because equal texts alone would not
    // show an element that had moved or changed its look.
    for (int p = 0; p < doc.paginas(); ++p) {
        EXPECT_EQ(deBinario.textos(p), doc.textos(p));
        EXPECT_EQ(deBinario.imagen(p, 72), doc.imagen(p, 72)) << p;
    }
}

TEST_F(PlantillasErp, MovimientoPorSuId) {
    fb::Transaction tr(m_db);
    fb::Statement q(m_db, &tr);
    // Takes the movement with the most lines, which gives the report the most to print. The lower
    // id decides a tie, so the choice is stable.
    q.execSql(QStringLiteral(
        "SELECT FIRST 1 L.DOCTO_IN_ID, COUNT(*) FROM DOCTOS_IN_DET L GROUP BY 1 ORDER BY 2 DESC, 1"));
    ASSERT_TRUE(q.next());
    const qint64 id = q.field(0).asInt64();
    q.execSql(QStringLiteral(
                  "SELECT D.FOLIO, A.NOMBRE, C.NOMBRE FROM DOCTOS_IN D JOIN ALMACENES A ON A.ALMACEN_ID = "
                  "D.ALMACEN_ID JOIN CONCEPTOS_IN C ON C.CONCEPTO_IN_ID = D.CONCEPTO_IN_ID "
                  "WHERE D.DOCTO_IN_ID = %1")
                  .arg(id));
    ASSERT_TRUE(q.next());
    // The folio is trimmed before it is compared with the printed text, as blanks around it would
    // break the match.
    const QString folio = q.field(0).asString().trimmed();
    const QString almacen = q.field(1).asString();
    const QString concepto = q.field(2).asString();
    QStringList claves;
    q.execSql(QStringLiteral("SELECT CLAVE_ARTICULO FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = %1").arg(id));
    while (q.next())
        claves << q.field(0).asString();
    // The database adds up the same lines by itself, which gives the expected totals independently
    // of the report's own sums.
    q.execSql(
        QStringLiteral("SELECT SUM(UNIDADES), SUM(COSTO_TOTAL) FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = %1")
            .arg(id));
    ASSERT_TRUE(q.next());
    const fb::Decimal unidades = q.field(0).asDecimal();
    const fb::Decimal costo = q.field(1).asDecimal();

    const rpt::Documento doc = corre(QStringLiteral("Inventarios/Formas/Movimientos.txt"), id, tr);
    EXPECT_TRUE(doc.avisos().isEmpty()) << doc.avisos().join(QLatin1Char('\n')).toStdString();
    const QString t = pdf(doc, QStringLiteral("movimiento.pdf"));
    EXPECT_TRUE(t.contains(QStringLiteral("Movimiento de inventario")));
    EXPECT_TRUE(t.contains(QStringLiteral("Folio: ") + folio)) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Almacén: ") + almacen));
    EXPECT_TRUE(t.contains(QStringLiteral("Concepto: ") + concepto));
    // The space after the key keeps it from being found in a longer key that starts with it.
    for (const QString& c : claves)
        EXPECT_TRUE(t.contains(c + QLatin1Char(' '))) << c.toStdString();
    // Units and cost have to stand side by side in this order, each with its own mask, which ties
    // both sums to the totals line.
    EXPECT_TRUE(t.contains(QStringLiteral("Totales: ") +
                           rpt::formateaNumero(unidades, QStringLiteral("#,0.00")) + QLatin1Char(' ') +
                           rpt::formateaNumero(costo, QStringLiteral("$#,0.00"))))
        << t.toStdString();
}

TEST_F(PlantillasErp, DiferenciasGeneralYSoloFaltanteDesdeLaTablaTemporal) {
    fb::Transaction tr(m_db);
    fb::Statement q(m_db, &tr);
    // two physical-inventory documents of the demo, every line into the scratch table, not committed
    q.execSql(QStringLiteral(
        "SELECT FIRST 2 F.DOCTO_INVFIS_ID, F.FOLIO FROM DOCTOS_INVFIS F "
        "WHERE EXISTS (SELECT 1 FROM DOCTOS_INVFIS_DET D WHERE D.DOCTO_INVFIS_ID = F.DOCTO_INVFIS_ID) "
        "ORDER BY F.FECHA, F.FOLIO"));
    // Folios and ids are kept in two lists with matching positions, so folios[k] belongs to
    // docs[k] in the checks below.
    QStringList folios;
    QList<qint64> docs;
    while (q.next()) {
        docs << q.field(0).asInt64();
        folios << q.field(1).asString().trimmed();
    }
    ASSERT_EQ(docs.size(), 2);
    q.execSql(
        QStringLiteral(
            "SELECT D.DOCTO_INVFIS_DET_ID, D.CLAVE_ARTICULO, D.DOCTO_INVFIS_ID FROM DOCTOS_INVFIS_DET D "
            "WHERE D.DOCTO_INVFIS_ID IN (%1, %2) ORDER BY D.DOCTO_INVFIS_DET_ID")
            .arg(docs[0])
            .arg(docs[1]));
    // Remembers which document a line belongs to and the difference assigned to it, so that the
    // expected totals can be worked out without querying the scratch table.
    struct Fila {
        qint64 id;
        QString clave;
        qint64 doc;
        int diferencia;
    };
    std::vector<Fila> filas;
    while (q.next())
        filas.push_back({q.field(0).asInt64(), q.field(1).asString(), q.field(2).asInt64(), 0});
    // With at least three lines, the cycle of differences below gives each of its three values at
    // least once.
    ASSERT_GE(filas.size(), 3u);
    fb::Statement ins(m_db, &tr);
    ins.setSql(
        QStringLiteral("INSERT INTO KVO_TEMPORAL (ID, CANTIDAD, DIFERENCIA, EXISTENCIA, PRECIO_UNITARIO, "
                       "TOTAL_PRECIO) VALUES (:id, 10, :dif, :exis, 2.5, :total)"));
    for (size_t i = 0; i < filas.size(); ++i) {
        // The counted quantity is always 10 and the stock is 10 plus the difference. A line with 1
        // has 11 in stock and 10 counted, so one unit is short; with -1 there is one more than
        // expected.
        filas[i].diferencia = int(i % 3) - 1; // -1, 0, 1
        ins.setParam(QStringLiteral("id"), filas[i].id);
        ins.setParam(QStringLiteral("dif"), qint64(filas[i].diferencia));
        ins.setParam(QStringLiteral("exis"), qint64(10 + filas[i].diferencia));
        // The unit price is 2.5, so the line totals are -2.50, 0 and 2.50.
        ins.setParam(QStringLiteral("total"), 2.5 * filas[i].diferencia);
        ins.exec();
    }

    // General: every row, by folio, with each folio's totals
    const rpt::Documento general = corre(QStringLiteral("Ostrevia/Inventarios/Formas/General.txt"), 0, tr);
    EXPECT_TRUE(general.avisos().isEmpty()) << general.avisos().join(QLatin1Char('\n')).toStdString();
    const QString tg = pdf(general, QStringLiteral("general.pdf"));
    EXPECT_TRUE(tg.contains(QStringLiteral("Reporte de diferencias")));
    // Each folio's total is worked out from its own lines only, so a group that carried a sum over
    // from the one before would not match.
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(tg.contains(QStringLiteral("Folio: ") + folios[k])) << tg.toStdString();
        int suma = 0;
        for (const Fila& f : filas)
            if (f.doc == docs[k]) suma += f.diferencia;
        // The two masks put the minus in front, before the currency sign. A sum of -1 must read
        // "-1.00 -$2.50", and a sum of 0 "0.00 $0.00".
        EXPECT_TRUE(tg.contains(QStringLiteral("Total del folio: ") +
                                rpt::formateaNumero(double(suma), QStringLiteral(",0.00;-,0.00")) +
                                QLatin1Char(' ') +
                                rpt::formateaNumero(2.5 * suma, QStringLiteral("$#,0.00;-$#,0.00"))))
            << k << tg.toStdString();
    }
    EXPECT_TRUE(tg.contains(QStringLiteral("Artículos: %1").arg(filas.size()))) << tg.toStdString();
    for (const Fila& f : filas)
        EXPECT_TRUE(tg.contains(f.clave + QLatin1Char(' '))) << f.clave.toStdString();

    // Only the shortages
    const rpt::Documento faltante =
        corre(QStringLiteral("Ostrevia/Inventarios/Formas/Solo faltante.txt"), 0, tr);
    const QString tf = pdf(faltante, QStringLiteral("faltante.pdf"));
    EXPECT_TRUE(tf.contains(QStringLiteral("Reporte de faltantes")));
    int faltantes = 0;
    // An article can be in both documents with a different result in each, so its key can end up
    // in both sets.
    QSet<QString> conFaltante, sinFaltante;
    for (const Fila& f : filas) {
        // Only a positive difference, with more in stock than was counted, is a shortage. Zero and
        // surplus lines go into the other set.
        if (f.diferencia > 0) {
            ++faltantes;
            conFaltante << f.clave;
        } else {
            sinFaltante << f.clave;
        }
    }
    // The printed number counts lines, not different articles: a key that is short in both
    // documents counts twice.
    EXPECT_TRUE(tf.contains(QStringLiteral("Artículos: %1").arg(faltantes))) << tf.toStdString();
    for (const QString& c : conFaltante)
        EXPECT_TRUE(tf.contains(c + QLatin1Char(' '))) << c.toStdString();
    // Keys that are short in at least one document are taken out first, since they are rightly
    // printed. Only those that are never short must be missing.
    for (const QString& c : sinFaltante - conFaltante)
        EXPECT_FALSE(tf.contains(c + QLatin1Char(' '))) << c.toStdString();
}

} // namespace
