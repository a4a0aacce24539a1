// Layout of subreports, kept-together groups, shifted components, pictures, bar codes and
// check boxes over rows given by hand; what does not print as designed is named.

#include "apoyo.h"
#include "support/plantillas.h"
#include "support/testenv.h"

#include "report/reporte.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace plantillas;

namespace {

// Builds a table by asking valor for each cell, row by row and left to right, with both indices
// starting at 0. With filas at 0 it still has its column names, so a test can tell an empty table
// from an absent one.
rpt::Tabla tabla(const QStringList& columnas, int filas, const std::function<rpt::Dato(int, int)>& valor) {
    rpt::Tabla t;
    t.columnas = columnas;
    for (int f = 0; f < filas; ++f) {
        std::vector<rpt::Dato> fila;
        for (int c = 0; c < columnas.size(); ++c)
            fila.push_back(valor(f, c));
        t.filas.push_back(std::move(fila));
    }
    return t;
}

// One-column table whose values count from 1: filasN(3, "S") holds S1, S2 and S3. The tests look
// rows up by these texts, so a prefix must not give a text that a label of the same report also
// prints.
rpt::Tabla filasN(int n, const QString& prefijo) {
    return tabla({QStringLiteral("N")}, n, [&](int f, int) { return rpt::Dato{prefijo + QString::number(f + 1)}; });
}

// Pages as lists of the texts drawn on them.
std::vector<QStringList> paginas(const rpt::Documento& d) {
    // The place in the vector is the page index, counted from 0, so what pagina returns can be
    // used directly as an index into it.
    std::vector<QStringList> r;
    for (int i = 0; i < d.paginas(); ++i)
        r.push_back(d.textos(i));
    return r;
}

// Index of the first page that draws exactly this text, or -1 when no page does.
// QStringList::contains compares whole strings, so looking for S1 does not stop at S10. For a text
// repeated on several pages only the first is reported, so finding B on page 1 also proves that
// page 0 lacks it.
int pagina(const rpt::Documento& d, const QString& texto) {
    for (int i = 0; i < d.paginas(); ++i)
        if (d.textos(i).contains(texto)) return i;
    return -1;
}

// Detail band with a single field that prints column N of the given pipeline. The pipeline's name
// goes into the names of both band and field, so a parent and its child report can each have one
// in the same template without a clash. Heights are in thousandths of a millimetre, so the default
// row is 5 mm.
QString fila(const QString& pipeline, int alto = 5000) {
    return banda(QStringLiteral("det") + pipeline, QStringLiteral("TppDetailBand"), alto,
                 campo(QStringLiteral("n") + pipeline, QStringLiteral("N"), pipeline, 0, 0));
}

// Shared by all the tests here, including the last one, which stands after the unnamed namespace
// closes but can still name the fixture because it is in the same translation unit.
class Maquetado : public ::testing::Test {
protected:
    // Runs ahead of each test body. The tests measure text, paint images and create QPrinter
    // objects, and Qt needs an application object to exist for that.
    void SetUp() override { apoyo::aplicacion(); }
};

TEST_F(Maquetado, SeccionEnPaginasPropiasConSuNumeracion) {
    // The child report has its own header, rows and footer. Its texts differ from the parent's
    // (Anexo against Principal), which lets the checks below tell whose header a page carries.
    // Both footers print the same kind of page number, so there only the numbers tell them apart.
    const QString seccion = hijo(QStringLiteral("plS"),
                                 banda(QStringLiteral("sEnc"), QStringLiteral("TppHeaderBand"), 8000,
                                       etiqueta(QStringLiteral("sEncL"), QStringLiteral("Anexo"), 0, 0)) +
                                     fila(QStringLiteral("plS")) +
                                     banda(QStringLiteral("sPie"), QStringLiteral("TppFooterBand"), 6000,
                                           variable(QStringLiteral("sPag"), QStringLiteral("vtPageSetDesc"), 0, 0)));
    // The paper is 100 mm high. Less two margins of 6.35 mm, the 8 mm header and the 6 mm footer,
    // 73.3 mm are left, which is 14 rows of 5 mm: the 25 rows of the section fill one page and run
    // on to a second.
    const QString t = reporte(
        QString(),
        banda(QStringLiteral("enc"), QStringLiteral("TppHeaderBand"), 8000,
              etiqueta(QStringLiteral("encL"), QStringLiteral("Principal"), 0, 0)) +
            banda(QStringLiteral("tit"), QStringLiteral("TppTitleBand"), 8000,
                  etiqueta(QStringLiteral("titL"), QStringLiteral("Portada"), 0, 0)) +
            banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                  subreporte(QStringLiteral("srSec"), QStringLiteral("pbSection"), 0, 0, 100000, 5000, seccion,
                             QStringLiteral(" ResetPageNo = True\n"))) +
            banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 8000,
                  etiqueta(QStringLiteral("resL"), QStringLiteral("Fin"), 0, 0)) +
            banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 6000,
                  variable(QStringLiteral("pag"), QStringLiteral("vtPageSetDesc"), 0, 0)),
        {}, 215900, 100000);
    rpt::Datos datos;
    // The key is the pipeline's name in upper case although the template writes plS; the other
    // tests enter their data in the same way.
    datos.insert(QStringLiteral("PLS"), filasN(25, QStringLiteral("S")));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    const auto p = paginas(d);
    // Stops here on a short document, because p[0] and the pages of the section are indexed below.
    // The expected pages are the parent's first, two of the section and the parent's last, so
    // four.
    ASSERT_GE(d.paginas(), 4);
    // the parent's first page, then the section's pages under its own header and numbers
    EXPECT_TRUE(p[0].contains(QStringLiteral("Portada")));
    EXPECT_FALSE(p[0].contains(QStringLiteral("S1")));
    const int primera = pagina(d, QStringLiteral("S1"));
    const int ultima = pagina(d, QStringLiteral("S25"));
    // Rejects both -1, which would index p out of range in the loop, and 0, which would mean the
    // section began on the parent's own page.
    ASSERT_GT(primera, 0);
    // Number of pages in the section alone. With S1 on page 1 and S25 on page 2 it is 2, so the
    // footers must read "Página 1 de 2" and "Página 2 de 2": both the number and the total leave
    // out the parent's pages.
    const int n = ultima - primera + 1;
    for (int i = primera; i <= ultima; ++i) {
        EXPECT_TRUE(p[size_t(i)].contains(QStringLiteral("Anexo"))) << i;
        EXPECT_FALSE(p[size_t(i)].contains(QStringLiteral("Principal"))) << i;
        EXPECT_TRUE(p[size_t(i)].contains(QStringLiteral("Página %1 de %2").arg(i - primera + 1).arg(n))) << i;
    }
    // the parent goes on after it; no page is left empty
    EXPECT_EQ(pagina(d, QStringLiteral("Fin")), ultima + 1);
    // The page with Fin has index ultima + 1 and must be the last, so the count is one more. With
    // the section on pages 1 and 2, Fin is on page 3 and the document has 4.
    EXPECT_EQ(d.paginas(), ultima + 2);
}

