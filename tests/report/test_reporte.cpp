// The report model and its layout, over rows given in memory.

#include "apoyo.h"
#include "support/plantillas.h"
#include "support/tinta_prueba.h"

#include "report/reporte.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace plantillas;
using rpt::Banda;
using rpt::Componente;

namespace {

// Shared base of the report tests: fixed options, rows made in memory and a way to read a whole
// document's text. It has the same name as the report type, so inside a test the latter must be
// written rpt::Reporte.
class Reporte : public ::testing::Test {
protected:
    void SetUp() override { apoyo::aplicacion(); }

    static rpt::Opciones opciones() {
        rpt::Opciones o;
        // A fixed clock keeps the printed dates repeatable. Day 5 and month 3 differ, so a swapped
        // order would show, and the single digits show whether zeros are padded.
        o.ahora = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        return o;
    }

    // Rows NOMBRE "Fila 001"..., GRUPO by the given sizes, CANT = row number / 4.
    static rpt::Datos filas(const std::vector<int>& grupos,
                            const QString& pipeline = QStringLiteral("plFilas")) {
        rpt::Tabla t;
        // The order matters to tests that edit the table by position: UnCorteSinSuCampoSeNombra
        // renames column 0 and BandaDinamicaCreceConSuMemo fills cell 3.
        t.columnas = {QStringLiteral("GRUPO"), QStringLiteral("NOMBRE"), QStringLiteral("CANT"),
                      QStringLiteral("MEMO")};
        // Runs on across the groups, so row names stay unique: sizes {2, 2} give Fila 001 and 002
        // under A, 003 and 004 under B.
        int n = 0;
        for (size_t g = 0; g < grupos.size(); ++g) {
            for (int i = 0; i < grupos[g]; ++i) {
                ++n;
                // The decimal is an unscaled integer with its number of places: row 3 is 75 with 2
                // places, 0.75. Quarters are exact in binary, so the sums the tests compute as
                // double carry no rounding error.
                t.filas.push_back({QString(QChar('A' + int(g))),
                                   QStringLiteral("Fila %1").arg(n, 3, 10, QLatin1Char('0')),
                                   fb::Decimal{n * 25, 2}, QString()});
            }
        }
        rpt::Datos d;
        // The key is in upper case although the templates write plFilas; tests that change the
        // rows look them up as PLFILAS.
        d.insert(pipeline.toUpper(), t);
        return d;
    }

    static QStringList todos(const rpt::Documento& doc) {
        QStringList r;
        for (int i = 0; i < doc.paginas(); ++i)
            r << doc.textos(i);
        return r;
    }
};

// Header, detail, footer and summary of 10 mm on a 100 mm page with 10 mm margins: six rows a page.
QString paginaChica() {
    // Lengths are in thousandths of a millimetre. The footer needs the page total and the summary
    // a sum of CANT, so one small template covers page breaks and calculated values.
    const QString cuerpo =
        banda(QStringLiteral("hdr"), QStringLiteral("TppHeaderBand"), 10000,
              etiqueta(QStringLiteral("l1"), QStringLiteral("ENCABEZADO"), 0, 0)) +
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 10000,
              campo(QStringLiteral("t1"), QStringLiteral("NOMBRE"), QStringLiteral("plFilas"), 0, 0)) +
        banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 10000,
              variable(QStringLiteral("v1"), QStringLiteral("vtPageSetDesc"), 0, 0)) +
        banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 10000,
              etiqueta(QStringLiteral("l2"), QStringLiteral("RESUMEN"), 0, 0) +
                  calculo(QStringLiteral("c1"), QStringLiteral("CANT"), QStringLiteral("plFilas"), 30000, 0,
                          QStringLiteral(" DisplayFormat = '#,0.00'\n")));
    // Of the 100 mm, margins take 20 and header and footer 20, which leaves 60 mm for rows.
    return reporte(QStringLiteral("plFilas"), cuerpo, {}, 100000, 100000, 10000);
}

