// A seeded, bounded random run of both stream readers and the layout over mutated and
// cut-short streams of a template holding subreports, links, pictures, bar codes and check
// boxes: every stream is read, refused with ErrorReporte, or laid out; none crashes or hangs.
// KVO_FUZZ_SEMILLA and KVO_FUZZ_VUELTAS change the seed and the number of streams.

#include "apoyo.h"
#include "support/plantillas.h"

#include "report/reporte.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>
#include <random>

using namespace plantillas;

namespace {

// Builds the template as text. Positions and sizes are in thousandths of a millimetre, so a band
// of 5000 is 5 mm high.
QString base() {
    QImage i(4, 4, QImage::Format_RGB32);
    i.fill(Qt::green);
    QByteArray png;
    QBuffer f(&png);
    f.open(QIODevice::WriteOnly);
    i.save(&f, "PNG");
    // The child report used by the stretching subreport. Its summary adds up V with LookAhead, so
    // the total is asked for apart from the normal row by row pass.
    const QString lineas = hijo(
        QStringLiteral("plL"),
        banda(QStringLiteral("lDet"), QStringLiteral("TppDetailBand"), 5000,
              campo(QStringLiteral("lN"), QStringLiteral("N"), QStringLiteral("plL"), 0, 0) +
                  codigoBarras(QStringLiteral("lB"), QStringLiteral("N"), QStringLiteral("plL"), 70000, 0, 50000, 5000,
                               QStringLiteral("bcCode128")) +
                  QStringLiteral("object lC: TppDBCheckBox\n DataField = 'S'\n DataPipeline = plL\n mmLeft = 130000\n"
                                 " mmTop = 0\n mmWidth = 4000\n mmHeight = 4000\nend\n")) +
            banda(QStringLiteral("lRes"), QStringLiteral("TppSummaryBand"), 5000,
                  calculo(QStringLiteral("lSuma"), QStringLiteral("V"), QStringLiteral("plL"), 0, 0,
                          QStringLiteral(" LookAhead = True\n"))));
    // The detail band holds a child subreport of varying height, a fixed one beside it and a label
    // placed relative to the first, so the label's position depends on how far that subreport
    // grows. The summary adds a section subreport with its own paper and orientation.
    const QString cuerpo =
        banda(QStringLiteral("enc"), QStringLiteral("TppHeaderBand"), 12000,
              imagen(QStringLiteral("logo"), grafico("TPngImage", png), 0, 0, 10000, 10000) +
                  variable(QStringLiteral("pag"), QStringLiteral("vtPageSetDesc"), 100000, 0)) +
        QStringLiteral("object grp: TppGroup\n BreakName = 'G'\n KeepTogether = True\n"
                       " object gEnc: TppGroupHeaderBand\n mmHeight = 5000\n end\n"
                       " object gPie: TppGroupFooterBand\n mmHeight = 5000\n end\nend\n") +
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 15000,
              campo(QStringLiteral("dG"), QStringLiteral("G"), QStringLiteral("plE"), 0, 0) +
                  subreporte(QStringLiteral("srL"), QStringLiteral("pbChild"), 0, 5000, 150000, 5000, lineas) +
                  subreporte(QStringLiteral("srF"), QStringLiteral("pbFixed"), 150000, 0, 40000, 10000,
                             hijo(QStringLiteral("plL"), banda(QStringLiteral("fDet"), QStringLiteral("TppDetailBand"), 4000,
                                                               campo(QStringLiteral("fN"), QStringLiteral("N"),
                                                                     QStringLiteral("plL"), 0, 0)))) +
                  etiqueta(QStringLiteral("tras"), QStringLiteral("Tras"), 0, 12000, 30000,
                           QStringLiteral(" ShiftRelativeTo = srL\n"))) +
        banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 8000,
              subreporte(QStringLiteral("srS"), QStringLiteral("pbSection"), 0, 0, 100000, 5000,
                         QStringLiteral("  PrinterSetup.PaperName = 'A5'\n  PrinterSetup.Orientation = poLandscape\n") +
                             hijo(QStringLiteral("plE"), banda(QStringLiteral("sDet"), QStringLiteral("TppDetailBand"), 5000,
                                                               campo(QStringLiteral("sG"), QStringLiteral("G"),
                                                                     QStringLiteral("plE"), 0, 0))),
                         QStringLiteral(" ResetPageNo = True\n NewPrintJob = True\n ParentPrinterSetup = False\n")));
    // The second view is linked to the first by ID = E_ID, so the lines belong to one master row
    // at a time.
    const QString vistas =
        vista(QStringLiteral("plE"), {QStringLiteral("SELECT ID, G FROM E")}) +
        vistaEnlazada(QStringLiteral("plL"), QStringLiteral("plE"), {{QStringLiteral("ID"), QStringLiteral("E_ID")}},
                      {QStringLiteral("SELECT E_ID, N, V, S FROM L")}, QStringLiteral("soDescending"));
    // The page is only 120 mm high. The 22 linked rows of 5 mm already take 110 mm, so with the
    // other bands the report needs more than one page.
    return reporte(QStringLiteral("plE"), cuerpo, vistas, 215900, 120000);
}