TEST_F(Maquetado, SubreporteFijoSeCortaEnSuCajaYLoDice) {
    // The fixed box is 12 mm high and the rows are 5 mm each: F1 and F2 end at 10 mm, while F3
    // would end at 15 mm and is cut. The label at 15 mm lies below the box and must stay there,
    // since a fixed subreport does not push anything down.
    const QString t = reporte(
        QString(),
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 20000,
              subreporte(QStringLiteral("srFijo"), QStringLiteral("pbFixed"), 0, 0, 100000, 12000,
                         hijo(QStringLiteral("plF"), fila(QStringLiteral("plF")))) +
                  etiqueta(QStringLiteral("despues"), QStringLiteral("Debajo"), 0, 15000)));
    rpt::Datos datos;
    datos.insert(QStringLiteral("PLF"), filasN(10, QStringLiteral("F")));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    ASSERT_EQ(d.paginas(), 1);
    QStringList textos = d.textos(0);
    // Sorted so that the comparison depends on which texts are drawn and not on the order in which
    // the layout adds them.
    textos.sort();
    EXPECT_EQ(textos, (QStringList{QStringLiteral("Debajo"), QStringLiteral("F1"), QStringLiteral("F2")}));
    // Eight rows are lost but a single entry is expected, naming the subreport and not each row.
    // The ASSERT also guards the call to first() below, which needs a list that is not empty.
    ASSERT_EQ(d.omitidos().size(), 1);
    EXPECT_TRUE(d.omitidos().first().contains(QStringLiteral("srFijo")));
}

TEST_F(Maquetado, LoQueSeDesplazaBajoUnSubreporteVaTrasSuFin) {
    // The subreport is designed 5 mm high and grows with its rows. Two labels start below its
    // designed end: "fijo", beside it and without ShiftRelativeTo, and "movido", which is tied to
    // srHijo. Only the second may move.
    const QString t = reporte(
        QString(),
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 20000,
              subreporte(QStringLiteral("srHijo"), QStringLiteral("pbChild"), 0, 0, 100000, 5000,
                         hijo(QStringLiteral("plH"), fila(QStringLiteral("plH")))) +
                  etiqueta(QStringLiteral("fijo"), QStringLiteral("Fijo"), 120000, 10000) +
                  etiqueta(QStringLiteral("movido"), QStringLiteral("Movido"), 0, 8000, 60000,
                           QStringLiteral(" ShiftRelativeTo = srHijo\n"))) +
            banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 5000,
                  etiqueta(QStringLiteral("resL"), QStringLiteral("Resumen"), 0, 0)));
    rpt::Datos datos;
    datos.insert(QStringLiteral("PLH"), filasN(6, QStringLiteral("H")));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    ASSERT_EQ(d.paginas(), 1);
    // Top of the first element on page 0 with exactly this text, or -1 if there is none. Heights
    // are compared as differences from H1, the first row at the top of the band, so the page
    // margin drops out of the sums.
    const auto y = [&](const QString& texto) {
        for (const rpt::Elemento& e : d.pagina(0).elementos)
            if (e.texto == texto) return e.caja.top();
        return -1.0;
    };
    // six rows of 5 mm from the band's top; "Movido" keeps its 3 mm below the subreport's end
    EXPECT_NEAR(y(QStringLiteral("Movido")) - y(QStringLiteral("H1")), 30000 + 3000, 1);
    // A label with no ShiftRelativeTo keeps its designed 10 mm from the top of the band, although
    // the subreport next to it now reaches 30 mm.
    EXPECT_NEAR(y(QStringLiteral("Fijo")) - y(QStringLiteral("H1")), 10000, 1);
    // the band grows: what follows starts below the moved label
    EXPECT_GT(y(QStringLiteral("Resumen")), y(QStringLiteral("Movido")));
}

TEST_F(Maquetado, GrupoJuntoPasaEnteroALaSiguientePagina) {
    // The group header prints column G itself, so the text B marks the page where the header of
    // the second group lands. With the header and the footer at 5 mm each, a group of 8 rows takes
    // 5 + 40 + 5 = 50 mm.
    const QString grupo = QStringLiteral(
        "object grp: TppGroup\n BreakName = 'G'\n KeepTogether = True\n"
        " object gEnc: TppGroupHeaderBand\n mmHeight = 5000\n"
        "  object gEncT: TppDBText\n DataField = 'G'\n DataPipeline = plG\n mmLeft = 0\n mmTop = 0\n"
        "   mmWidth = 30000\n mmHeight = 4000\n  end\n end\n"
        " object gPie: TppGroupFooterBand\n mmHeight = 5000\n end\nend\n");
    const QString t = reporte(QStringLiteral("plG"), grupo + fila(QStringLiteral("plG")), {}, 215900, 100000);
    rpt::Datos datos;
    // 8 rows of group A, then 8 of group B
    datos.insert(QStringLiteral("PLG"),
                 tabla({QStringLiteral("G"), QStringLiteral("N")}, 16, [](int f, int c) {
                     // Row indices 0 to 7 are group A with N1 to N8, and 8 to 15 are group B with
                     // N9 to N16. The rows arrive already ordered by G, so the value changes just
                     // once.
                     return c == 0 ? rpt::Dato{f < 8 ? QStringLiteral("A") : QStringLiteral("B")}
                                   : rpt::Dato{QStringLiteral("N%1").arg(f + 1)};
                 }));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    // group A takes 50 mm of the 87.3 mm; B (50 mm) would be split, so it starts the next page
    ASSERT_EQ(d.paginas(), 2);
    // After A, 37.3 mm of the page are free, enough for the header of B and six of its rows.
    // Finding both the header and N9 on the second page therefore shows that the group moved as a
    // whole, and N8 on the first shows that A was left alone.
    EXPECT_EQ(pagina(d, QStringLiteral("B")), 1);
    EXPECT_EQ(pagina(d, QStringLiteral("N9")), 1);
    EXPECT_EQ(pagina(d, QStringLiteral("N8")), 0);
}

