// Label templates laid out over a table: the built-in layout to PDF with its bar codes read back
// at a label printer's resolution, the example template file against it, field references, the
// parts left out, and files that must be refused.

#include "apoyo.h"

#include "fb/currency.h"
#include "labels/maquetacion.h"
#include "labels/plantilla.h"
#include "support/tinta_prueba.h"
#include "memtable/table.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace etq;

namespace {

// The parse result is dereferenced without a check, so callers pass literals that are valid
// amounts.
Currency pesos(const char* t) {
    return *Currency::fromString(QString::fromLatin1(t));
}

// The print table as the label window fills it: key, name, count, sequence, prices.
std::unique_ptr<mt::Table> tabla() {
    mt::Field consecutivo{QStringLiteral("Consecutivo"), mt::Type::Integer};
    // The column order is a contract with agrega, which fills cells by index 0 to 5 and not by
    // name. Moving a column here means changing the indexes there.
    return std::make_unique<mt::Table>(std::vector<mt::Field>{
        {QStringLiteral("clave"), mt::Type::Text, 30},
        {QStringLiteral("articulo"), mt::Type::Text, 100},
        {QStringLiteral("cantidad"), mt::Type::Integer},
        consecutivo,
        {QStringLiteral("precio"), mt::Type::Money},
        {QStringLiteral("PrecioSN1"), mt::Type::Money},
    });
}

// Appends one row. A null `precio` or `sn` leaves that cell unset, which is how the tests get a
// label whose price is null. The count is 1 in every row.
void agrega(mt::Table& t, const QString& clave, const QString& nombre, const char* precio, const char* sn = nullptr) {
    const int r = t.append();
    t.set(r, 0, clave);
    t.set(r, 1, nombre);
    t.set(r, 2, 1);
    // The sequence is 1-based while row numbers start at 0: the first row appended carries 1.
    t.set(r, 3, r + 1);
    if (precio) t.set(r, 4, pesos(precio));
    if (sn) t.set(r, 5, pesos(sn));
}

// Page `numero` (1-based) of a PDF rendered by poppler at `ppp` dots per inch, in grey.
QImage pagina(const QString& pdf, int ppp, int numero = 1) {
    // Resolution and page are part of the name, so renders of one PDF at several pages or
    // resolutions do not overwrite each other.
    const QString base = pdf + QStringLiteral("-%1-%2").arg(ppp).arg(numero);
    QProcess r;
    // First and last page are the same number, and with -singlefile pdftoppm adds just ".png" to
    // the base name, without a page suffix, so the file to load is known beforehand.
    r.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(ppp), QStringLiteral("-f"), QString::number(numero),
                                         QStringLiteral("-l"), QString::number(numero), QStringLiteral("-gray"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, base});
    // A render that fails marks the test as failed without stopping it and hands back a null
    // image. Callers look for that before using the pixels: codigos returns an empty list, the
    // wide price test asserts.
    if (!r.waitForStarted(10000) || !r.waitForFinished(120000) || r.exitCode() != 0) {
        ADD_FAILURE() << "pdftoppm failed (Debian package poppler-utils)";
        return {};
    }
    // The conversion fixes the layout at one byte per pixel, whatever depth the PNG was loaded
    // with.
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// The bar codes on one page of a PDF rendered at a label printer's 203 dots per inch. Each dot is
// then drawn as 2 x 2 pixels: the dots stay what the printer prints, and the reader, whose edge
// filter misses some one-pixel bars, sees them.
QStringList codigos(const QString& pdf, int numero) {
    const QString base = pdf + QStringLiteral("-%1").arg(numero);
    const QImage img = pagina(pdf, 203, numero);
    if (img.isNull()) return {};
    // The fast transformation copies the nearest pixel without blending, so each dot becomes an
    // exact 2 x 2 block. Smoothing would put greys on the bar edges that the printer does not
    // print.
    img.scaled(img.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(base + QStringLiteral("x2.png"));
    QProcess z;
    z.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), base + QStringLiteral("x2.png")});
    if (!z.waitForStarted(10000)) {
        ADD_FAILURE() << "zbarimg is missing (Debian package zbar-tools)";
        return {};
    }
    // The exit code is not consulted: zbarimg ends with a non-zero one when it finds no symbol,
    // and a page without bar codes is an expected result in some tests. Just the output counts.
    z.waitForFinished(60000);
    // With --raw each symbol is its bare data on a line of its own, without the symbology in
    // front. Skipping empty parts drops the piece after the last line break.
    return QString::fromUtf8(z.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray ejemplo() {
    QFile f(QStringLiteral(KVO_SOURCE_DIR "/docs/formas/Precio.fr3"));
    // Without the file there is nothing to compare, so this throws; googletest reports the
    // exception as a failure of the test that called it.
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing docs/formas/Precio.fr3");
    return f.readAll();
}

// A template of the subset with one data band holding `vistas`.
QByteArray forma(const QString& vistas, const QString& pagina = QString()) {
    // Both markers are filled by one two-argument arg() call, which does not look again at the
    // text it inserts. That matters because `vistas` may carry number formats: in a chained
    // .arg(vistas).arg(pagina), the "%2" of a "%2.2n" would be taken for the second marker.
    // `pagina` lands after the data band, inside the page.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\" "
                          "PaperWidth=\"100\" PaperHeight=\"50\" LeftMargin=\"0\" RightMargin=\"0\" TopMargin=\"0\" "
                          "BottomMargin=\"0\"><TfrxMasterData Name=\"MasterData1\" Height=\"60\" "
                          "DataSetName=\"frxDBDataset\">%1</TfrxMasterData>%2</TfrxReportPage></TfrxReport>")
        .arg(vistas, pagina)
        .toUtf8();
}

