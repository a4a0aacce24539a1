// A purchase-like document on the ERP double: a header view, a lines view linked to it with
// no ":id" of its own, a subreport of the taxes of each line, a picture and a bar code per
// line, printed to PDF and read back with poppler's tools and zbarimg.

#include "apoyo.h"
#include "support/compra_prueba.h"
#include "support/plantillas.h"
#include "support/testenv.h"

#include "report/reporte.h"

#include "fb/statement.h"
#include "fb/transaction.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace plantillas;
using compra::claveLinea;
using compra::kLineas;
using compra::kPrimerDocto;
using compra::plantilla;

namespace {

// Each test gets its own ERP copy, a connection to one company in it, the sample purchase rows and
// a temporary directory for the PDF files. The tests build a template as text, run it through
// ejecuta and look at the resulting document, either directly or through its PDF.
class DocumentoEnlazado : public ::testing::Test {
protected:
    void SetUp() override {
        apoyo::aplicacion();
        db.setParams(testenv::embedded(erp.empresa(QStringLiteral("FERREALAMO"))));
        db.connect();
        compra::datos(db);
    }

    // Takes the text or the binary form of a template, runs it in a transaction of its own and
    // commits. An rpt::ErrorReporte passes through to the test, which the tests of broken links
    // count on.
    rpt::Documento ejecuta(const QByteArray& flujo) {
        rpt::Reporte r = rpt::Reporte::desdeFlujo(flujo);
        fb::Transaction tr(db);
        rpt::Opciones o;
        // A fixed clock, so that two runs compared text by text or pixel by pixel cannot differ by
        // the time they were made.
        o.ahora = QDateTime(QDate(2024, 5, 2), QTime(9, 0));
        rpt::Documento d = r.ejecuta(db, tr, o);
        tr.commit();
        return d;
    }