TEST_F(Maquetado, EncabezadoQueNoSaleEnLaUltimaPagina) {
    // On 60 mm of paper, 47.3 mm remain between the margins and 39.3 mm below the header, so seven
    // rows fit on the first page and the other five go on to the second.
    const QString t = reporte(QStringLiteral("plE"),
                              banda(QStringLiteral("enc"), QStringLiteral("TppHeaderBand"), 8000,
                                    etiqueta(QStringLiteral("encL"), QStringLiteral("Encabezado"), 0, 0),
                                    QStringLiteral(" PrintOnLastPage = False\n")) +
                                  fila(QStringLiteral("plE")),
                              {}, 215900, 60000);
    rpt::Datos datos;
    datos.insert(QStringLiteral("PLE"), filasN(12, QStringLiteral("E")));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    // With one page only, the loop below would check nothing and the test could pass without ever
    // seeing the header printed.
    ASSERT_GE(d.paginas(), 2);
    // The bound leaves out the last page, which is checked on its own afterwards.
    for (int i = 0; i + 1 < d.paginas(); ++i)
        EXPECT_TRUE(d.textos(i).contains(QStringLiteral("Encabezado"))) << i;
    EXPECT_FALSE(d.textos(d.paginas() - 1).contains(QStringLiteral("Encabezado")));
}

// What is not printed as designed is named for the user.
TEST_F(Maquetado, LoQueNoSeImprimeSeNombra) {
    QByteArray emf = plantillas::grafico("TMetafile", QByteArray("\x01\x00\x00\x00 not a picture", 20));
    // One case of each kind that is left out: rich text, a variable with no type or calculation, a
    // metafile, a PostNet bar code, a rotated label and a code module, the last one outside any
    // band. The two labels differ mainly in their Angle, so they show that the property counts by
    // its value and not by its presence.
    const QString t = reporte(
        QString(),
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 20000,
              QStringLiteral("object rtNotas: TppRichText\n mmLeft = 0\n mmTop = 0\n mmWidth = 10000\n mmHeight = 4000\nend\n") +
                  QStringLiteral("object varTotal: TppVariable\n mmLeft = 0\n mmTop = 0\n mmWidth = 10000\n mmHeight = 4000\nend\n") +
                  imagen(QStringLiteral("imgMeta"), emf, 0, 0, 10000, 10000) +
                  QStringLiteral("object bcPostal: TppBarCode\n BarCodeType = bcPostNet\n Data = '12345'\n mmLeft = 0\n"
                                 " mmTop = 0\n mmWidth = 10000\n mmHeight = 4000\nend\n") +
                  etiqueta(QStringLiteral("girada"), QStringLiteral("Girada"), 0, 5000, 60000, QStringLiteral(" Angle = 90\n")) +
                  etiqueta(QStringLiteral("normal"), QStringLiteral("Normal"), 0, 10000, 60000, QStringLiteral(" Angle = 0\n"))) +
            QStringLiteral("object raCodeModule1: TraCodeModule\nend\n"));
    // These names are known as soon as the template is read, before there is any data; what
    // depends on the rows is reported by the Documento that genera returns.
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(t.toUtf8());
    // Joined into one string so that each fragment can be looked for without fixing which entry
    // holds it or in what order the entries come.
    const QString todo = r.omitidos.join(QStringLiteral(" | "));
    for (const char* s : {"rtNotas (TppRichText)", "varTotal", "imgMeta", "TMetafile", "bcPostal", "bcPostNet",
                          "girada.Angle = 90", "TraCodeModule"})
        EXPECT_TRUE(todo.contains(QString::fromLatin1(s))) << s << " not in: " << todo.toStdString();
    // The comparison is case-sensitive and looks for the component's name, normal. An Angle of 0
    // changes nothing in print and must not be reported. The label "girada" is both named above
    // and printed below: what gets left out is its rotation, not its text.
    EXPECT_FALSE(todo.contains(QStringLiteral("normal"))) << todo.toStdString();
    // the rest still prints
    EXPECT_TRUE(r.genera({}).textos(0).contains(QStringLiteral("Girada")));
    // a template with nothing left out has nothing to say
    EXPECT_TRUE(rpt::Reporte::desdeFlujo(reporte(QString(), fila(QStringLiteral("plX"))).toUtf8()).omitidos.isEmpty());
}

// Draws one symbol of each kind, saves the page as PDF and reads the bars back from the file, so
// the bars themselves are tested and not just the elements of the layout.
TEST_F(Maquetado, CodigosDeBarrasDeCadaTipoSeLeen) {
    struct Caso {
        const char* tipo;
        const char* dato;
        const char* leido; // zbarimg's reading: check digits included, UPC-A as EAN-13
    };
    // The EAN and UPC data come without their check digit, which the drawing adds even with
    // CalcCheckDigit = False. For 750100000001 the digits weighted 1 and 3 in turn add up to 28,
    // so the digit is 2. UPC-A 03600029145 gets a 2 as well, and the reader puts a 0 in front to
    // give 13 digits. Interleaved 2 of 5 encodes digits in pairs, hence an even number of them.
    const Caso casos[] = {
        {"bcCode128", "KVO-128/a", "KVO-128/a"}, {"bcCode39", "KVO39", "KVO39"},
        {"bcEAN_13", "750100000001", "7501000000012"}, {"bcEAN_8", "9638507", "96385074"},
        {"bcUPC_A", "03600029145", "0036000291452"}, {"bcInt2of5", "12345670", "12345670"},
    };
    QString bandas;
    // The limit is the length of casos written out. A case added to the table needs it raised too,
    // because the expected readings further down are taken from the whole table.
    for (int i = 0; i < 6; ++i) {
        const Caso& c = casos[i];
        // Each arg call fills the lowest-numbered markers still left, so the calls must keep this
        // order: index, then type and data together, then position. The symbols are 18 mm high and
        // start every 30 mm, which leaves 12 mm between them; the last ends at 168 mm, inside the
        // 200 mm band.
        bandas += QStringLiteral("object bc%1: TppBarCode\n BarCodeType = %2\n Data = '%3'\n mmBarWidth = 400\n"
                                 " CalcCheckDigit = False\n Font.Name = 'Arial'\n Font.Size = 8\n mmLeft = 10000\n"
                                 " mmTop = %4\n mmWidth = 150000\n mmHeight = 18000\nend\n")
                      .arg(i)
                      .arg(QString::fromLatin1(c.tipo), QString::fromLatin1(c.dato))
                      .arg(i * 30000);
    }
    const QString t = reporte(QString(), banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 200000, bandas));
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(t.toUtf8());
    // Both lists must be empty: this one covers what the template asks for, and the one of the
    // document covers data that a symbol refused while being laid out.
    EXPECT_TRUE(r.omitidos.isEmpty()) << r.omitidos.join(QLatin1Char(',')).toStdString();
    const rpt::Documento d = r.genera({});
    EXPECT_TRUE(d.omitidos().isEmpty()) << d.omitidos().join(QLatin1Char(',')).toStdString();
    testenv::TempDir dir;
    const QString pdf = dir.file(QStringLiteral("barras.pdf"));
    d.guardaPdf(pdf);
    QStringList leidos = apoyo::codigosPdf(pdf, 1, 203);
    QStringList esperados;
    for (const Caso& c : casos)
        esperados << QString::fromLatin1(c.leido);
    // Both lists are sorted because the reader need not return the symbols in the order in which
    // they stand on the page. Equality of the lists also rules out extra or repeated readings.
    leidos.sort();
    esperados.sort();
    EXPECT_EQ(leidos, esperados);
    // the human-readable line under the bars, check digits included
    EXPECT_TRUE(d.textos(0).contains(QStringLiteral("7501000000012"))) << d.textos(0).join(QLatin1Char(',')).toStdString();
}