TEST_F(Reporte, PaginasSegunLaGeometria) {
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(paginaChica().toUtf8());
    struct Caso {
        int filas;
        std::vector<int> porPagina; // detail rows on each page
        // Counted from 1, while the loop's p counts from 0.
        int paginaResumen;
    };
    // 20 rows leave 40 mm free on page 4 and the summary goes there. 24 rows fill page 4 exactly,
    // so the 10 mm summary needs a fifth page with no rows, and 6 rows need a second for the same
    // reason. With no rows there is still one page with header, footer and summary.
    const Caso casos[] = {
        {20, {6, 6, 6, 2}, 4},
        {24, {6, 6, 6, 6, 0}, 5}, // the summary does not fit after the last row
        {6, {6, 0}, 2},
        {0, {0}, 1},
    };
    for (const Caso& c : casos) {
        const rpt::Documento doc = r.genera(filas({c.filas}), opciones());
        // The loop indexes porPagina by page, so a different page count must end the test here.
        ASSERT_EQ(doc.paginas(), int(c.porPagina.size())) << c.filas;
        // Not reset per page: the numbers must run on without a gap or repeat over the page
        // breaks.
        int fila = 0;
        for (int p = 0; p < doc.paginas(); ++p) {
            const QStringList t = doc.textos(p);
            EXPECT_EQ(t.first(), QStringLiteral("ENCABEZADO")) << c.filas << " page " << p;
            EXPECT_TRUE(t.contains(QStringLiteral("Página %1 de %2").arg(p + 1).arg(doc.paginas())))
                << c.filas << " page " << p << ": " << t.join(QLatin1Char('|')).toStdString();
            const int detalles = int(t.filter(QStringLiteral("Fila ")).size());
            EXPECT_EQ(detalles, c.porPagina[size_t(p)]) << c.filas << " page " << p;
            for (const QString& s : t.filter(QStringLiteral("Fila ")))
                EXPECT_EQ(s, QStringLiteral("Fila %1").arg(++fila, 3, 10, QLatin1Char('0')));
            EXPECT_EQ(t.contains(QStringLiteral("RESUMEN")), p + 1 == c.paginaResumen)
                << c.filas << " page " << p;
        }
        // sum of n/4 for n = 1..filas
        const double total = c.filas * (c.filas + 1) / 8.0;
        // 20 rows give 20 * 21 / 8 = 52.5; an empty report must still print its zero total.
        EXPECT_TRUE(
            doc.textos(c.paginaResumen - 1).contains(rpt::formateaNumero(total, QStringLiteral("#,0.00"))))
            << c.filas;
    }
}

TEST_F(Reporte, TituloColumnasYPrimeraYUltimaPagina) {
    // The title takes the header's place on page 1, as the header has PrintOnFirstPage off, and
    // the footer stays off the last page.
    const QString cuerpo =
        banda(QStringLiteral("hdr"), QStringLiteral("TppHeaderBand"), 10000,
              etiqueta(QStringLiteral("l1"), QStringLiteral("ENCABEZADO"), 0, 0),
              QStringLiteral(" PrintOnFirstPage = False\n")) +
        banda(QStringLiteral("tit"), QStringLiteral("TppTitleBand"), 10000,
              etiqueta(QStringLiteral("l2"), QStringLiteral("TITULO"), 0, 0)) +
        banda(QStringLiteral("col"), QStringLiteral("TppColumnHeaderBand"), 5000,
              etiqueta(QStringLiteral("l3"), QStringLiteral("COLUMNAS"), 0, 0)) +
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 10000,
              campo(QStringLiteral("t1"), QStringLiteral("NOMBRE"), QStringLiteral("plFilas"), 0, 0)) +
        banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 10000,
              etiqueta(QStringLiteral("l4"), QStringLiteral("PIE"), 0, 0),
              QStringLiteral(" PrintOnLastPage = False\n"));
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(
        reporte(QStringLiteral("plFilas"), cuerpo, {}, 100000, 100000, 10000).toUtf8());
    // room for 5 rows of 10 mm under 25 mm of header, title (or header) and columns
    const rpt::Documento doc = r.genera(filas({12}), opciones());
    // On the first two pages, 80 mm less 10 for the title or header, 5 for the column titles and
    // 10 for the footer leave 55 mm. That holds five rows, so 12 rows make 5 + 5 + 2.
    ASSERT_EQ(doc.paginas(), 3);
    // Takes its list by value because removeIf changes it in place. What remains keeps its order,
    // so the comparisons below check band order as well as presence.
    auto sinFilas = [](QStringList t) {
        t.removeIf([](const QString& s) { return s.startsWith(QLatin1String("Fila ")); });
        return t;
    };
    EXPECT_EQ(sinFilas(doc.textos(0)),
              (QStringList{QStringLiteral("TITULO"), QStringLiteral("COLUMNAS"), QStringLiteral("PIE")}));
    EXPECT_EQ(sinFilas(doc.textos(1)),
              (QStringList{QStringLiteral("ENCABEZADO"), QStringLiteral("COLUMNAS"), QStringLiteral("PIE")}));
    EXPECT_EQ(sinFilas(doc.textos(2)),
              (QStringList{QStringLiteral("ENCABEZADO"), QStringLiteral("COLUMNAS")}));
    EXPECT_EQ(doc.textos(0).filter(QStringLiteral("Fila ")).size(), 5);
    EXPECT_EQ(doc.textos(1).filter(QStringLiteral("Fila ")).size(), 5);
    EXPECT_EQ(doc.textos(2).filter(QStringLiteral("Fila ")).size(), 2);
}