    // Declared before db: members are destroyed in reverse order, so the connection goes before
    // the copy it is open on.
    testenv::ErpCopy erp;
    fb::Database db;
    testenv::TempDir dir;
};

// Works on character positions in the text of the whole PDF: a line belongs to a document when its
// key lies after that document's folio and before the next one. Since previa moves along with each
// key, the same comparison also proves the order of the lines.
TEST_F(DocumentoEnlazado, CadaLineaUnaVezBajoSuDocumentoYEnOrden) {
    const rpt::Documento doc = ejecuta(plantilla().toUtf8());
    const QString pdf = dir.file(QStringLiteral("ordenes.pdf"));
    doc.guardaPdf(pdf, QStringLiteral("Órdenes"));
    const QString t = apoyo::textoPdf(pdf);
    int antes = -1;
    for (int d = 0; d < 3; ++d) {
        const int folio = int(t.indexOf(QStringLiteral("OC-%1").arg(d + 1)));
        // The last document has no folio after it, so the end of the text closes its range. A next
        // folio that is missing gives -1 and makes the upper bound check below fail.
        const int siguiente = d < 2 ? int(t.indexOf(QStringLiteral("OC-%1").arg(d + 2))) : int(t.size());
        ASSERT_GE(folio, 0) << t.toStdString();
        EXPECT_GT(folio, antes);
        // Starting from the folio makes the first line prove that it comes below its own heading.
        int previa = folio;
        for (int p = 1; p <= kLineas[d]; ++p) {
            const QString k = claveLinea(kPrimerDocto + d, p);
            EXPECT_EQ(t.count(k), 1) << k.toStdString();
            const int en = int(t.indexOf(k));
            EXPECT_GT(en, previa) << k.toStdString() << " out of order";
            EXPECT_LT(en, siguiente) << k.toStdString() << " outside its document";
            previa = en;
        }
        antes = folio;
    }
    // the taxes of each line: VAT on every line, the special tax on lines of even articles
    int lineas = 0, pares = 0;
    for (int d = 0; d < 3; ++d)
        for (int p = 1; p <= kLineas[d]; ++p) {
            ++lineas;
            pares += ((p - 1) % 6 + 1) % 2 == 0;
        }
    EXPECT_EQ(t.count(QStringLiteral("IVA 16%")), lineas);
    EXPECT_EQ(t.count(QStringLiteral("IEPS 8%")), pares);
    // each child run counts its own lines only
    EXPECT_TRUE(apoyo::simplifica(t).contains(QStringLiteral("Unidades del documento: 6.00"))) << t.toStdString();
}

TEST_F(DocumentoEnlazado, LineasQueCruzanLaPaginaConEncabezadoYPieYTotalesAnticipados) {
    const rpt::Documento doc = ejecuta(plantilla().toUtf8());
    const QString pdf = dir.file(QStringLiteral("ordenes.pdf"));
    doc.guardaPdf(pdf);
    const int paginas = apoyo::infoPdf(pdf).paginas;
    // With a single page the checks on lines that cross a page break would prove nothing, so the
    // test stops here.
    ASSERT_GE(paginas, 2);
    // the second document starts on the first page and goes on on the next ones
    const auto paginaDe = [&](const QString& clave) {
        // Gives the first page, 1-based, whose text has the key, or 0 when no page has it; 0 fails
        // both expectations that follow.
        for (int i = 1; i <= paginas; ++i)
            if (apoyo::textoPdf(pdf, i).contains(clave)) return i;
        return 0;
    };
    EXPECT_EQ(paginaDe(claveLinea(kPrimerDocto + 1, 1)), 1);
    EXPECT_GT(paginaDe(claveLinea(kPrimerDocto + 1, kLineas[1])), 1);
    // Each page is extracted by itself, so a heading or footer printed on one page cannot stand in
    // for one missing on another.
    for (int i = 1; i <= paginas; ++i) {
        const QString t = apoyo::simplifica(apoyo::textoPdf(pdf, i));
        EXPECT_TRUE(t.contains(QStringLiteral("Órdenes de compra"))) << "page " << i;
        // The total in "Página 1 de N" has to be right on the first page too, although the number
        // of pages is known only once the whole document is laid out.
        EXPECT_TRUE(t.contains(QStringLiteral("Página %1 de %2").arg(i).arg(paginas))) << "page " << i;
        // known on every page before the summary is reached: 1,000.25 + 2,000.50 + 3,000.75
        EXPECT_TRUE(t.contains(QStringLiteral("Total anticipado: 6,001.50"))) << t.toStdString();
    }
    // The summary comes after the last detail, so its total is looked for on the last page only.
    EXPECT_TRUE(apoyo::simplifica(apoyo::textoPdf(pdf, paginas)).contains(QStringLiteral("Total general: 6,001.50")));
}

// The expected codes come from the printed text of page 1 and not from the sample data, so the
// test holds however many lines fit on that page.
TEST_F(DocumentoEnlazado, ElCodigoDeCadaLineaSeLeeA203Ppp) {
    const rpt::Documento doc = ejecuta(plantilla().toUtf8());
    const QString pdf = dir.file(QStringLiteral("ordenes.pdf"));
    doc.guardaPdf(pdf);
    const QString t = apoyo::textoPdf(pdf, 1);
    QStringList esperados;
    // Matches keys of the form OC1L01 and passes over folios such as OC-1, which have a hyphen
    // after the letters.
    for (const auto& m : QRegularExpression(QStringLiteral("OC\\dL\\d\\d")).globalMatch(t))
        esperados << m.captured();
    // Two empty lists would compare equal, so a page without keys must not get as far as the
    // comparison.
    ASSERT_FALSE(esperados.isEmpty());
    QStringList leidos = apoyo::codigosPdf(pdf, 1, 203);
    // The order in which zbarimg reports symbols need not be that of the text. Sorting both lists
    // removes the order but keeps repeats, so a code read twice or not at all still shows.
    leidos.sort();
    esperados.sort();
    EXPECT_EQ(leidos, esperados);
}

TEST_F(DocumentoEnlazado, LasDosFormasDelFlujoDanLasMismasPaginas) {
    const QByteArray texto = plantilla().toUtf8();
    // The binary form is made from the same parsed text, so any difference between the two
    // documents comes from writing or reading the binary stream.
    const QByteArray binario = rpt::escribeBinario(rpt::leeTexto(texto));
    ASSERT_TRUE(rpt::esBinario(binario));
    const rpt::Documento a = ejecuta(texto);
    const rpt::Documento b = ejecuta(binario);
    ASSERT_EQ(a.paginas(), b.paginas());
    for (int i = 0; i < a.paginas(); ++i) {
        EXPECT_EQ(a.textos(i), b.textos(i)) << "page " << i;
        // The texts alone would miss a moved line, picture or bar code; the rendered page shows
        // those as well.
        EXPECT_EQ(a.imagen(i, 50), b.imagen(i, 50)) << "page " << i;
    }
}

TEST_F(DocumentoEnlazado, LaImagenSeDibujaEnSuCaja) {
    const rpt::Documento doc = ejecuta(plantilla().toUtf8());
    const QImage pagina = doc.imagen(0, 100);
    // the red picture fills 10 x 10 mm at 180 mm from the left margin, on the top margin
    const double px = 100 / 25.4;
    // At 100 dots per inch a millimetre is about 3.94 pixels. The margin is 6.35 mm, so the centre
    // of the picture lies at 191.35 x 11.35 mm, which is pixel (753, 44).
    const QColor centro = pagina.pixelColor(int((6.35 + 185) * px), int((6.35 + 5) * px));
    EXPECT_EQ(centro, QColor(Qt::red));
    // Same column, but 12 mm below the top margin: 2 mm past the lower edge of a 10 mm box, at
    // pixel row 72. Red here would mean that the picture outgrew its box.
    const QColor fuera = pagina.pixelColor(int((6.35 + 185) * px), int((6.35 + 12) * px));
    EXPECT_EQ(fuera, QColor(Qt::white));
}

// A linked view's closing semicolon does not break the query it is run in.
TEST_F(DocumentoEnlazado, UnPuntoYComaAlFinalDeLaVistaEnlazada) {
    QString t = plantilla();
    t.replace(QStringLiteral("'ORDER BY L.DOCTO_CM_ID, L.POSICION'"), QStringLiteral("'ORDER BY L.DOCTO_CM_ID, L.POSICION;  '"));
    // Makes sure the replacement found its text; otherwise the test would compare the template
    // with itself and pass.
    ASSERT_TRUE(t.contains(QStringLiteral("POSICION;")));
    const rpt::Documento a = ejecuta(t.toUtf8());
    const rpt::Documento b = ejecuta(plantilla().toUtf8());
    ASSERT_EQ(a.paginas(), b.paginas());
    for (int i = 0; i < a.paginas(); ++i)
        EXPECT_EQ(a.textos(i), b.textos(i));
}

// A link that cannot be resolved is an error naming it, never a page with every row.
TEST_F(DocumentoEnlazado, UnEnlaceQueNoSeResuelveEsUnError) {
    // The master field, the detail field and the text that the error has to contain.
    struct Caso {
        const char* de;
        const char* a;
        const char* nombra;
    };
    // The first two cases break one side of the link each. The third has a quote and a condition
    // inside the field name: the error must show it whole, as one unknown field, and not let it
    // become part of the query.
    const Caso casos[] = {
        {"DOCTO_CM_ID", "NO_EXISTE", "NO_EXISTE"},
        {"NO_EXISTE", "DOCTO_CM_ID", "NO_EXISTE"},
        {"DOCTO_CM_ID", "DOCTO_CM_ID\" = 1 or \"X", "DOCTO_CM_ID\" = 1 or \"X"},
    };
    for (const Caso& c : casos) {
        QString t = plantilla();
        // Inside a quoted string of the template a single quote is written twice, hence the
        // doubling before the name is put in.
        t.replace(QStringLiteral("MasterFieldName = 'DOCTO_CM_ID'"),
                  QStringLiteral("MasterFieldName = '%1'").arg(QString::fromLatin1(c.de).replace(QLatin1Char('\''), QStringLiteral("''"))));
        t.replace(QStringLiteral("DetailFieldName = 'DOCTO_CM_ID'"),
                  QStringLiteral("DetailFieldName = '%1'").arg(QString::fromLatin1(c.a).replace(QLatin1Char('\''), QStringLiteral("''"))));
        try {
            // The document is of no interest: getting past this call is already the failure.
            ejecuta(t.toUtf8());
            ADD_FAILURE() << "printed with the link " << c.de << " -> " << c.a;
        } catch (const rpt::ErrorReporte& e) {
            EXPECT_TRUE(e.texto().contains(QString::fromLatin1(c.nombra))) << e.texto().toStdString();
        }
    }
    // Here the fields are good, but the master pipeline named by the link does not exist.
    QString sinMaestro = plantilla();
    sinMaestro.replace(QStringLiteral("MasterDataPipelineName = 'plEnc'"), QStringLiteral("MasterDataPipelineName = 'plNada'"));
    try {
        ejecuta(sinMaestro.toUtf8());
        ADD_FAILURE() << "printed with a master that is not there";
    } catch (const rpt::ErrorReporte& e) {
        EXPECT_TRUE(e.texto().contains(QStringLiteral("plNada"))) << e.texto().toStdString();
    }
}

// Only queries run, inside a savepoint of the caller's transaction.
TEST_F(DocumentoEnlazado, SoloCorrenConsultasYNadaQuedaEscrito) {
    {
        // Firebird makes a new procedure usable once its transaction commits, so it is created in
        // a block of its own before any report runs.
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        // A selectable procedure: SUSPEND hands back one row with N = 1, but selecting from it
        // also renames article 990101. A plain SELECT can therefore write.
        q.setSql(QStringLiteral("CREATE PROCEDURE KVO_PRUEBA_ESCRIBE RETURNS (N INTEGER) AS BEGIN "
                                "UPDATE ARTICULOS SET NOMBRE = 'Escrito' WHERE ARTICULO_ID = 990101; "
                                "N = 1; SUSPEND; END"),
                 true);
        q.exec();
        tr.commit();
    }
    // Reads the name as the given transaction sees it, so the same check serves before and after
    // the commit. A missing row gives an empty string, which never equals the expected name.
    const auto nombre = [&](fb::Transaction& tr) {
        fb::Statement q(db, &tr);
        q.setSql(QStringLiteral("SELECT NOMBRE FROM ARTICULOS WHERE ARTICULO_ID = 990101"));
        q.exec();
        return q.next() ? q.field(0).asString() : QString();
    };
    const QString original = QStringLiteral("Artículo de prueba 1");
    struct Caso {
        QString sql;
        bool rechazada;
    };
    // The first two are refused; the comment in front of EXECUTE BLOCK checks that leading text
    // does not hide the kind of statement. The third is a SELECT and runs, so its write has to be
    // undone instead.
    const Caso casos[] = {
        {QStringLiteral("UPDATE ARTICULOS SET NOMBRE = 'Escrito' WHERE ARTICULO_ID = 990101"), true},
        {QStringLiteral("/* block */ EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN UPDATE ARTICULOS SET NOMBRE = "
                        "'Escrito' WHERE ARTICULO_ID = 990101; N = 1; SUSPEND; END"),
         true},
        {QStringLiteral("SELECT N FROM KVO_PRUEBA_ESCRIBE"), false},
    };
    for (const Caso& c : casos) {
        // the view under test comes first; the one after it would also write if it ran
        const QString t = reporte(QStringLiteral("plA"),
                                  banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                                        campo(QStringLiteral("n"), QStringLiteral("N"), QStringLiteral("plA"), 0, 0)),
                                  vista(QStringLiteral("plA"), {c.sql}) +
                                      vista(QStringLiteral("plB"), {QStringLiteral("SELECT N FROM KVO_PRUEBA_ESCRIBE")}));
        fb::Transaction tr(db);
        // the caller's own uncommitted row stays as it was and is seen by the report
        fb::Statement q(db, &tr);
        q.execSql(QStringLiteral("UPDATE ARTICULOS SET NOMBRE = 'Del llamador' WHERE ARTICULO_ID = 990102"));
        rpt::Reporte r = rpt::Reporte::desdeFlujo(t.toUtf8());
        if (c.rechazada) {
            try {
                r.ejecuta(db, tr);
                ADD_FAILURE() << "ran " << c.sql.toStdString();
            } catch (const rpt::ErrorReporte& e) {
                // The error has to name the view at fault, vplA, and not the one behind it.
                EXPECT_TRUE(e.texto().contains(QStringLiteral("vplA"))) << e.texto().toStdString();
            }
        } else {
            const rpt::Documento d = r.ejecuta(db, tr);
            // The procedure's single row really was printed, so the unchanged name below is not
            // due to a query that never ran.
            EXPECT_EQ(d.textos(0), QStringList{QStringLiteral("1")});
        }
        // Still inside the caller's transaction: the report's write must be gone already, without
        // the caller rolling back.
        EXPECT_EQ(nombre(tr), original) << c.sql.toStdString();
        tr.commit();
        // A new transaction sees what was really committed: article 990101 with its old name, and
        // the caller's change to 990102, which undoing the report's work must not take along.
        fb::Transaction otra(db);
        EXPECT_EQ(nombre(otra), original) << c.sql.toStdString();
        fb::Statement v(db, &otra);
        v.setSql(QStringLiteral("SELECT NOMBRE FROM ARTICULOS WHERE ARTICULO_ID = 990102"));
        v.exec();
        ASSERT_TRUE(v.next());
        EXPECT_EQ(v.field(0).asString(), QStringLiteral("Del llamador"));
        otra.commit();
    }
}

} // namespace