TEST_F(Maquetado, DatoQueElCodigoNoAceptaSeNombra) {
    // The symbol takes its data from column N, so the same component gets a good value in one row
    // and a bad one in the next. Only the data can tell them apart, which is why the refusal
    // appears in the document and not in the template's list.
    const QString t = reporte(QStringLiteral("plB"),
                              banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 15000,
                                    codigoBarras(QStringLiteral("bcEan"), QStringLiteral("N"), QStringLiteral("plB"), 0,
                                                 0, 60000, 12000, QStringLiteral("bcEAN_13"))));
    rpt::Datos datos;
    datos.insert(QStringLiteral("PLB"), tabla({QStringLiteral("N")}, 2, [](int f, int) {
                     // The first value is a full EAN-13 with its check digit, accepted as it
                     // stands; the test above gives the 12 digits without it. ABC has no digits at
                     // all and must be the one entry, named with both the component and the value.
                     return rpt::Dato{f == 0 ? QStringLiteral("7501000000012") : QStringLiteral("ABC")};
                 }));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    ASSERT_EQ(d.omitidos().size(), 1);
    EXPECT_TRUE(d.omitidos().first().contains(QStringLiteral("bcEan"))) << d.omitidos().first().toStdString();
    EXPECT_TRUE(d.omitidos().first().contains(QStringLiteral("ABC")));
}

// Code 128 carries Latin-1 only: a key with a Windows-1252 letter outside it is named as refused
// data and draws nothing, never bars or a line of "?".
TEST_F(Maquetado, Code128RehusaLetrasQueNoLleva) {
    const QString t = reporte(QStringLiteral("plB"),
                              banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 15000,
                                    codigoBarras(QStringLiteral("bcClave"), QStringLiteral("N"), QStringLiteral("plB"),
                                                 0, 0, 80000, 12000, QStringLiteral("bcCode128"))));
    // The euro sign, Œ and Š have codes in Windows-1252 but none in Latin-1. The good key stands
    // last, so the first three entries of the list line up with the first three keys by index.
    const QStringList claves = {QStringLiteral("AB€1"), QStringLiteral("Œ1"), QStringLiteral("Š1"), QStringLiteral("AB-1")};
    rpt::Datos datos;
    datos.insert(QStringLiteral("PLB"), tabla({QStringLiteral("N")}, int(claves.size()),
                                              [&](int f, int) { return rpt::Dato{claves[f]}; }));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    // Exactly three, so that AB-1 is not reported; it also protects the indexing in the loop
    // below.
    ASSERT_EQ(d.omitidos().size(), 3) << d.omitidos().join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(claves[i].toStdString());
        EXPECT_TRUE(d.omitidos()[i].contains(QStringLiteral("bcClave")));
        // The quotes belong to the text looked for, so the key must be quoted whole and with its
        // own letter: a message with "AB?1" in it would not match "AB€1".
        EXPECT_TRUE(d.omitidos()[i].contains(QLatin1Char('"') + claves[i] + QLatin1Char('"')))
            << d.omitidos()[i].toStdString();
    }
    QStringList textos;
    for (int p = 0; p < d.paginas(); ++p) textos << d.textos(p);
    // Gathered over all the pages and compared as a whole list, so a refused row that still drew
    // its line of text, even an altered one, would show up as an extra entry.
    EXPECT_EQ(textos, QStringList{QStringLiteral("AB-1")}); // the line under the one symbol drawn
}

TEST_F(Maquetado, CasillasDeLasColumnasSN) {
    // The box is tied to column ACTIVO, whose value arrives in a different type in each case:
    // text, an empty Dato, a whole number or a bool.
    const QString casilla = QStringLiteral(
        "object chk: TppDBCheckBox\n DataField = 'ACTIVO'\n DataPipeline = plC\n mmLeft = 0\n mmTop = 0\n"
        " mmWidth = 4000\n mmHeight = 4000\nend\n");
    const QString t = reporte(QStringLiteral("plC"), banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000, casilla));
    struct Caso {
        rpt::Dato valor;
        bool marcada;
    };
    // S, the number 1 and true tick the box. N, a lone space and a Dato with no value leave it
    // empty; the empty Dato must neither fail nor count as ticked.
    const Caso casos[] = {{QStringLiteral("S"), true}, {QStringLiteral("N"), false}, {rpt::Dato{}, false},
                          {qint64(1), true},           {true, true},                 {QStringLiteral(" "), false}};
    for (const Caso& c : casos) {
        rpt::Datos datos;
        datos.insert(QStringLiteral("PLC"), tabla({QStringLiteral("ACTIVO")}, 1, [&](int, int) { return c.valor; }));
        const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
        // The box is drawn as one rectangle and the mark as two lines. Each comparison adds 1 or
        // 0, so S gives 1 and 2, and N gives 1 and 0: an empty box is still drawn and is not left
        // out.
        int cuadros = 0, trazos = 0;
        for (const rpt::Elemento& e : d.pagina(0).elementos) {
            cuadros += e.tipo == rpt::Elemento::Tipo::Rectangulo;
            trazos += e.tipo == rpt::Elemento::Tipo::Linea;
        }
        EXPECT_EQ(cuadros, 1);
        EXPECT_EQ(trazos, c.marcada ? 2 : 0) << rpt::textoDato(c.valor, {}, {}).toStdString();
    }
}

TEST_F(Maquetado, CopiasIntercaladoYDosCarasDeLaPlantilla) {
    // Paper and margin are passed explicitly because the setup text comes after them in the
    // argument list. The values asked for are unlike a plain single uncollated job: three copies,
    // not collated, turned on the long side.
    const QString t = reporte(QString(), fila(QStringLiteral("plX")), {}, 215900, 279400, 6350,
                              QStringLiteral(" PrinterSetup.Copies = 3\n PrinterSetup.Collation = False\n"
                                             " PrinterSetup.Duplex = dpVertical\n"));
    // No data is needed: the copies, the collation and the sides come from the template and travel
    // with the document.
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera({});
    EXPECT_EQ(d.copias, 3);
    EXPECT_FALSE(d.intercaladas);
    EXPECT_EQ(d.duplex, rpt::Documento::Duplex::Vertical);
    QPrinter p(QPrinter::HighResolution);
    // The output format is set before aplicaCopias, since the check on the sides at the end
    // depends on the printer writing a PDF. Copies and collation must reach the printer even so.
    p.setOutputFormat(QPrinter::PdfFormat);
    d.aplicaCopias(p);
    EXPECT_EQ(p.copyCount(), 3);
    EXPECT_FALSE(p.collateCopies());
    // a PDF file has no sides
    EXPECT_NE(p.duplex(), QPrinter::DuplexLongSide);
}