// googletest builds a new fixture for each test, so every test writes its PDFs and images into its
// own directory, which is removed with the fixture.
class Etiquetas : public ::testing::Test {
protected:
    void SetUp() override { apoyo::aplicacion(); }
    QTemporaryDir dir;
};

// Checks the built-in layout at three levels: the positions and texts in the laid-out document,
// the page count and size of the PDF, and the keys a bar code reader gets from the rendered pages.
TEST_F(Etiquetas, IntegradaAPdfConCodigosLegibles) {
    // every key once (the reader reports a repeated symbol once): digits, letters, one character, 13 mixed
    auto clave = [](int i) {
        // The first five keys are 7501234000000, TOR0001, C, AB003-CD34/EF (cut to 13 characters)
        // and 0000000000004. The single letters advance by 5 modulo 26, so they first repeat at i
        // = 132; a longer run than that would break the comparison with the reader's list.
        switch (i % 5) {
        case 0: return QStringLiteral("7501234%1").arg(i, 6, 10, QLatin1Char('0'));
        case 1: return QStringLiteral("TOR%1").arg(i, 4, 10, QLatin1Char('0'));
        case 2: return QString(QChar(u'A' + i % 26));
        case 3: return QStringLiteral("AB%1-CD34/EF5").arg(i, 3, 10, QLatin1Char('0')).left(13);
        default: return QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0'));
        }
    };
    // Three labels fill one column of a single page. A hundred need (100 + 8) / 9 = 12 pages, the
    // last with one label, so page breaks and a part-filled page are covered.
    for (int n : {3, 100}) {
        SCOPED_TRACE(n);
        auto t = tabla();
        QStringList esperadas;
        for (int i = 0; i < n; ++i) {
            const QString c = clave(i);
            agrega(*t, c, QStringLiteral("Tornillo para madera %1").arg(i), "1234.5");
            esperadas << c;
        }
        const Resultado r = maqueta(plantillaIntegrada(), *t);
        // An empty list means that no key fell back to plain text, which the bar code comparison
        // at the end relies on.
        EXPECT_TRUE(r.sinCodigo.isEmpty()) << r.sinCodigo.join(u',').toStdString();
        EXPECT_TRUE(r.documento.omitidos().isEmpty());
        const int paginas = (n + 8) / 9; // three columns of three
        // Fatal on a mismatch, because the checks below index page 0 and walk the pages by this
        // count.
        ASSERT_EQ(r.documento.paginas(), paginas);
        // Document sizes are in thousandths of a millimetre: 98 x 90 mm.
        EXPECT_EQ(r.documento.tamano(), QSizeF(98000, 90000));
        // the columns from the left margin, 30 mm apart
        const auto& el = r.documento.pagina(0).elementos;
        // "Precio $" is printed once per label, so the left edges of its boxes, taken in layout
        // order, tell which column each label went to.
        QList<double> precios;
        for (const rpt::Elemento& e : el)
            if (e.texto == QLatin1String("Precio $")) precios << e.caja.left();
        ASSERT_GE(precios.size(), std::min(n, 9)) << r.documento.textos(0).join(u"|").toStdString();
        // Labels run down a column before starting the next one, hence i / 3: labels 0 to 2 are in
        // column 0 and label 4 is in column 1, 30,000 units further right. The caption itself
        // starts 58 template pixels into its label, converted by kPixel.
        for (int i = 0; i < std::min(n, 9); ++i)
            EXPECT_NEAR(precios[i], 1500 + (i / 3) * 30000 + 58 * kPixel, 1) << i;
        const QStringList textos = r.documento.textos(0);
        // The cell holds 1234.5; the thousands comma and the second decimal come from the format
        // in the template.
        EXPECT_TRUE(textos.contains(QStringLiteral("1,234.50")));
        EXPECT_TRUE(textos.contains(QStringLiteral("Tornillo para madera 0")))
            << textos.join(u'|').toStdString();

        const QString pdf = dir.filePath(QStringLiteral("e%1.pdf").arg(n));
        r.documento.guardaPdf(pdf);
        const apoyo::InfoPdf info = apoyo::infoPdf(pdf);
        EXPECT_EQ(info.paginas, paginas);
        // PDF sizes are in points, 72 to the inch: 98 mm is about 277.8 and 90 mm about 255.1.
        EXPECT_NEAR(info.puntos.width(), 98 / 25.4 * 72, 0.5);
        EXPECT_NEAR(info.puntos.height(), 90 / 25.4 * 72, 0.5);
        QStringList leidas;
        for (int p = 1; p <= paginas; ++p) leidas += codigos(pdf, p);
        // The reader's order on a page need not be the label order, so both lists are sorted
        // before comparing. A missing, extra or misread key still shows.
        leidas.sort();
        esperadas.sort();
        EXPECT_EQ(leidas.join(u' ').toStdString(), esperadas.join(u' ').toStdString());
    }
}