TEST_F(Reporte, FigurasLineasYFondosSePintan) {
    // s1 has a fill and no outline, s2 an outline and no fill, so the samples tell the two apart.
    // The label is much wider than its one letter, which leaves bare background to sample.
    const QString figuras =
        QStringLiteral(
            "object s1: TppShape\n Shape = stRectangle\n Brush.Color = clRed\n Pen.Style = psClear\n"
            " mmLeft = 0\n mmTop = 0\n mmWidth = 20000\n mmHeight = 20000\nend\n"
            "object s2: TppShape\n Shape = stCircle\n Brush.Style = bsClear\n Pen.Color = clBlue\n"
            " mmLeft = 30000\n mmTop = 0\n mmWidth = 30000\n mmHeight = 20000\nend\n"
            "object ln: TppLine\n Position = lpBottom\n Weight = 4\n Pen.Color = $0000FF00\n"
            " mmLeft = 0\n mmTop = 20000\n mmWidth = 60000\n mmHeight = 5000\nend\n") +
        etiqueta(QStringLiteral("fondo"), QStringLiteral("x"), 0, 30000, 20000,
                 QStringLiteral(" Transparent = False\n Color = clYellow\n"));
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(
        reporte({}, banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 40000, figuras), {}, 100000,
                100000, 10000)
            .toUtf8());
    EXPECT_TRUE(r.avisos.isEmpty()) << r.avisos.join(QLatin1Char('\n')).toStdString();
    const QImage img = r.genera({}, opciones()).imagen(0, 254); // a pixel is 0.1 mm
    // Takes millimetres from the corner of the page, so the 10 mm margin must be added to the
    // positions in the template.
    auto px = [&](double xmm, double ymm) { return img.pixelColor(int(xmm * 10), int(ymm * 10)); };
    // the band starts at the 10 mm margins
    EXPECT_EQ(px(20, 20), QColor(Qt::red));
    EXPECT_EQ(px(35, 20), QColor(Qt::white));   // outside the filled square
    EXPECT_EQ(px(55, 20), QColor(Qt::white));   // inside the unfilled circle (square: 20 mm centred in 30)
    // On the page the circle's box begins at x = 40 mm and is 30 wide, which puts the centre at
    // (55, 20) and the top at y = 10.
    EXPECT_EQ(px(55, 10.1), QColor(Qt::blue));  // its top edge
    // The box of ln ends at 10 + 20 + 5 = 35 mm. 4 pt are 4 * 25.4 / 72 = 1.41 mm, so the line
    // covers about 33.6 to 35 mm: 34.3 is on it and 33 above it.
    EXPECT_EQ(px(30, 34.3), QColor(0, 255, 0)); // 4 pt line along the band's bottom edge at 35 mm
    EXPECT_EQ(px(30, 33), QColor(Qt::white));
    EXPECT_EQ(px(28, 43.8), QColor(Qt::yellow)); // the label's background
}

TEST_F(Reporte, TodoQuedaDentroDeLosMargenes) {
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(paginaChica().toUtf8());
    // 40 rows make six full pages and a seventh with four rows and the summary, so full and partly
    // filled pages are both checked.
    const rpt::Documento doc = r.genera(filas({40}), opciones());
    for (int p = 0; p < doc.paginas(); ++p) {
        double ultimoDetalle = 0;
        for (const rpt::Elemento& e : doc.pagina(p).elementos) {
            // One thousandth of a millimetre is allowed for rounding at both limits; it is the top
            // of each element's box that is compared.
            EXPECT_GE(e.caja.top(), 10000 - 1);
            EXPECT_LE(e.caja.top(), 90000 + 1);
            if (e.texto.startsWith(QLatin1String("Fila ")))
                ultimoDetalle = std::max(ultimoDetalle, e.caja.top());
        }
        // the footer band starts at 80 mm; the last detail's baseline is above it
        EXPECT_LT(ultimoDetalle, 80000) << p;
    }
}

// Builds a template with one group on GRUPO. grupoExtra is pasted into the group object as raw
// property lines, so a text that is not empty must end in a newline or it would run into the band
// that follows.
QString conGrupos(const QString& grupoExtra) {
    const QString pl = QStringLiteral("plFilas");
    // The same CANT is summed three times to tell the scopes apart: cp in the page footer runs on
    // over the report, cs starts again with each group through ResetGroup, and c1 in the summary
    // covers all rows. cc counts rows instead. The quoted word in each DisplayFormat is printed as
    // it is, which lets the tests find each result by its text.
    const QString cuerpo =
        banda(QStringLiteral("hdr"), QStringLiteral("TppHeaderBand"), 10000,
              etiqueta(QStringLiteral("l1"), QStringLiteral("ENCABEZADO"), 0, 0)) +
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
              campo(QStringLiteral("t1"), QStringLiteral("NOMBRE"), pl, 0, 0) +
                  campo(QStringLiteral("t2"), QStringLiteral("CANT"), pl, 70000, 0, 30000,
                        QStringLiteral(" DisplayFormat = '#,0.00'\n TextAlignment = taRightJustified\n"))) +
        banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 6000,
              variable(QStringLiteral("v1"), QStringLiteral("vtPageSetDesc"), 0, 0) +
                  calculo(QStringLiteral("cp"), QStringLiteral("CANT"), pl, 100000, 0,
                          QStringLiteral(" DisplayFormat = '\"acumulado \"#,0.00'\n"))) +
        banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 6000,
              calculo(QStringLiteral("c1"), QStringLiteral("CANT"), pl, 0, 0,
                      QStringLiteral(" DisplayFormat = '\"total \"#,0.00'\n"))) +
        QStringLiteral("object g1: TppGroup\n BreakName = 'GRUPO'\n DataPipeline = plFilas\n%1")
            .arg(grupoExtra) +
        banda(QStringLiteral("gh"), QStringLiteral("TppGroupHeaderBand"), 6000,
              etiqueta(QStringLiteral("lg"), QStringLiteral("Grupo"), 0, 0, 20000) +
                  campo(QStringLiteral("tg"), QStringLiteral("GRUPO"), pl, 20000, 0)) +
        banda(QStringLiteral("gf"), QStringLiteral("TppGroupFooterBand"), 6000,
              calculo(QStringLiteral("cs"), QStringLiteral("CANT"), pl, 0, 0,
                      QStringLiteral(" ResetGroup = g1\n DisplayFormat = '\"subtotal \"#,0.00'\n")) +
                  calculo(QStringLiteral("cc"), QStringLiteral("NOMBRE"), pl, 50000, 0,
                          QStringLiteral(" DBCalcType = dcCount\n DisplayFormat = '\"filas \"0'\n"))) +
        QStringLiteral("end\n");
    return reporte(pl, cuerpo);
}