TEST_F(Maquetado, ImagenesPorSuFirmaYSusAjustes) {
    // Twice as wide as high, so that a picture stretched without keeping its aspect would fill the
    // square box below and be caught by the height check. One flat colour makes a single pixel
    // enough to recognise it.
    QImage azul(40, 20, QImage::Format_RGB32);
    azul.fill(Qt::blue);
    // Encodes the same picture in memory in the format asked for; the buffer writes straight into
    // b.
    const auto bytes = [&](const char* formato) {
        QByteArray b;
        QBuffer f(&b);
        f.open(QIODevice::WriteOnly);
        azul.save(&f, formato);
        return b;
    };
    QByteArray bmp = bytes("BMP");
    // A TBitmap carries four bytes with the length of the data, low byte first, ahead of the BMP
    // file itself. The JPEG and PNG cases are handed over with no such prefix.
    QByteArray largo(4, 0);
    qToLittleEndian<qint32>(qint32(bmp.size()), largo.data());
    struct Caso {
        const char* nombre;
        QByteArray picture;
    };
    const Caso casos[] = {
        {"bitmap", grafico("TBitmap", largo + bmp)},
        {"jpeg", grafico("TJPEGImage", bytes("JPEG"))},
        {"png", grafico("TPngImage", bytes("PNG"))},
    };
    for (const Caso& c : casos) {
        // 40 x 20 mm box, the picture kept 2:1: stretched with its aspect it fills the box's width
        const QString t = reporte(QString(), banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 50000,
                                                   imagen(QStringLiteral("img"), c.picture, 0, 0, 40000, 40000,
                                                          QStringLiteral(" Stretch = True\n MaintainAspectRatio = True\n"
                                                                         " Center = True\n"))));
        const rpt::Reporte r = rpt::Reporte::desdeFlujo(t.toUtf8());
        EXPECT_TRUE(r.omitidos.isEmpty()) << c.nombre;
        const rpt::Documento d = r.genera({});
        // The template holds a single picture, so at most one element matches. Null means that
        // nothing was drawn, and the ASSERT after the loop stops before e is used.
        const rpt::Elemento* e = nullptr;
        for (const rpt::Elemento& k : d.pagina(0).elementos)
            if (k.tipo == rpt::Elemento::Tipo::Imagen) e = &k;
        ASSERT_NE(e, nullptr) << c.nombre;
        // The box passed is 40 by 40 mm. Keeping 2:1, the width is the first to reach its limit,
        // which gives 40 by 20 mm. The 20 mm left over are split in two, so the top is the 6.35 mm
        // margin plus 10 mm: 16350.
        EXPECT_NEAR(e->caja.width(), 40000, 1) << c.nombre;
        EXPECT_NEAR(e->caja.height(), 20000, 1) << c.nombre;
        EXPECT_NEAR(e->caja.top(), 6350 + 10000, 1) << c.nombre; // centred in the box
        // Painted at 100 dots per inch, hence millimetres * 100 / 25.4 for a pixel. The middle of
        // the box is at 26.35 mm both across and down, pixel 103. Because the picture is centred,
        // this point is its middle too.
        const QImage p = d.imagen(0, 100);
        const QColor centro = p.pixelColor(int((6.35 + 20) * 100 / 25.4), int((6.35 + 20) * 100 / 25.4));
        // Loose limits in place of an exact blue, because JPEG is lossy and may shift the colour
        // slightly.
        EXPECT_LT(centro.red(), 40) << c.nombre;
        EXPECT_GT(centro.blue(), 200) << c.nombre;
    }
}