// A key whose bars would be too wide for the box at the default resolution is printed as text and
// reported, and its neighbours keep their bar codes.
TEST_F(Etiquetas, ClaveQueNoCabeSaleComoTexto) {
    auto t = tabla();
    agrega(*t, QStringLiteral("CORTA1"), QStringLiteral("Uno"), "1");
    agrega(*t, QStringLiteral("ESTA-CLAVE-ES-DEMASIADO-LARGA"), QStringLiteral("Dos"), "2");
    agrega(*t, QStringLiteral("ESTA-CLAVE-ES-DEMASIADO-LARGA"), QStringLiteral("Dos"), "2");
    const Resultado r = maqueta(plantillaIntegrada(), *t);
    // Two rows share the long key, yet it is reported once; the next check shows that both labels
    // still print it.
    EXPECT_EQ(r.sinCodigo, QStringList{QStringLiteral("ESTA-CLAVE-ES-DEMASIADO-LARGA")});
    EXPECT_EQ(r.documento.textos(0).count(QStringLiteral("ESTA-CLAVE-ES-DEMASIADO-LARGA")), 2);
    const QString pdf = dir.filePath(QStringLiteral("larga.pdf"));
    r.documento.guardaPdf(pdf);
    EXPECT_EQ(codigos(pdf, 1), QStringList{QStringLiteral("CORTA1")});
    // at a finer resolution the same key fits its box
    EXPECT_TRUE(maqueta(plantillaIntegrada(), *t, Opciones{600}).sinCodigo.isEmpty());
}

// Lays the same table out with the example file and with the built-in template and compares them
// element by element, in order. A change to one of the two has to be made in the other as well.
TEST_F(Etiquetas, ElEjemploEsLaIntegrada) {
    const Plantilla archivo = leePlantilla(ejemplo());
    EXPECT_TRUE(archivo.omitidos.isEmpty()) << archivo.omitidos.join(u',').toStdString();
    auto t = tabla();
    // Twelve labels take two pages of nine and three, so the comparison also covers what follows a
    // page break.
    for (int i = 0; i < 12; ++i) agrega(*t, QStringLiteral("K%1").arg(i), QStringLiteral("Art %1").arg(i), "10.005");
    const Resultado a = maqueta(plantillaIntegrada(), *t);
    const Resultado b = maqueta(archivo, *t);
    ASSERT_EQ(a.documento.paginas(), b.documento.paginas());
    EXPECT_EQ(a.documento.tamano(), b.documento.tamano());
    for (int p = 0; p < a.documento.paginas(); ++p) {
        const auto& x = a.documento.pagina(p).elementos;
        const auto& y = b.documento.pagina(p).elementos;
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(x.size(), y.size()) << p;
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].tipo, y[i].tipo);
            EXPECT_EQ(x[i].texto, y[i].texto);
            EXPECT_EQ(x[i].banderas, y[i].banderas);
            EXPECT_NEAR(x[i].caja.left(), y[i].caja.left(), 0.01);
            EXPECT_NEAR(x[i].caja.top(), y[i].caja.top(), 0.01);
            EXPECT_NEAR(x[i].caja.width(), y[i].caja.width(), 0.01);
            EXPECT_NEAR(x[i].caja.height(), y[i].caja.height(), 0.01);
        }
    }
    // The comparison alone would pass if both templates rounded wrongly in the same way. This pins
    // the value: 10.005 prints as 10.01.
    EXPECT_TRUE(a.documento.textos(0).contains(QStringLiteral("10.01")));
}