// Builds the rows in memory, so the run needs no database. The keys are upper case, PLE and PLL,
// although the template writes plE and plL.
rpt::Datos datos() {
    rpt::Datos d;
    rpt::Tabla e;
    e.columnas = {QStringLiteral("ID"), QStringLiteral("G")};
    // The integer division gives G0, G0, G1, G1: two groups of two rows, so the group breaks once
    // between masters.
    for (int i = 0; i < 4; ++i)
        e.filas.push_back({qint64(i), QStringLiteral("G%1").arg(i / 2)});
    rpt::Tabla l;
    l.columnas = {QStringLiteral("E_ID"), QStringLiteral("N"), QStringLiteral("V"), QStringLiteral("S")};
    l.maestro = QStringLiteral("PLE");
    // Each block holds the range of child rows for the master row at the same position, with the
    // end excluded. The masters get 1, 4, 7 and 10 rows, so the blocks are 0-1, 1-5, 5-12 and
    // 12-22. Blocks must be pushed in master order.
    for (int i = 0; i < 4; ++i) {
        const int desde = int(l.filas.size());
        for (int k = 0; k <= i * 3; ++k)
            l.filas.push_back({qint64(i), QStringLiteral("K%1-%2").arg(i).arg(k), fb::Decimal{k * 125, 2},
                               QString::fromLatin1(k % 2 ? "S" : "N")});
        l.bloques.push_back({desde, int(l.filas.size())});
    }
    d.insert(QStringLiteral("PLE"), e);
    d.insert(QStringLiteral("PLL"), l);
    return d;
}

// Works on its own copy, so the caller's stream stays intact for the next round. The generator is
// passed by reference because its state must advance from call to call.
QByteArray muta(QByteArray b, std::mt19937& g) {
    std::uniform_int_distribution<int> tipo(0, 5);
    const int cambios = 1 + int(g() % 4);
    // A cut or a removal can leave nothing. The loop then stops, since the modulo by the size
    // below would divide by zero.
    for (int k = 0; k < cambios && !b.isEmpty(); ++k) {
        const qsizetype en = qsizetype(g() % quint32(b.size()));
        switch (tipo(g)) {
        case 0: // cut short
            b.truncate(en);
            break;
        case 1: // one byte changed
            b[en] = char(g());
            break;
        case 2: // random bytes inserted
            // One random byte is repeated 1 to 8 times.
            b.insert(en, QByteArray(1 + int(g() % 8), char(g())));
            break;
        case 3: { // a stretch repeated
            // The length is limited to what remains after the position: at 95 in a stream of 100
            // bytes, at most 5 bytes are copied.
            const qsizetype n = std::min<qsizetype>(1 + qsizetype(g() % 64), b.size() - en);
            b.insert(en, b.mid(en, n));
            break;
        }
        case 4: { // a stretch removed
            const qsizetype n = std::min<qsizetype>(1 + qsizetype(g() % 64), b.size() - en);
            b.remove(en, n);
            break;
        }
        default: // a digit changed: sizes, counts and lengths
            // Looks forward from the position for the first digit and changes that one alone. With
            // no digit ahead the stream stays as it is, and the new digit can equal the old one.
            for (qsizetype i = en; i < b.size(); ++i)
                if (b[i] >= '0' && b[i] <= '9') {
                    b[i] = char('0' + g() % 10);
                    break;
                }
        }
    }
    return b;
}

TEST(FlujoAlAzar, NingunFlujoMutadoTumbaNiCuelga) {
    apoyo::aplicacion();
    // The default seed is fixed, so plain runs repeat the same sequence of streams. A variable set
    // to something that is not a number reads as 0; for the number of rounds that means no streams
    // at all, and the final checks fail.
    const quint32 semilla = qEnvironmentVariableIsSet("KVO_FUZZ_SEMILLA")
                                ? quint32(qEnvironmentVariableIntValue("KVO_FUZZ_SEMILLA"))
                                : 20261217u;
    const int vueltas = qEnvironmentVariableIsSet("KVO_FUZZ_VUELTAS") ? qEnvironmentVariableIntValue("KVO_FUZZ_VUELTAS")
                                                                      : 600;
    const QByteArray texto = base().toUtf8();
    // The binary stream comes from parsing the text one, so both describe the same report and must
    // give the same number of pages before any mutation.
    const QByteArray binario = rpt::escribeBinario(rpt::leeTexto(texto));
    const rpt::Datos d = datos();
    // the streams themselves lay out
    ASSERT_GT(rpt::Reporte::desdeFlujo(texto).genera(d).paginas(), 1);
    ASSERT_EQ(rpt::Reporte::desdeFlujo(binario).genera(d).paginas(),
              rpt::Reporte::desdeFlujo(texto).genera(d).paginas());
    // One generator serves the whole run. A failing stream depends on all the draws before it, so
    // it is repeated by running the same seed from the start, not by entering at its round.
    std::mt19937 g(semilla);
    int leidos = 0, rechazados = 0;
    for (int i = 0; i < vueltas; ++i) {
        // Each round mutates both forms, so 600 rounds make 1200 streams.
        for (const QByteArray* origen : {&texto, &binario}) {
            const QByteArray m = muta(*origen, g);
            // The try covers reading and layout together. A stream counts as read only after the
            // layout has returned, and an exception of an unrelated type escapes and fails the
            // test.
            try {
                const rpt::Reporte r = rpt::Reporte::desdeFlujo(m);
                r.genera(d);
                ++leidos;
            } catch (const rpt::ErrorReporte&) {
                ++rechazados;
            }
        }
    }
    // both outcomes happen: the run reaches the layout and the readers' refusals
    EXPECT_GT(leidos, 0) << "seed " << semilla;
    // The seed is printed so that a failing run can be repeated through the environment variable.
    EXPECT_GT(rechazados, 0) << "seed " << semilla;
}

} // namespace