// A stretching memo taller than the room left goes on on the next pages, footer and header
// around each break; kept together and fitting one page, it moves whole instead.
TEST_F(Maquetado, MemoQueNoCabeSigueEnLaPaginaSiguiente) {
    for (const bool junto : {false, true}) {
        // When it may split, the note has 60 lines on 150 mm of paper, where 123.3 mm are left
        // between header and footer. Even at 9 points a line with no spacing they need 190 mm, so
        // at least one break is certain. When kept together, 45 lines go on letter paper.
        const int renglones = junto ? 45 : 60;
        QStringList lineas;
        for (int i = 1; i <= renglones; ++i)
            lineas << QStringLiteral("Renglón %1 de la nota").arg(i);
        const QString nota = lineas.join(QLatin1Char('\n'));
        // The KeepTogether line goes in through %1 or leaves nothing there, so the two passes use
        // the same memo except for that property. Its 4 mm are only the designed height: Stretch
        // lets it grow with the text, and phDynamic lets the band grow with it.
        const QString memo = QStringLiteral(
                                 "object nota: TppDBMemo\n DataField = 'NOTA'\n DataPipeline = plM\n Stretch = True\n"
                                 " Font.Name = 'Arial'\n Font.Size = 9\n mmLeft = 0\n mmTop = 0\n mmWidth = 150000\n"
                                 " mmHeight = 4000\n%1end\n")
                                 .arg(junto ? QStringLiteral(" KeepTogether = True\n") : QString());
        const QString t = reporte(
            QStringLiteral("plM"),
            banda(QStringLiteral("enc"), QStringLiteral("TppHeaderBand"), 8000,
                  etiqueta(QStringLiteral("encL"), QStringLiteral("Notas"), 0, 0)) +
                banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000, memo,
                      QStringLiteral(" PrintHeight = phDynamic\n")) +
                banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 6000,
                      variable(QStringLiteral("pag"), QStringLiteral("vtPageSetDesc"), 0, 0)),
            {}, 215900, junto ? 279400 : 150000);
        rpt::Datos datos;
        // a first note (half a page when kept together), then the long one
        QStringList primera{QStringLiteral("Corta")};
        // The condition on junto is part of the loop's own test, so in the other pass no line is
        // added and the first note is just "Corta". When kept together it has 1 + 30 = 31 lines.
        for (int i = 1; junto && i <= 30; ++i)
            primera << QStringLiteral("Primera %1").arg(i);
        datos.insert(QStringLiteral("PLM"), tabla({QStringLiteral("NOTA")}, 2, [&](int f, int) {
                         return rpt::Dato{f == 0 ? primera.join(QLatin1Char('\n')) : nota};
                     }));
        const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
        // The pieces of the long note in page order. A piece is taken only if it starts with
        // "Renglón", so one that began in the middle of a line would be left out and the
        // comparisons below would fail.
        QString unida;
        for (int i = 0; i < d.paginas(); ++i) {
            const QStringList textos = d.textos(i);
            EXPECT_TRUE(textos.contains(QStringLiteral("Notas"))) << i;
            // The total must count the pages that the breaks of the memo added, so this fails if
            // the footer's total was fixed before the memo was split.
            EXPECT_TRUE(textos.contains(QStringLiteral("Página %1 de %2").arg(i + 1).arg(d.paginas()))) << i;
            for (const QString& x : textos)
                if (x.startsWith(QStringLiteral("Renglón"))) unida += x;
        }
        // every line once, in order, split only between lines
        EXPECT_EQ(unida.count(QStringLiteral("Renglón")), renglones) << junto;
        // Line breaks are taken out on both sides because a page break may fall in place of one.
        // remove changes unida itself, so the count of lines comes first; nota is const and is
        // copied.
        EXPECT_EQ(unida.remove(QLatin1Char('\n')), QString(nota).remove(QLatin1Char('\n'))) << junto;
        if (junto) {
            // the long note (45 lines) fits a letter page, not below the first (31 lines): it starts the second, whole
            ASSERT_EQ(d.paginas(), 2);
            EXPECT_TRUE(d.textos(0).join(QLatin1Char(' ')).contains(QStringLiteral("Corta")));
            EXPECT_EQ(d.textos(0).filter(QStringLiteral("Renglón")).size(), 0);
            // One text on the second page, together with none on the first, means that the 45
            // lines were drawn as a single piece.
            EXPECT_EQ(d.textos(1).filter(QStringLiteral("Renglón")).size(), 1);
        } else {
            EXPECT_GE(d.paginas(), 2);
            EXPECT_EQ(d.textos(0).filter(QStringLiteral("Renglón 1 de la nota\n")).size(), 1)
                << d.textos(0).join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(Maquetado, DetalleEnColumnas) {
    struct Caso {
        const char* recorrido;
        int filas;
        // where rows 1, 2, 11 and 31 print: column and page
        int columna2, columna11, pagina31;
    };
    // Going down first, C1 to C10 fill the first column and C11 starts the second. Going across
    // first, C2 is already in the second column, and C11, with index 10, is there too because 10
    // mod 3 is 1. Both ways a page holds 30 rows, so C31 opens the next page.
    const Caso casos[] = {{"ctTopToBottom", 31, 0, 1, 1}, {"ctLeftToRight", 31, 1, 1, 1}};
    for (const Caso& c : casos) {
        // 60 mm of paper less 5 mm margins: ten 5 mm rows per column, three 60 mm columns
        const QString t = reporte(QStringLiteral("plC"),
                                  fila(QStringLiteral("plC")) +
                                      banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 5000,
                                            etiqueta(QStringLiteral("fin"), QStringLiteral("Fin"), 0, 0)),
                                  {}, 200000, 60000, 5000,
                                  QStringLiteral(" Columns = 3\n mmColumnWidth = 60000\n ColumnTraversal = %1\n")
                                      .arg(QString::fromLatin1(c.recorrido)));
        rpt::Datos datos;
        datos.insert(QStringLiteral("PLC"), filasN(c.filas, QStringLiteral("C")));
        const rpt::Reporte r = rpt::Reporte::desdeFlujo(t.toUtf8());
        EXPECT_TRUE(r.omitidos.isEmpty()) << r.omitidos.join(QLatin1Char(',')).toStdString();
        const rpt::Documento d = r.genera(datos);
        // Page, left and top of the first element with exactly this text, or page -1 if it is not
        // drawn. The return type is written out in both places because a lambda without a declared
        // type must return the same one throughout.
        const auto donde = [&](const QString& texto) {
            for (int p = 0; p < d.paginas(); ++p)
                for (const rpt::Elemento& e : d.pagina(p).elementos)
                    if (e.texto == texto) return std::tuple<int, double, double>(p, e.caja.left(), e.caja.top());
            return std::tuple<int, double, double>(-1, 0, 0);
        };
        const auto [p1, x1, y1] = donde(QStringLiteral("C1"));
        const auto [p2, x2, y2] = donde(QStringLiteral("C2"));
        const auto [p11, x11, y11] = donde(QStringLiteral("C11"));
        const auto [p31, x31, y31] = donde(QStringLiteral("C31"));
        EXPECT_EQ(p1, 0);
        // Positions are compared with C1, so the left margin drops out and the difference is a
        // whole number of 60 mm columns.
        EXPECT_NEAR(x2 - x1, c.columna2 * 60000, 1) << c.recorrido;
        EXPECT_NEAR(x11 - x1, c.columna11 * 60000, 1) << c.recorrido;
        EXPECT_EQ(p31, c.pagina31) << c.recorrido;
        // A new page starts again in the first column, whichever way the rows run.
        EXPECT_NEAR(x31, x1, 1) << c.recorrido;
        // The second row tells the two ways apart: going down it sits one row of 5 mm lower, going
        // across it stays level with C1.
        if (c.columna2 == 0)
            EXPECT_NEAR(y2 - y1, 5000, 1);
        else
            EXPECT_NEAR(y2, y1, 1);
        (void)p2;
        (void)p11;
        (void)y11;
        (void)y31;
        // the summary below the longest column
        const auto [pf, xf, yf] = donde(QStringLiteral("Fin"));
        // C31 is alone on the second page, so the column it stands in is the longest there and the
        // summary must come below it on that same page.
        EXPECT_EQ(pf, 1) << c.recorrido;
        EXPECT_GT(yf, y31) << c.recorrido;
        (void)xf;
    }
}