TEST_F(Reporte, GruposConSubtotalesCuentasYTotal) {
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(conGrupos({}).toUtf8());
    ASSERT_EQ(r.grupos.size(), 1u);
    const std::vector<int> tamanos{50, 70, 3};
    const rpt::Documento doc = r.genera(filas(tamanos), opciones());
    EXPECT_TRUE(doc.avisos().isEmpty()) << doc.avisos().join(QLatin1Char('\n')).toStdString();
    const QStringList t = todos(doc);

    // Number of the last row counted so far in the whole report. Group A ends at n = 50 with the
    // sum 50 * 51 / 8 = 318.75; B runs from 51 to 120 and gives 1496.25.
    int n = 0;
    for (size_t g = 0; g < tamanos.size(); ++g) {
        const QString nombre(QChar('A' + int(g)));
        const qsizetype encabezado = t.indexOf(nombre);
        ASSERT_GE(encabezado, 0) << nombre.toStdString();
        EXPECT_EQ(t.at(encabezado - 1), QStringLiteral("Grupo"));
        double suma = 0;
        for (int i = 0; i < tamanos[g]; ++i)
            suma += (++n) / 4.0;
        // The group's first row: after B, n is 120, and 120 - 70 + 1 = 51.
        const qsizetype primera =
            t.indexOf(QStringLiteral("Fila %1").arg(n - tamanos[g] + 1, 3, 10, QLatin1Char('0')));
        const qsizetype ultima = t.indexOf(QStringLiteral("Fila %1").arg(n, 3, 10, QLatin1Char('0')));
        const qsizetype subtotal =
            t.indexOf(QStringLiteral("subtotal ") + rpt::formateaNumero(suma, QStringLiteral("#,0.00")));
        EXPECT_LT(encabezado, primera);
        EXPECT_LT(ultima, subtotal) << nombre.toStdString();
        // cc stands after cs in the footer band, so the count is the next text.
        EXPECT_EQ(t.at(subtotal + 1), QStringLiteral("filas %1").arg(tamanos[g]));
    }
    const double total = n * (n + 1) / 8.0;
    // "total " is also part of "subtotal ", so the filter returns the subtotals as well; last()
    // picks the summary's, which is printed after the group footers.
    EXPECT_EQ(t.filter(QStringLiteral("total ")).last(),
              QStringLiteral("total ") + rpt::formateaNumero(total, QStringLiteral("#,0.00")));
    // the page footer's sum runs on: on each page it is the sum of the rows printed so far
    for (int p = 0; p < doc.paginas(); ++p) {
        const QStringList tp = doc.textos(p);
        // Rows come in ascending order, so the last match wins. "Fila 050" from position 5 is
        // "050", read as 50. A page without rows would leave 0 here and expect a running sum of 0,
        // so the layout must put a row on each page.
        int ultimaFila = 0;
        for (const QString& s : tp)
            if (s.startsWith(QLatin1String("Fila "))) ultimaFila = s.mid(5).toInt();
        const double acumulado = ultimaFila * (ultimaFila + 1) / 8.0;
        EXPECT_TRUE(tp.contains(QStringLiteral("acumulado ") +
                                rpt::formateaNumero(acumulado, QStringLiteral("#,0.00"))))
            << "page " << p << ": " << tp.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(Reporte, GrupoEnPaginaNuevaYEncabezadoRepetido) {
    {
        const rpt::Reporte r =
            rpt::Reporte::desdeFlujo(conGrupos(QStringLiteral(" NewPage = True\n")).toUtf8());
        // Three groups must give three pages: NewPage may not put an empty page before the first
        // group.
        const rpt::Documento doc = r.genera(filas({3, 4, 2}), opciones());
        ASSERT_EQ(doc.paginas(), 3);
        for (int p = 0; p < 3; ++p)
            EXPECT_TRUE(doc.textos(p).contains(QString(QChar('A' + p)))) << p;
    }
    {
        const rpt::Reporte r =
            rpt::Reporte::desdeFlujo(conGrupos(QStringLiteral(" ReprintOnSubsequentPage = True\n")).toUtf8());
        // One group over more than two pages, so that the header is repeated at least twice.
        const rpt::Documento doc = r.genera(filas({120}), opciones());
        ASSERT_GT(doc.paginas(), 2);
        for (int p = 0; p < doc.paginas(); ++p) {
            const QStringList t = doc.textos(p);
            // Text 0 is the page header ENCABEZADO; the group header's label and field follow at
            // once, on continued pages too.
            EXPECT_EQ(t.at(1), QStringLiteral("Grupo")) << p;
            EXPECT_EQ(t.at(2), QStringLiteral("A")) << p;
        }
        // Reprinting the header must not close the group: the subtotal comes once, at its real
        // end.
        EXPECT_EQ(todos(doc).filter(QStringLiteral("subtotal")).size(), 1);
    }
}

TEST_F(Reporte, BandaDinamicaCreceConSuMemo) {
    const QString pl = QStringLiteral("plFilas");
    // Both settings matter: Stretch lets the memo grow past its 4 mm, and phDynamic lets the 5 mm
    // band follow it.
    const QString cuerpo =
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
              campo(QStringLiteral("t1"), QStringLiteral("NOMBRE"), pl, 0, 0) +
                  QStringLiteral(
                      "object m1: TppDBMemo\n DataField = 'MEMO'\n DataPipeline = plFilas\n Stretch = True\n"
                      " Font.Name = 'Arial'\n Font.Size = 9\n mmLeft = 60000\n mmTop = 0\n mmWidth = 40000\n"
                      " mmHeight = 4000\nend\n"),
              QStringLiteral(" PrintHeight = phDynamic\n"));
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(reporte(pl, cuerpo).toUtf8());
    rpt::Datos d = filas({3});
    const QString largo =
        QStringLiteral("una línea de texto que no cabe en cuarenta milímetros y sigue y sigue y sigue");
    // Second row, column MEMO. The rows before and after keep an empty memo, so the distance
    // between rows can be measured with and without growth.
    d[QStringLiteral("PLFILAS")].filas[1][3] = largo;
    const rpt::Documento doc = r.genera(d, opciones());
    const auto& el = doc.pagina(0).elementos;
    // Returns a pointer into the page held by doc, or null if no element has exactly this text;
    // the ASSERT below guards the uses.
    auto busca = [&](const QString& s) -> const rpt::Elemento* {
        for (const auto& e : el)
            if (e.texto == s) return &e;
        return nullptr;
    };
    const rpt::Elemento* memo = busca(largo);
    const rpt::Elemento* f1 = busca(QStringLiteral("Fila 001"));
    const rpt::Elemento* f2 = busca(QStringLiteral("Fila 002"));
    const rpt::Elemento* f3 = busca(QStringLiteral("Fila 003"));
    ASSERT_TRUE(memo && f1 && f2 && f3);
    EXPECT_EQ(memo->tipo, rpt::Elemento::Tipo::TextoCaja);
    EXPECT_NEAR(f2->caja.top() - f1->caja.top(), 5000, 1); // empty memo: the band's own height
    EXPECT_GT(memo->caja.height(), 8000);                  // wrapped over several lines
    EXPECT_GE(f3->caja.top() - f2->caja.top(), memo->caja.height());
}

TEST_F(Reporte, ComponenteDesconocidoSeOmiteYSeAvisa) {
    const QString pl = QStringLiteral("plFilas");
    // The unknown objects stand between two known ones, so reading must go on after them. The
    // cross tab holds a detail band of its own, which must be passed over with it and not join the
    // bands of the report.
    const QString cuerpo = banda(
        QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
        etiqueta(QStringLiteral("antes"), QStringLiteral("ANTES"), 0, 0) +
            QStringLiteral("object ppImage1: TppImage\n Picture.Data = {0A0B}\n mmLeft = 0\n mmTop = 0\nend\n"
                           "object ppCrossTab1: TppCrossTab\n object ppChildReport1: TppChildReport\n  "
                           "object ppDetailBand9: TppDetailBand\n  end\n end\nend\n") +
            campo(QStringLiteral("despues"), QStringLiteral("NOMBRE"), pl, 60000, 0));
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(reporte(pl, cuerpo).toUtf8());
    ASSERT_EQ(r.bandas.size(), 1u);
    EXPECT_EQ(r.bandas[0].componentes.size(), 2u);
    EXPECT_EQ(r.avisos.filter(QStringLiteral("ppImage1")).size(), 1)
        << r.avisos.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.avisos.filter(QStringLiteral("ppCrossTab1")).size(), 1);
    // both are named to the user too
    EXPECT_EQ(r.omitidos.filter(QStringLiteral("ppImage1")).size(), 1) << r.omitidos.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.omitidos.filter(QStringLiteral("ppCrossTab1")).size(), 1);
    const rpt::Documento doc = r.genera(filas({2}), opciones());
    EXPECT_EQ(doc.textos(0), (QStringList{QStringLiteral("ANTES"), QStringLiteral("Fila 001"),
                                          QStringLiteral("ANTES"), QStringLiteral("Fila 002")}));
}