// DetailSortOrder: each document keeps its own lines in the view's order; a walk over every
// line of the linked view (TraverseAllData) goes by the linked field in the link's direction,
// whatever the master's order, each key's lines once even when the master repeats the key.
TEST_F(DocumentoEnlazado, OrdenDelDetalleEnlazado) {
    struct Caso {
        const char* orden;
        QStringList maestro; // the master view's SQL
        std::vector<int> documentos; // the master's rows (0-based documents)
        std::vector<int> todas;      // the documents of the whole walk, in order
    };
    const QStringList enOrden = {QStringLiteral("SELECT DOCTO_CM_ID, FOLIO FROM DOCTOS_CM"),
                                 QStringLiteral("WHERE DOCTO_CM_ID BETWEEN 990001 AND 990003 ORDER BY DOCTO_CM_ID")};
    // Folios run from OC-1 to OC-3, so the descending order gives documents 3, 2, 1.
    const QStringList alReves = {QStringLiteral("SELECT DOCTO_CM_ID, FOLIO FROM DOCTOS_CM"),
                                 QStringLiteral("WHERE DOCTO_CM_ID BETWEEN 990001 AND 990003 ORDER BY FOLIO DESC")};
    // UNION ALL keeps repeated rows, where a plain UNION would merge the two rows of document 1.
    // The master then has documents 1, 3, 1.
    const QStringList repetido = {QStringLiteral("SELECT DOCTO_CM_ID, FOLIO FROM DOCTOS_CM WHERE DOCTO_CM_ID = 990001"),
                                  QStringLiteral("UNION ALL SELECT DOCTO_CM_ID, FOLIO FROM DOCTOS_CM"),
                                  QStringLiteral("WHERE DOCTO_CM_ID = 990003"),
                                  QStringLiteral("UNION ALL SELECT DOCTO_CM_ID, FOLIO FROM DOCTOS_CM"),
                                  QStringLiteral("WHERE DOCTO_CM_ID = 990001")};
    // In the last case document 1 prints its own lines twice, once per master row, while the walk
    // gives document 3 and then document 1 once. Document 2 is not in the master, so its lines
    // appear in neither part.
    const Caso casos[] = {
        {"soAscending", enOrden, {0, 1, 2}, {0, 1, 2}},
        {"soDescending", enOrden, {0, 1, 2}, {2, 1, 0}},
        {"soAscending", alReves, {2, 1, 0}, {0, 1, 2}},
        {"soDescending", repetido, {0, 2, 0}, {2, 0}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(c.orden), c.maestro.join(QLatin1Char(' '))).toStdString());
        // Both subreports read plLin. The name prefix keeps their component names apart, and extra
        // carries the one property in which they differ.
        const auto lineasDe = [](const QString& nombre, const QString& extra) {
            return subreporte(nombre, QStringLiteral("pbChild"), 0, 6000, 100000, 5000,
                              hijo(QStringLiteral("plLin"),
                                   banda(nombre + QStringLiteral("Det"), QStringLiteral("TppDetailBand"), 4500,
                                         campo(nombre + QStringLiteral("Clave"), QStringLiteral("CLAVE_ARTICULO"),
                                               QStringLiteral("plLin"), 0, 0, 30000))),
                              extra);
        };
        // The detail band prints a folio and that document's own lines; the summary prints a label
        // and then the walk over all lines. The label is what splits the output into the two parts
        // compared below.
        const QString t = reporte(
            QStringLiteral("plEnc"),
            banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 12000,
                  campo(QStringLiteral("detFolio"), QStringLiteral("FOLIO"), QStringLiteral("plEnc"), 0, 0, 30000) +
                      lineasDe(QStringLiteral("srPropias"), {})) +
                banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 12000,
                      etiqueta(QStringLiteral("resL"), QStringLiteral("Todas las líneas"), 0, 0) +
                          lineasDe(QStringLiteral("srTodas"), QStringLiteral(" TraverseAllData = True\n"))),
            vista(QStringLiteral("plEnc"), c.maestro) +
                vistaEnlazada(QStringLiteral("plLin"), QStringLiteral("plEnc"),
                              {{QStringLiteral("DOCTO_CM_ID"), QStringLiteral("DOCTO_CM_ID")}},
                              {QStringLiteral("SELECT DOCTO_CM_ID, CLAVE_ARTICULO FROM DOCTOS_CM_DET"),
                               QStringLiteral("ORDER BY POSICION")},
                              QString::fromLatin1(c.orden)));
        // Parsed here as well because ejecuta gives back the document and not the Reporte, whose
        // omitidos list is checked.
        const rpt::Reporte r = rpt::Reporte::desdeFlujo(t.toUtf8());
        EXPECT_TRUE(r.omitidos.isEmpty()) << r.omitidos.join(QStringLiteral(" | ")).toStdString();
        const rpt::Documento doc = ejecuta(t.toUtf8());
        // Joining the texts of all pages leaves page breaks out of the comparison.
        QStringList textos;
        for (int i = 0; i < doc.paginas(); ++i)
            textos << doc.textos(i);
        const qsizetype todas = textos.indexOf(QStringLiteral("Todas las líneas"));
        ASSERT_GE(todas, 0);
        QStringList propias, enOrdenDelEnlace;
        for (int d : c.documentos) {
            // Each master row adds its folio followed by its lines, so a repeated document is
            // expected in full both times.
            propias << QStringLiteral("OC-%1").arg(d + 1);
            for (int p = 1; p <= kLineas[d]; ++p)
                propias << claveLinea(kPrimerDocto + d, p);
        }
        for (int d : c.todas)
            for (int p = 1; p <= kLineas[d]; ++p)
                enOrdenDelEnlace << claveLinea(kPrimerDocto + d, p);
        // Whole lists are compared, so a line too many, one missing or one out of place fails as
        // well.
        EXPECT_EQ(textos.mid(0, todas), propias);
        EXPECT_EQ(textos.mid(todas + 1), enOrdenDelEnlace);
    }
}