// A child subreport that would be split and fits on one page moves whole when kept together;
// otherwise it goes on over the break. The linked rows of each master row only.
TEST_F(Maquetado, SubreporteJuntoPasaEnteroALaSiguientePagina) {
    rpt::Datos datos;
    datos.insert(QStringLiteral("PLE"), filasN(2, QStringLiteral("E")));
    // Child rows for two master rows in one table: indices 0 to 7 give A1 to A8, and 8 to 17 give
    // B1 to B10. The prefix shows which master row each one belongs to.
    rpt::Tabla l = tabla({QStringLiteral("N")}, 18, [](int f, int) {
        return rpt::Dato{f < 8 ? QStringLiteral("A%1").arg(f + 1) : QStringLiteral("B%1").arg(f - 7)};
    });
    // Links the child table to its master by the same upper-case key under which the master was
    // inserted. Each block is a range of child rows for one master row, in the master's order,
    // with the end left out: {8, 18} is the ten B rows.
    l.maestro = QStringLiteral("PLE");
    l.bloques = {{0, 8}, {8, 18}};
    datos.insert(QStringLiteral("PLL"), l);
    for (const bool junto : {false, true}) {
        const QString t = reporte(
            QStringLiteral("plE"),
            banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                  subreporte(QStringLiteral("srL"), QStringLiteral("pbChild"), 0, 0, 100000, 5000,
                             hijo(QStringLiteral("plL"), fila(QStringLiteral("plL"))),
                             junto ? QStringLiteral(" KeepTogether = True\n") : QString())),
            {}, 215900, 100000);
        const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
        // Two pages either way; what KeepTogether changes is where the break falls. Both passes
        // use the same data.
        ASSERT_EQ(d.paginas(), 2) << junto;
        // A1..A8 take 40 mm of the 87.3; B1..B10 (50 mm) would not fit below them
        EXPECT_EQ(pagina(d, QStringLiteral("A8")), 0) << junto;
        // Under A8, 47.3 mm are free. When B may split, nine of its rows go there and B10 alone
        // passes to the second page; kept together, all ten start on the second.
        EXPECT_EQ(pagina(d, QStringLiteral("B1")), junto ? 1 : 0) << junto;
        EXPECT_EQ(pagina(d, QStringLiteral("B10")), 1) << junto;
        // Counts the B rows over the whole document. If the blocks were ignored, each of the two
        // master rows would print all the child rows and the count would be 20. The anchors make
        // the pattern match a whole text.
        int bes = 0;
        for (int p = 0; p < d.paginas(); ++p)
            bes += int(d.textos(p).filter(QRegularExpression(QStringLiteral("^B\\d+$"))).size());
        EXPECT_EQ(bes, 10) << junto;
    }
}

// A LookAhead total in a group's header shows that group's own total before its rows print;
// the same total without LookAhead shows what was counted so far (nothing yet).
TEST_F(Maquetado, TotalesAnticipadosPorGrupo) {
    // Three totals of the same column V in each group: two in the header, with and without
    // LookAhead, and one in the footer. The letter in each DisplayFormat makes their printed texts
    // distinct, so filter can pick them out later.
    const QString grupo = QStringLiteral(
        "object grp: TppGroup\n BreakName = 'G'\n"
        " object gEnc: TppGroupHeaderBand\n mmHeight = 5000\n%1%2 end\n"
        " object gPie: TppGroupFooterBand\n mmHeight = 5000\n%3 end\nend\n")
                              .arg(calculo(QStringLiteral("antes"), QStringLiteral("V"), QStringLiteral("plG"), 0, 0,
                                           QStringLiteral(" LookAhead = True\n DisplayFormat = 'A=0.00'\n")),
                                   calculo(QStringLiteral("sinAnticipar"), QStringLiteral("V"), QStringLiteral("plG"),
                                           60000, 0, QStringLiteral(" DisplayFormat = 'S=0.00'\n")),
                                   calculo(QStringLiteral("pie"), QStringLiteral("V"), QStringLiteral("plG"), 0, 0,
                                           QStringLiteral(" DisplayFormat = 'P=0.00'\n")));
    const QString t = reporte(QStringLiteral("plG"), grupo + fila(QStringLiteral("plG")), {}, 215900, 100000);
    rpt::Datos datos;
    // group A: 1+2+3, group B: 4+...+12
    datos.insert(QStringLiteral("PLG"), tabla({QStringLiteral("G"), QStringLiteral("N"), QStringLiteral("V")}, 12,
                                              [](int f, int c) {
                                                  // Rows 0 to 2 are group A and rows 3 to 11 are group
                                                  // B. V is the row index plus 1, so A adds up to 6,
                                                  // and B to 4 + ... + 12 = 72.
                                                  if (c == 0) return rpt::Dato{f < 3 ? QStringLiteral("A") : QStringLiteral("B")};
                                                  if (c == 1) return rpt::Dato{QStringLiteral("N%1").arg(f + 1)};
                                                  return rpt::Dato{qint64(f + 1)};
                                              }));
    const rpt::Documento d = rpt::Reporte::desdeFlujo(t.toUtf8()).genera(datos);
    // Texts of all the pages in order, so the checks hold wherever the page breaks fall, and each
    // filter gives group A's value before group B's.
    QStringList todo;
    for (int p = 0; p < d.paginas(); ++p)
        todo << d.textos(p);
    EXPECT_EQ(todo.filter(QStringLiteral("A=")), (QStringList{QStringLiteral("A=6.00"), QStringLiteral("A=72.00")}));
    // The second zero matters as well: it shows that the total starts again with group B. Had it
    // carried on, it would read 6.00 there.
    EXPECT_EQ(todo.filter(QStringLiteral("S=")), (QStringList{QStringLiteral("S=0.00"), QStringLiteral("S=0.00")}));
    // In the footer all the rows of the group have been counted, so the plain total must agree
    // with what LookAhead announced in the header.
    EXPECT_EQ(todo.filter(QStringLiteral("P=")), (QStringList{QStringLiteral("P=6.00"), QStringLiteral("P=72.00")}));
}

} // namespace