TEST_F(Reporte, SinPipelineElDetalleSaleUnaVezYUnCampoFaltanteQuedaEnBlanco) {
    const QString cuerpo = banda(
        QStringLiteral("det"), QStringLiteral("TppDetailBand"), 5000,
        etiqueta(QStringLiteral("l1"), QStringLiteral("SOLO"), 0, 0) +
            campo(QStringLiteral("t1"), QStringLiteral("NO_EXISTE"), QStringLiteral("plFilas"), 60000, 0));
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(reporte({}, cuerpo).toUtf8());
    // The report names no main pipeline, so the three rows given do not repeat the detail.
    const rpt::Documento doc = r.genera(filas({3}), opciones());
    EXPECT_EQ(doc.paginas(), 1);
    // The blank field has no entry in textos, not even an empty one.
    EXPECT_EQ(doc.textos(0), QStringList{QStringLiteral("SOLO")});
    // This warning is in the document, not the report: the columns are first known when the data
    // arrives.
    EXPECT_EQ(doc.avisos().filter(QStringLiteral("NO_EXISTE")).size(), 1);
}

TEST_F(Reporte, VariablesDeSistema) {
    QString hijos;
    // The order is that of the expected texts below, and each type name serves as the object's
    // name too.
    const char* tipos[] = {"vtPageNo", "vtPageNoDesc", "vtPageSet",  "vtPageSetDesc",  "vtPageCount",
                           "vtDate",   "vtTime",       "vtDateTime", "vtPrintDateTime"};
    // Nine variables 4.5 mm apart bring y to 40.5 mm, where fmt goes; with its 4 mm it still fits
    // the 50 mm header.
    int y = 0;
    for (const char* t : tipos) {
        hijos += variable(QString::fromLatin1(t), QString::fromLatin1(t), 0, y);
        y += 4500;
    }
    hijos +=
        QStringLiteral(
            "object fmt: TppSystemVariable\n VarType = vtPrintDateTime\n DisplayFormat = 'yyyy-mm-dd hh:nn'\n"
            " mmLeft = 0\n mmTop = %1\n mmWidth = 60000\n mmHeight = 4000\nend\n")
            .arg(y);
    const QString cuerpo =
        banda(QStringLiteral("hdr"), QStringLiteral("TppHeaderBand"), 50000, hijos) +
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 100000,
              campo(QStringLiteral("t1"), QStringLiteral("NOMBRE"), QStringLiteral("plFilas"), 0, 0));
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(reporte(QStringLiteral("plFilas"), cuerpo).toUtf8());
    EXPECT_TRUE(r.avisos.isEmpty()) << r.avisos.join(QLatin1Char('\n')).toStdString();
    const rpt::Documento doc = r.genera(filas({4}), opciones());
    ASSERT_EQ(doc.paginas(), 2);
    for (int p = 0; p < 2; ++p) {
        const QString n = QString::number(p + 1);
        // The ten header texts, ahead of the rows. Page 1 already has to say 2 for the total,
        // which is known once the whole report is laid out. In the format of fmt, nn are minutes
        // and mm the month, hence 14:07.
        EXPECT_EQ(doc.textos(p).mid(0, 10),
                  (QStringList{n, QStringLiteral("Página ") + n, n + QStringLiteral(" de 2"),
                               QStringLiteral("Página ") + n + QStringLiteral(" de 2"), QStringLiteral("2"),
                               QStringLiteral("05/03/2024"), QStringLiteral("14:07:09"),
                               QStringLiteral("05/03/2024 14:07:09"), QStringLiteral("05/03/2024 14:07:09"),
                               QStringLiteral("2024-03-05 14:07")}));
    }
}