// Prices of every width on the built-in layout and the example file, drawn at 203 dpi and at a
// file's 1,200: every digit inside the price's box at the largest size that fits, or at the 6 pt
// floor whole past the box with the label named.
TEST_F(Etiquetas, UnPrecioAnchoSeImprimeEnteroYSinCortar) {
    // Ordered from narrow to very wide; the last one prints as 1,450,000,000.00. The position in
    // this list is also the row number, and so the number in the label's key.
    const char* precios[] = {"40.60", "1234.5", "14500", "145000", "1450000", "1450000000"};
    const struct {
        const char* nombre;
        Plantilla p;
    } plantillas[] = {{"integrada", plantillaIntegrada()}, {"Precio.fr3", leePlantilla(ejemplo())}};
    for (const auto& pl : plantillas) {
        for (int ppp : {203, 1200}) {
            SCOPED_TRACE(testing::Message() << pl.nombre << " a " << ppp);
            auto t = tabla();
            QStringList textos;
            for (const char* p : precios) {
                // rowCount() is read before agrega appends, so the keys run from K0 to K5 in step
                // with `textos`. The check against `reducidos` rebuilds the key from that index.
                // The article name stays empty.
                agrega(*t, QStringLiteral("K%1").arg(t->rowCount()), QString(), p);
                textos << formatea(QStringLiteral("%2.2n"), QVariant::fromValue(pesos(p)));
            }
            const Resultado r = maqueta(pl.p, *t, Opciones{double(ppp)});
            const QString pdf = dir.filePath(QStringLiteral("%1-%2.pdf").arg(QLatin1String(pl.nombre)).arg(ppp));
            r.documento.guardaPdf(pdf);
            // Six labels fit on one page of nine, so rendering page 1 covers every price.
            const QImage img = pagina(pdf, ppp);
            ASSERT_FALSE(img.isNull());
            // At 203 dpi a millimetre is about 8 pixels, at 1,200 about 47.
            const double px = ppp / 25400.0; // device pixels per thousandth of a millimetre
            int vistos = 0;
            for (const rpt::Elemento& e : r.documento.pagina(0).elementos) {
                // Prices are recognised by their formatted text; captions, keys and other elements
                // are not in the list and are skipped.
                const qsizetype i = textos.indexOf(e.texto);
                if (i < 0) continue;
                ++vistos;
                SCOPED_TRACE(e.texto.toStdString());
                // The document's fonts are sized in the same thousandths of a millimetre as its
                // boxes, so text widths measured with them compare directly with box widths.
                const QFont f = r.documento.fuente(e.fuente);
                const QFontMetricsF fm(f);
                // A reduced text is reported together with the key of its label, so a price is
                // looked up by both.
                const bool nombrado =
                    std::find(r.reducidos.begin(), r.reducidos.end(),
                              TextoReducido{e.texto, QStringLiteral("K%1").arg(i)}) != r.reducidos.end();
                if (nombrado) {
                    // A price may be named just when the floor was reached and it is still wider
                    // than its box. Naming one that fits would be a false alarm.
                    EXPECT_EQ(f.pixelSize(), rpt::kPisoTexto);
                    EXPECT_GT(fm.horizontalAdvance(e.texto), e.caja.width());
                } else {
                    EXPECT_LE(fm.horizontalAdvance(e.texto), e.caja.width());
                    EXPECT_GE(f.pixelSize(), rpt::kPisoTexto);
                }
                // the ink on the box's rows, looked for 3 mm either side of the box
                const auto [desde, hasta] = tinta(img, int(e.caja.top() * px), int(e.caja.bottom() * px),
                                                  int((e.caja.left() - 3000) * px), int((e.caja.right() + 3000) * px));
                // Columns are counted from the left of the image, and a negative one is taken as
                // no ink found. Fatal, since the width below would mean nothing.
                ASSERT_GE(desde, 0);
                // The tight rectangle measures the ink, without the side bearings that the advance
                // width includes, so it can be compared with the columns found in the render.
                // Those are inclusive, hence the + 1 in the check below.
                const double entero = fm.tightBoundingRect(e.texto).width() * px;
                // a cut takes a digit or half of one; the faint edge of a glyph may not count
                EXPECT_GE(hasta - desde + 1, entero - 4) << "cut: " << hasta - desde + 1 << " of " << entero;
                // One pixel of tolerance for rounding at either edge. A named price is left out
                // because it is expected to run past its box.
                if (!nombrado) {
                    EXPECT_GE(desde, e.caja.left() * px - 1);
                    EXPECT_LE(hasta, e.caja.right() * px + 1);
                }
            }
            // Without this count the loop could skip every element and the test would still pass.
            EXPECT_EQ(vistos, 6) << r.documento.textos(0).join(u'|').toStdString();
            // the smallest prices fit at their own size
            for (const rpt::Elemento& e : r.documento.pagina(0).elementos)
                if (e.texto == QLatin1String("40.60"))
                    EXPECT_EQ(r.documento.fuente(e.fuente).pixelSize(), std::lround(13 * kPixel));
        }
    }
}