// A section on a paper of its own (its child report's PrinterSetup) and in a print job of its
// own: its pages carry their paper into the PDF and onto the printer, the parent's keep the
// report's, and printing to a file writes each job as a document of its own.
TEST_F(Maquetado, SeccionEnSuPapelYEnSuTrabajo) {
    // a landscape A5 section inside a letter report
    const QString papelA5 = QStringLiteral(
        "  PrinterSetup.PaperName = 'A5'\n  PrinterSetup.Orientation = poLandscape\n"
        "  PrinterSetup.mmMarginTop = 5000\n  PrinterSetup.mmMarginBottom = 5000\n"
        "  PrinterSetup.mmMarginLeft = 5000\n  PrinterSetup.mmMarginRight = 5000\n");
    // Width by height in thousandths of a millimetre. The A5 is lying down, so its longer side
    // comes first, and its height of 148 mm is what limits the rows on a page.
    const QSizeF carta(215900, 279400), a5(210000, 148000);
    testenv::TempDir dir;
    struct Caso {
        const char* extra;
        bool papelPropio;
        bool trabajoPropio;
    };
    // All four combinations of own paper and own job, to show that the two properties work
    // independently of each other.
    const Caso casos[] = {
        {" ParentPrinterSetup = False\n NewPrintJob = True\n", true, true},
        {" ParentPrinterSetup = False\n", true, false},
        {" NewPrintJob = True\n", false, true},
        {"", false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.extra);
        // The A5 setup stays in the child report in all four cases. Where ParentPrinterSetup =
        // False is missing it must be ignored, and the section is then laid out on the parent's
        // letter paper.
        const QString seccion =
            papelA5 + hijo(QStringLiteral("plS"),
                           banda(QStringLiteral("sEnc"), QStringLiteral("TppHeaderBand"), 8000,
                                 etiqueta(QStringLiteral("sEncL"), QStringLiteral("Anexo"), 0, 0)) +
                               fila(QStringLiteral("plS")) +
                               banda(QStringLiteral("sPie"), QStringLiteral("TppFooterBand"), 6000,
                                     etiqueta(QStringLiteral("sPieL"), QStringLiteral("PieAnexo"), 0, 0)));
        const QString t = reporte(
            QString(),
            banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
                  etiqueta(QStringLiteral("detL"), QStringLiteral("Cuerpo"), 0, 0) +
                      subreporte(QStringLiteral("srSec"), QStringLiteral("pbSection"), 0, 0, 100000, 5000,
                                 seccion, QString::fromLatin1(c.extra))) +
                banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 8000,
                      etiqueta(QStringLiteral("resL"), QStringLiteral("Fin"), 0, 0)),
            {}, int(carta.width()), int(carta.height()));
        const rpt::Reporte r = rpt::Reporte::desdeFlujo(t.toUtf8());
        EXPECT_TRUE(r.omitidos.isEmpty()) << r.omitidos.join(QStringLiteral(" | ")).toStdString();
        rpt::Datos datos;
        // more rows than a page of either paper holds
        datos.insert(QStringLiteral("PLS"), filasN(80, QStringLiteral("S")));
        const rpt::Documento d = r.genera(datos);
        const int primera = pagina(d, QStringLiteral("S1"));
        const int ultima = pagina(d, QStringLiteral("S80"));
        // The section takes 24 rows a page on A5 and so four pages, or 50 rows on letter and so
        // two. Fin then falls on page 5 or 3. These are ASSERTs because the ranges and indices
        // further down are built from primera and ultima.
        ASSERT_EQ(primera, 1);
        ASSERT_GT(ultima, primera);
        ASSERT_EQ(pagina(d, QStringLiteral("Fin")), ultima + 1);
        ASSERT_EQ(d.paginas(), ultima + 2);
        const QSizeF papelSeccion = c.papelPropio ? a5 : carta;
        for (int i = 0; i < d.paginas(); ++i) {
            const bool enSeccion = i >= primera && i <= ultima;
            EXPECT_EQ(d.tamano(i), enSeccion ? papelSeccion : carta) << i;
            if (!enSeccion) continue;
            // the section's footer sits on its own paper's bottom margin, nothing beyond it
            double abajo = 0;
            for (const rpt::Elemento& e : d.pagina(i).elementos)
                abajo = std::max(abajo, e.caja.bottom());
            // The two bounds serve both papers. The upper one uses the smaller margin, 5 mm; the
            // lower one uses the larger, 6.35 mm, plus the 6 mm of the footer. On A5 the lowest
            // element must end between 135650 and 143001, so a footer placed by the letter's
            // height would fail.
            EXPECT_LE(abajo, papelSeccion.height() - 5000 + 1) << i;
            EXPECT_GT(abajo, papelSeccion.height() - 6350 - 6000) << i;
            EXPECT_TRUE(d.textos(i).contains(QStringLiteral("PieAnexo"))) << i;
        }
        // the jobs: the pages before, the section's, the parent's after it
        const std::vector<std::pair<int, int>> una{{0, d.paginas()}};
        // Each job is a first page and the page after its last. With the section on A5 these are
        // {0, 1}, {1, 5} and {5, 6}: no page is missing or in two jobs. Without NewPrintJob the
        // whole document is one job, even if its paper changes.
        const std::vector<std::pair<int, int>> tres{{0, primera}, {primera, ultima + 1}, {ultima + 1, d.paginas()}};
        EXPECT_EQ(d.trabajos(), c.trabajoPropio ? tres : una);

        // the PDF keeps each page's paper (points: thousandths of a millimetre * 72 / 25400)
        const QString pdf = dir.file(QStringLiteral("seccion.pdf"));
        // The PDF is one file with all the pages, whatever the jobs; they only separate what goes
        // through a QPrinter below.
        d.guardaPdf(pdf);
        const QList<QSizeF> tamanos = apoyo::tamanosPdf(pdf);
        ASSERT_EQ(tamanos.size(), d.paginas());
        for (int i = 0; i < d.paginas(); ++i) {
            // For letter this gives 612 by 792 points and for the A5 about 595 by 420. The
            // tolerance of one point absorbs the rounding of page sizes in the file.
            const QSizeF esperado = d.tamano(i) * 72.0 / 25400.0;
            EXPECT_NEAR(tamanos[i].width(), esperado.width(), 1.0) << i;
            EXPECT_NEAR(tamanos[i].height(), esperado.height(), 1.0) << i;
        }

        // printing to a file: one document per job, "x.pdf", "x (2).pdf", "x (3).pdf"
        const QString base = dir.file(QStringLiteral("trabajo %1%2.pdf").arg(c.papelPropio).arg(c.trabajoPropio));
        QPrinter p(QPrinter::HighResolution);
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(base);
        ASSERT_TRUE(d.imprime(p, QStringLiteral("Con anexo")));
        // The later jobs go to files with other names, but the caller's printer must come back
        // with the name it was given.
        EXPECT_EQ(p.outputFileName(), base);
        // File of job n, counted from 0: the first keeps the name as given and the second is
        // "(2)", so the number shown is n + 1.
        const auto archivo = [&](int n) {
            return n == 0 ? base : dir.file(QStringLiteral("trabajo %1%2 (%3).pdf").arg(c.papelPropio).arg(c.trabajoPropio).arg(n + 1));
        };
        const std::vector<std::pair<int, int>> trabajos = d.trabajos();
        for (size_t n = 0; n < trabajos.size(); ++n) {
            const QList<QSizeF> enArchivo = apoyo::tamanosPdf(archivo(int(n)));
            // Checked before the loop, which indexes enArchivo by the page's place within its job:
            // page i of the document is page i minus the first page of the job in the file.
            ASSERT_EQ(enArchivo.size(), trabajos[n].second - trabajos[n].first) << n;
            for (int i = trabajos[n].first; i < trabajos[n].second; ++i)
                EXPECT_NEAR(enArchivo[i - trabajos[n].first].width(), d.tamano(i).width() * 72.0 / 25400.0, 1.0);
            // The titles are numbered in the same way as the files, with the first job keeping the
            // plain title.
            EXPECT_EQ(apoyo::infoPdf(archivo(int(n))).titulo,
                      n == 0 ? QStringLiteral("Con anexo") : QStringLiteral("Con anexo (%1)").arg(n + 1));
        }
        // One past the last job: "(2)" must not exist for a single job, nor "(4)" when there are
        // three.
        EXPECT_FALSE(QFile::exists(archivo(int(trabajos.size()))));
    }
}