TEST_F(Reporte, TextoYBinarioDanLasMismasPaginas) {
    const QByteArray texto = conGrupos({}).toUtf8();
    // Goes from text to the parsed form and out as binary, so both streams describe one template;
    // desdeFlujo has to tell the two formats apart by itself.
    const QByteArray binario = rpt::escribeBinario(rpt::leeTexto(texto));
    const rpt::Reporte a = rpt::Reporte::desdeFlujo(texto);
    const rpt::Reporte b = rpt::Reporte::desdeFlujo(binario);
    const rpt::Datos d = filas({50, 70, 3});
    const rpt::Documento da = a.genera(d, opciones());
    const rpt::Documento db = b.genera(d, opciones());
    ASSERT_EQ(da.paginas(), db.paginas());
    ASSERT_GT(da.paginas(), 1);
    const QList<QPicture> dibujos = db.imagenes();
    ASSERT_EQ(dibujos.size(), db.paginas());
    for (int p = 0; p < da.paginas(); ++p) {
        EXPECT_EQ(da.textos(p), db.textos(p)) << p;
        const QImage ia = da.imagen(p, 96);
        EXPECT_EQ(ia, db.imagen(p, 96)) << p;
        // the preview's pictures paint the same page
        QImage ib(ia.size(), QImage::Format_RGB32);
        // A new QImage has undefined contents, so it needs the white paper before painting.
        ib.fill(Qt::white);
        QPainter pintor(&ib);
        // The pictures are drawn in thousandths of a millimetre, 25400 to the inch; 96 / 25400
        // brings them to 96 dpi, the resolution of ia.
        pintor.scale(96 / 25400.0, 96 / 25400.0);
        pintor.drawPicture(0, 0, dibujos[p]);
        pintor.end();
        EXPECT_EQ(ia, ib) << p;
    }
}