// Field names match whatever their case: "Precio" and "PRECIO" both find the column `precio`. The
// second row has null prices, which print as nothing while the fixed text around them stays, as in
// "$  A2". Without a format a price shows its four decimals.
TEST_F(Etiquetas, CamposPorNombre) {
    auto t = tabla();
    agrega(*t, QStringLiteral("A1"), QStringLiteral("Martillo"), "250", "199.9");
    agrega(*t, QStringLiteral("A2"), QStringLiteral("Pinzas"), nullptr, nullptr);
    struct Caso {
        const char* nombre;
        QString texto;
        QString formato;
        QStringList esperados; // per row
    } casos[] = {
        {"Precio es precio", "[frxDBDataset.&#34;Precio&#34;]", "%2.2n", {"250.00", ""}},
        {"descontado", "[frxDBDataset.&#34;PrecioSN1&#34;]", "%2.2n", {"199.90", ""}},
        {"texto y campos", "$ [frxDBDataset.&#34;PRECIO&#34;] [&lt;frxDBDataset.&#34;clave&#34;&gt;]", "%0.1f", {"$ 250.0 A1", "$  A2"}},
        {"sin formato", "[frxDBDataset.&#34;precio&#34;]", "", {"250.0000", ""}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // Format and text go in with a single arg() call on purpose: the format "%2.2n" contains
        // "%2", which a second chained call would replace.
        const QString memo = QStringLiteral("<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"40\" "
                                            "DisplayFormat.FormatStr=\"%1\" DisplayFormat.Kind=\"fkNumeric\" Text=\"%2\"/>")
                                 .arg(k.formato, k.texto);
        const Resultado r = maqueta(leePlantilla(forma(memo)), *t);
        ASSERT_EQ(r.documento.paginas(), 1);
        QStringList textos;
        for (const rpt::Elemento& e : r.documento.pagina(0).elementos) textos << e.texto;
        QStringList esperados;
        // A label whose text comes out empty adds no element to the page, so the empty
        // expectations are dropped before comparing.
        for (const QString& e : k.esperados)
            if (!e.isEmpty()) esperados << e;
        EXPECT_EQ(textos, esperados);
    }
}

// Halves round away from zero on both sides (10.005 to 10.01, -10.005 to -10.01), and an amount
// that rounds to zero loses its minus sign (-0.001 to 0.00). Text passes through a numeric format
// unchanged, a null gives an empty string, and an empty format gives the plain value.
TEST_F(Etiquetas, FormatoDeNumeros) {
    struct Caso {
        const char* formato;
        QVariant valor;
        const char* texto;
    } casos[] = {
        {"%2.2n", QVariant::fromValue(pesos("1234.5")), "1,234.50"},
        {"%2.2n", QVariant::fromValue(pesos("10.005")), "10.01"},
        {"%2.2n", QVariant::fromValue(pesos("-10.005")), "-10.01"},
        {"%2.2n", QVariant::fromValue(pesos("10.0049")), "10.00"},
        {"%2.2n", QVariant::fromValue(pesos("-0.001")), "0.00"},
        {"%2.2n", QVariant::fromValue(pesos("1234567.8")), "1,234,567.80"},
        {"%2.2n", QVariant(2.5), "2.50"},
        {"%0.3f", QVariant(1234.5), "1234.500"},
        {"%d", QVariant(qint64(7)), "7"},
        {"%2.2n", QVariant(QStringLiteral("texto")), "texto"},
        {"", QVariant(qint64(12)), "12"},
        {"%2.2n", QVariant(), ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.formato);
        EXPECT_EQ(formatea(QString::fromLatin1(k.formato), k.valor), QString::fromUtf8(k.texto));
    }
}

// Parts that cannot be printed are listed by name in the document while the rest of the label is
// still laid out. The template mixes both kinds: the frame and the line must print, the ellipse,
// the picture, the header and the QR code must be named.
TEST_F(Etiquetas, LoQueNoSeImprimeSeNombra) {
    const QString vistas =
        "<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"[frxDBDataset.&#34;clave&#34;] [Page#]\"/>"
        "<TfrxPictureView Name=\"Logo\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\"/>"
        "<TfrxShapeView Name=\"Circulo\" Shape=\"skEllipse\" Width=\"20\" Height=\"20\"/>"
        "<TfrxShapeView Name=\"Marco\" Left=\"1\" Top=\"1\" Width=\"98\" Height=\"48\"/>"
        "<TfrxLineView Name=\"Raya\" Left=\"0\" Top=\"30\" Width=\"100\" Height=\"0\"/>"
        "<TfrxMemoView Name=\"C\" Text=\"[frxDBDataset.&#34;no_existe&#34;]\" Width=\"20\" Height=\"20\"/>"
        "<TfrxBarCodeView Name=\"Q\" BarType=\"bcCodeQR\" Expression=\"&lt;frxDBDataset.&#34;clave&#34;&gt;\" Width=\"50\" Height=\"20\"/>";
    // Goes in beside the data band, as another child of the page.
    const QString extra = "<TfrxPageHeader Name=\"Encabezado\" Height=\"20\"/>";
    auto t = tabla();
    agrega(*t, QStringLiteral("A1"), QStringLiteral("Uno"), "1");
    const Plantilla p = leePlantilla(forma(vistas, extra));
    const Resultado r = maqueta(p, *t);
    const QStringList o = r.documento.omitidos();
    for (const char* parte : {"Logo (TfrxPictureView)", "Circulo (TfrxShapeView)", "Encabezado (TfrxPageHeader)",
                              "M: la expresión [Page#]", "C: el campo \"no_existe\" no existe",
                              "Q: el código de barras bcCodeQR"})
        EXPECT_TRUE(o.contains(QString::fromUtf8(parte))) << parte << "\n" << o.join(u'\n').toStdString();
    // The exact count matters as much as the names: it shows that the frame, the line and the
    // usable field were not reported too.
    EXPECT_EQ(o.size(), 6) << o.join(u'\n').toStdString();
    // what it can print, it prints
    int lineas = 0, rect = 0;
    for (const rpt::Elemento& e : r.documento.pagina(0).elementos) {
        lineas += e.tipo == rpt::Elemento::Tipo::Linea;
        rect += e.tipo == rpt::Elemento::Tipo::Rectangulo;
    }
    EXPECT_EQ(lineas, 1);
    EXPECT_EQ(rect, 1);
    // The unsupported [Page#] yields nothing, but the space before it stays, hence "A1 " with a
    // trailing blank. The memo with the unknown field adds no text.
    EXPECT_EQ(r.documento.textos(0), QStringList{QStringLiteral("A1 ")});
}

// A bar code or a group condition that is an expression other than a lone field is not evaluated:
// named before printing, and no bars of the expression's own text.
TEST_F(Etiquetas, UnaExpresionQueNoEsUnCampoSeNombraYNoDaBarras) {
    const QString grupo = "<TfrxGroupHeader Name=\"G\" Height=\"0\" Condition=\"%1\"/>";
    // The view also has a literal Text that would make a valid Code 128. If the layout fell back
    // to it when the expression is refused, the reader would return 12345678 and the test would
    // fail.
    const QString barras = "<TfrxBarCodeView Name=\"B\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"60\" BarType=\"bcCode128\" "
                           "Expression=\"%1\" Text=\"12345678\"/>";
    const QString campo = "&lt;frxDBDataset.&#34;clave&#34;&gt;";
    const QString suma = "&#39;750&#39; + &lt;frxDBDataset.&#34;clave&#34;&gt;";
    // The same sum without the XML escapes, since the report shows the expression as it reads
    // after parsing.
    const QString sumaTexto = QStringLiteral("'750' + <frxDBDataset.\"clave\">");
    struct Caso {
        const char* nombre;
        QString grupo, barras;
        QStringList omitidos;
        QStringList leidos; // the bar codes read on the page
    } casos[] = {
        {"un campo", grupo.arg("frxDBDataset.&#34;clave&#34;"), barras.arg(campo), {}, {"A1", "B2"}},
        {"barras de una suma", QString(), barras.arg(suma), {QStringLiteral("B: la expresión ") + sumaTexto}, {}},
        {"grupo de una suma", grupo.arg(suma), barras.arg(campo), {QStringLiteral("G: la expresión ") + sumaTexto},
         {"A1", "B2"}},
    };
    auto t = tabla();
    agrega(*t, QStringLiteral("A1"), QStringLiteral("Uno"), "1");
    agrega(*t, QStringLiteral("B2"), QStringLiteral("Dos"), "2");
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        QByteArray xml = forma(k.barras);
        // The group header has to come before the data band on the page. The pattern matches the
        // opening tag alone, because the closing one starts with "</"; an empty `grupo` leaves the
        // XML as it was.
        xml.replace("<TfrxMasterData", k.grupo.toUtf8() + "<TfrxMasterData");
        const Resultado r = maqueta(leePlantilla(xml), *t);
        EXPECT_EQ(r.documento.omitidos(), k.omitidos);
        // Bars are drawn as filled elements. Counting them catches bars of a refused expression
        // even if the reader could not decode them.
        int barrasDibujadas = 0;
        for (int p = 0; p < r.documento.paginas(); ++p)
            for (const rpt::Elemento& e : r.documento.pagina(p).elementos)
                barrasDibujadas += e.tipo == rpt::Elemento::Tipo::Relleno;
        EXPECT_EQ(barrasDibujadas > 0, !k.leidos.isEmpty());
        QStringList leidos;
        const QString pdf = dir.filePath(QStringLiteral("expresion.pdf"));
        r.documento.guardaPdf(pdf);
        for (int p = 1; p <= r.documento.paginas(); ++p) leidos += codigos(pdf, p);
        leidos.sort();
        EXPECT_EQ(leidos, k.leidos);
    }
}

// The per-label bound counts what is laid out: a field as wide as its column declares, 100
// characters without a declared size; the example template stays within it.
TEST_F(Etiquetas, ElLimiteCuentaElAnchoDeLosCampos) {
    // Builds a template with `n` memos of one field each, so the characters per label are n times
    // the width counted for that field.
    auto memos = [](int n, const char* campo) {
        QString v;
        for (int i = 0; i < n; ++i)
            v += QStringLiteral("<TfrxMemoView Name=\"M%1\" Width=\"50\" Height=\"20\" Text=\"[frxDBDataset.&#34;%2&#34;]\"/>")
                     .arg(i)
                     .arg(QLatin1String(campo));
        return forma(v);
    };
    Limites declarados;
    // The cases sit on both sides of the bound: 10 x 100 = 1,000 and 33 x 30 = 990 are accepted,
    // 11 x 100 = 1,100 and 34 x 30 = 1,020 are refused. `precio` is left out of the map, so it
    // counts as 100 and eleven of them are refused.
    declarados.anchoCampos = {{QStringLiteral("articulo"), 100}, {QStringLiteral("clave"), 30}};
    struct Caso {
        const char* nombre;
        QByteArray xml;
        bool aceptada;
    } casos[] = {
        {"diez nombres", memos(10, "articulo"), true},
        {"once nombres", memos(11, "articulo"), false},
        {"treinta y tres claves", memos(33, "clave"), true},
        {"treinta y cuatro claves", memos(34, "clave"), false},
        {"once campos sin tamano", memos(11, "precio"), false},
        {"el ejemplo", ejemplo(), true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // An accepted template must be one marked as such, and a refused one must name the
        // characters per label, so a refusal for some other reason does not pass.
        try {
            leePlantilla(k.xml, declarados);
            EXPECT_TRUE(k.aceptada);
        } catch (const ErrorPlantilla& e) {
            EXPECT_FALSE(k.aceptada) << e.texto().toStdString();
            EXPECT_TRUE(e.texto().contains(QStringLiteral("caracteres por etiqueta"))) << e.texto().toStdString();
        }
    }
}

TEST_F(Etiquetas, ArchivosRechazados) {
    // Five thousand nested elements, none of them closed.
    QByteArray profundo = "<TfrxReport><TfrxReportPage><TfrxMasterData DataSetName=\"frxDBDataset\">";
    for (int i = 0; i < 5000; ++i) profundo += "<a>";
    // Properly closed, unlike the nested case, so broken XML cannot be the reason for its refusal.
    QByteArray muchos = "<TfrxReport><TfrxReportPage><TfrxMasterData DataSetName=\"frxDBDataset\">";
    for (int i = 0; i < 30000; ++i) muchos += "<TfrxMemoView/>";
    muchos += "</TfrxMasterData></TfrxReportPage></TfrxReport>";
    struct Caso {
        const char* nombre;
        QByteArray datos;
    } casos[] = {
        {"vacio", ""},
        {"no es xml", "esto no es una forma"},
        {"otro xml", "<html><body/></html>"},
        {"sin pagina", "<TfrxReport><TfrxDataPage/></TfrxReport>"},
        {"sin banda de datos", "<TfrxReport><TfrxReportPage/></TfrxReport>"},
        {"banda sin datos ligados", "<TfrxReport><TfrxReportPage><TfrxMasterData DataSetName=\"otro\"/></TfrxReportPage></TfrxReport>"},
        {"cortado", ejemplo().left(900)},
        {"papel enorme", forma("").replace("PaperWidth=\"100\"", "PaperWidth=\"1e9\"")},
        {"papel no numerico", forma("").replace("PaperWidth=\"100\"", "PaperWidth=\"nan\"")},
        {"margenes sin lugar", forma("").replace("LeftMargin=\"0\"", "LeftMargin=\"100\"")},
        {"vista enorme", forma("<TfrxMemoView Name=\"M\" Width=\"1e12\"/>")},
        {"tipo de documento", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><TfrxReport/>"},
        {"anidado", profundo},
        {"demasiados elementos", muchos},
        {"demasiado grande", QByteArray(5 * 1024 * 1024, ' ')},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // Returning normally is the failure here. Just ErrorPlantilla is caught; an exception of
        // another type escapes and fails the test, so a refusal has to reach the caller as a
        // message that starts in one of these two ways.
        try {
            leePlantilla(k.datos);
            ADD_FAILURE() << "accepted";
        } catch (const ErrorPlantilla& e) {
            EXPECT_TRUE(e.texto().startsWith(QStringLiteral("La forma no se puede leer")) ||
                        e.texto().startsWith(QStringLiteral("La forma tiene un valor no válido")))
                << e.texto().toStdString();
        }
    }
}

// Random damage to the example: each file is refused with a message or laid out; never a crash.
TEST_F(Etiquetas, LectorAlAzar) {
    const QByteArray base = ejemplo();
    // The fixed seed repeats the same 400 damaged files on every run, so a failure can be
    // reproduced.
    QRandomGenerator azar(20261217);
    auto t = tabla();
    for (int i = 0; i < 4; ++i) agrega(*t, QStringLiteral("K%1").arg(i), QStringLiteral("Art"), "1");
    QElapsedTimer reloj;
    reloj.start();
    int leidas = 0;
    for (int n = 0; n < 400; ++n) {
        QByteArray d = base;
        const int cambios = 1 + int(azar.bounded(8));
        // Removals can leave the data empty, and then there is no position to pick; the loop stops
        // there and the empty file is tried as it is.
        for (int c = 0; c < cambios && !d.isEmpty(); ++c) {
            const int pos = int(azar.bounded(d.size()));
            // The four kinds of damage are a byte overwritten, up to 39 bytes removed, up to 199
            // bytes copied from elsewhere in the file, and a number of up to nine digits inserted.
            // The last one tends to produce huge sizes when it lands inside an attribute.
            switch (azar.bounded(4)) {
            case 0: d[pos] = char(azar.bounded(256)); break;
            case 1: d.remove(pos, int(azar.bounded(40))); break;
            case 2: d.insert(pos, d.mid(int(azar.bounded(d.size())), int(azar.bounded(200)))); break;
            case 3: d.insert(pos, QByteArray::number(azar.bounded(1000000000))); break;
            }
        }
        try {
            const Resultado r = maqueta(leePlantilla(d), *t);
            ++leidas;
            // Four rows at no more than 1,000 pages each: a damaged size must not make the page
            // count run away.
            EXPECT_LE(r.documento.paginas(), 4 * 1000);
        } catch (const ErrorPlantilla& e) {
            EXPECT_FALSE(e.texto().isEmpty());
        }
    }
    // At least one damaged file must get through to the layout, otherwise the run would have
    // exercised the refusals alone.
    EXPECT_GT(leidas, 0);
}

} // namespace