TEST_F(Reporte, PlantillasDelErpSeReconocen) {
    // What a template must yield once read. omitidos is in the order of the warnings, since the
    // two are compared by index.
    struct Caso {
        const char* archivo;
        const char* principal;
        bool horizontal;
        QStringList parametros;
        int vistas;
        int grupos;
        QStringList omitidos;
    };
    const Caso casos[] = {
        {"Ostrevia/Inventarios/Formas/Inventario.txt",
         "plDetalle",
         false,
         {QStringLiteral("id")},
         2,
         0,
         {QStringLiteral("raCodeModule1"), QStringLiteral("ppParameterList1")}},
        {"Ostrevia/Inventarios/Formas/General.txt",
         "plDiferencias",
         true,
         {},
         1,
         1,
         {QStringLiteral("ppParameterList1")}},
        {"Ostrevia/Inventarios/Formas/Solo faltante.txt",
         "plDiferencias",
         false,
         {},
         1,
         1,
         {QStringLiteral("ppParameterList1")}},
        {"Inventarios/Formas/Movimientos.txt",
         "plDetalle",
         false,
         {QStringLiteral("id")},
         2,
         0,
         {QStringLiteral("ppParameterList1")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.archivo);
        const rpt::Reporte r = rpt::Reporte::desdeFlujo(apoyo::plantilla(QString::fromUtf8(c.archivo)));
        EXPECT_EQ(r.pipelinePrincipal, QLatin1String(c.principal));
        EXPECT_EQ(r.papel.horizontal, c.horizontal);
        // Letter paper in thousandths of a millimetre: 11 * 25400 = 279400 and 8.5 * 25400 =
        // 215900, swapped when horizontal. The margins of 6350 are a quarter inch.
        EXPECT_EQ(r.papel.ancho, c.horizontal ? 279400 : 215900);
        EXPECT_EQ(r.papel.alto, c.horizontal ? 215900 : 279400);
        EXPECT_EQ(r.papel.margenArriba, 6350);
        EXPECT_EQ(r.papel.margenIzquierdo, 6350);
        EXPECT_EQ(r.parametros(), c.parametros);
        ASSERT_EQ(int(r.vistas.size()), c.vistas);
        for (const rpt::VistaDatos& v : r.vistas) {
            EXPECT_EQ(v.pipelines.size(), 1);
            EXPECT_TRUE(v.sql.startsWith(QLatin1String("SELECT "))) << v.sql.toStdString();
        }
        EXPECT_EQ(int(r.grupos.size()), c.grupos);
        for (const rpt::Grupo& g : r.grupos) {
            EXPECT_EQ(g.campo, QStringLiteral("FOLIO"));
            EXPECT_GE(g.encabezado, 0);
            EXPECT_GE(g.pie, 0);
        }
        // only the objects that are no part of the printed page are left out
        ASSERT_EQ(r.avisos.size(), c.omitidos.size()) << r.avisos.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < c.omitidos.size(); ++i)
            EXPECT_TRUE(r.avisos[i].contains(c.omitidos[i])) << r.avisos[i].toStdString();
        // Group bands carry a group index of 0 or more and are left out, so templates with and
        // without a group can share one expected order.
        std::vector<Banda::Tipo> tipos;
        for (const Banda& b : r.bandas)
            if (b.grupo < 0) tipos.push_back(b.tipo);
        EXPECT_EQ(tipos, (std::vector<Banda::Tipo>{Banda::Tipo::Encabezado, Banda::Tipo::Detalle,
                                                   Banda::Tipo::Pie, Banda::Tipo::Resumen}));
    }
}

} // namespace


// A one-word text wider than its line's box (a figure) is drawn whole: at the largest size that
// fits, or at 6 pt past the box and named; a text of words is still cut to its box.
TEST_F(Reporte, UnaCifraAnchaSeImprimeEnteraAlTamanoQueCabe) {
    struct Caso {
        const char* nombre;
        QString texto;
        int ancho; // thousandths of a millimetre
        // Igual keeps the label's 9 pt, Menor shrinks to the box, Piso stops at the smallest size
        // and overflows, Cortado keeps its size and loses its end.
        enum { Igual, Menor, Piso, Cortado } como;
    } casos[] = {
        {"cabe", QStringLiteral("40.60"), 30000, Caso::Igual},
        {"se reduce", QStringLiteral("1,450,000.00"), 15000, Caso::Menor},
        {"al piso", QStringLiteral("1,450,000,000.00"), 6000, Caso::Piso},
        {"palabras", QStringLiteral("Tornillo para madera"), 12000, Caso::Cortado},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The label is 40 mm from the 5 mm margin, which leaves room on both sides of the box for
        // ink that runs over.
        const QString cuerpo = banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 10000,
                                     etiqueta(QStringLiteral("cifra"), k.texto, 40000, 2000, k.ancho));
        const rpt::Reporte r = rpt::Reporte::desdeFlujo(reporte({}, cuerpo, {}, 100000, 50000, 5000).toUtf8());
        const rpt::Documento doc = r.genera({}, opciones());
        ASSERT_EQ(doc.paginas(), 1);
        const rpt::Elemento* e = nullptr;
        for (const rpt::Elemento& x : doc.pagina(0).elementos)
            if (x.tipo == rpt::Elemento::Tipo::Texto && !x.texto.isEmpty()) e = &x;
        ASSERT_NE(e, nullptr);
        const QFont f = doc.fuente(e->fuente);
        const QFontMetricsF fm(f);
        // 9 pt in the document's units: 9 * 25400 / 72 = 3175 thousandths of a millimetre, which
        // the document's fonts use as pixel size.
        const int propio = int(std::lround(9 * 25400.0 / 72));
        const QString aviso = QStringLiteral("el texto %1 de cifra (se imprime a 6 pt)").arg(k.texto);
        const double izq = 45000, der = 45000 + k.ancho; // the margin and the box
        switch (k.como) {
        case Caso::Igual:
        case Caso::Menor:
            EXPECT_EQ(e->texto, k.texto);
            // Compares two truth values: the size equals the label's own for Igual and must differ
            // from it for Menor.
            EXPECT_EQ(f.pixelSize() == propio, k.como == Caso::Igual);
            EXPECT_GE(f.pixelSize(), rpt::kPisoTexto);
            EXPECT_LE(fm.horizontalAdvance(k.texto), k.ancho + 1);
            EXPECT_FALSE(doc.omitidos().contains(aviso));
            break;
        case Caso::Piso:
            EXPECT_EQ(e->texto, k.texto);
            EXPECT_EQ(f.pixelSize(), rpt::kPisoTexto);
            EXPECT_TRUE(doc.omitidos().contains(aviso)) << doc.omitidos().join(u'\n').toStdString();
            break;
        case Caso::Cortado:
            EXPECT_TRUE(k.texto.startsWith(e->texto));
            EXPECT_LT(e->texto.size(), k.texto.size());
            EXPECT_EQ(f.pixelSize(), propio);
            // Goes to the next case of the table, not just out of the switch: the ink check below
            // measures the whole text, which a cut one does not have.
            continue;
        }
        // as drawn at 300 dpi: the whole text's ink, inside the box unless named
        const int ppp = 300;
        // Pixels per thousandth of a millimetre; at 300 dpi the 15000 wide box is about 177
        // pixels.
        const double px = ppp / 25400.0;
        const QImage img = doc.imagen(0, ppp);
        // Looks for the first and last inked column within the label's height, from 7 mm (5 of
        // margin and 2 of position) to 11 mm. The search goes 30 mm past each side of the box so
        // that an overflow is seen.
        const auto [desde, hasta] = tinta(img, int(7000 * px), int(11000 * px), int((izq - 30000) * px), int((der + 30000) * px));
        ASSERT_GE(desde, 0);
        // a cut takes a digit or half of one (a dozen pixels); the faint edge of a glyph may not count
        EXPECT_GE(hasta - desde + 1, fm.tightBoundingRect(k.texto).width() * px - 4);
        // At the smallest size the text may pass the box; the others get one pixel of slack at
        // each edge.
        if (k.como != Caso::Piso) {
            EXPECT_GE(desde, izq * px - 1);
            EXPECT_LE(hasta, der * px + 1);
        }
    }
}

// A group that breaks on a field its view lacks is named with the parts that do not print as
// designed (it would print its header once and total the whole report).
TEST_F(Reporte, UnCorteSinSuCampoSeNombra) {
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(conGrupos({}).toUtf8());
    const QString aviso = QStringLiteral("g1: el corte por GRUPO no es un campo de datos");
    struct Caso {
        const char* nombre;
        QString columna;
        bool nombrado;
    } casos[] = {{"con su campo", QStringLiteral("GRUPO"), false}, {"sin su campo", QStringLiteral("OTRO"), true}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        rpt::Datos d = filas({2, 2});
        // Renames the column in the data alone; the template still breaks on GRUPO, so in the
        // second case the group has no field to follow. The first case puts the same name back and
        // must raise no notice.
        d[QStringLiteral("PLFILAS")].columnas[0] = k.columna;
        const rpt::Documento doc = r.genera(d, opciones());
        EXPECT_EQ(doc.omitidos().contains(aviso), k.nombrado) << doc.omitidos().join(u'\n').toStdString();
    }
}
