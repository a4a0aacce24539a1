// The report layer against drawing by hand, in one run: a 2,000-line report
// (header, detail of key, name, unit and quantity, total, "page N of M") read
// from its template, run on the database and written as PDF, versus fetching
// the same rows through lib/fb and drawing the same strings at fixed positions
// with QPainter into a PDF. Prints "BENCH report_render ratio=<x>" (report
// time / hand-drawn time, best of several rounds each).
//
// Then a linked document: 200 headers, 2,000 lines in a subreport linked to them, a
// subreport of each line's taxes, a picture per header from a blob and a Code 128 bar code
// per line, against running the same statements (one detail query per header, one tax query
// per line), decoding the same pictures, encoding the same bar codes and drawing the same
// strings at fixed positions into the same 1200-dpi PDF writer: "BENCH report_linked ratio=<x>".
//
//   bench_report <work-folder>
// Uses the embedded engine (FIREBIRD must point at its root).

#include "report/codigobarras.h"
#include "report/reporte.h"
#include "support/plantillas.h"

#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The 2,000 rows are inserted with this count, and aMano derives its page total from it, so both
// drawings change size together when it changes.
constexpr int kLineas = 2000;
constexpr int kRondas = 5;

// Positions and sizes are in thousandths of a millimetre: 279400 is the 279.4 mm height of a
// Letter page. Margins, header and footer leave 279400 - 12700 - 12000 - 8000 = 246700 for
// details, so 49 rows of 5000 fit on a page. aMano repeats these numbers by hand, so a change of
// band height, column or font here has to be carried over there or the two PDFs stop being
// comparable.
const char* kPlantilla = R"(object ppReport1: TppReport
  DataPipeline = plLineas
  PrinterSetup.PaperName = 'Carta'
  PrinterSetup.mmPaperHeight = 279400
  PrinterSetup.mmPaperWidth = 215900
  PrinterSetup.mmMarginBottom = 6350
  PrinterSetup.mmMarginLeft = 6350
  PrinterSetup.mmMarginRight = 6350
  PrinterSetup.mmMarginTop = 6350
  object ppHeaderBand1: TppHeaderBand
    mmHeight = 12000
    object ppLabel1: TppLabel
      Caption = 'Inventario F'#237'sico'
      Font.Name = 'Arial'
      Font.Size = 14
      Font.Style = [fsBold]
      TextAlignment = taCentered
      mmHeight = 7000
      mmLeft = 0
      mmTop = 0
      mmWidth = 203200
    end
  end
  object ppDetailBand1: TppDetailBand
    mmHeight = 5000
    object ppDBText1: TppDBText
      DataField = 'CLAVE'
      DataPipeline = plLineas
      Font.Name = 'Arial'
      Font.Size = 9
      mmHeight = 4233
      mmLeft = 0
      mmTop = 500
      mmWidth = 30000
    end
    object ppDBText2: TppDBText
      DataField = 'NOMBRE'
      DataPipeline = plLineas
      Font.Name = 'Arial'
      Font.Size = 9
      mmHeight = 4233
      mmLeft = 32000
      mmTop = 500
      mmWidth = 100000
    end
    object ppDBText3: TppDBText
      DataField = 'UNIDAD'
      DataPipeline = plLineas
      Font.Name = 'Arial'
      Font.Size = 9
      mmHeight = 4233
      mmLeft = 134000
      mmTop = 500
      mmWidth = 30000
    end
    object ppDBText4: TppDBText
      DataField = 'CANT'
      DataPipeline = plLineas
      DisplayFormat = '#,0.00'
      Font.Name = 'Arial'
      Font.Size = 9
      TextAlignment = taRightJustified
      mmHeight = 4233
      mmLeft = 166000
      mmTop = 500
      mmWidth = 37200
    end
  end
  object ppFooterBand1: TppFooterBand
    mmHeight = 8000
    object ppSystemVariable1: TppSystemVariable
      VarType = vtPageSetDesc
      Font.Name = 'Arial'
      Font.Size = 8
      TextAlignment = taRightJustified
      mmHeight = 4000
      mmLeft = 143200
      mmTop = 2000
      mmWidth = 60000
    end
  end
  object ppSummaryBand1: TppSummaryBand
    mmHeight = 8000
    object ppDBCalc1: TppDBCalc
      DataField = 'CANT'
      DataPipeline = plLineas
      DisplayFormat = '#,0.00'
      Font.Name = 'Arial'
      Font.Size = 9
      Font.Style = [fsBold]
      TextAlignment = taRightJustified
      mmHeight = 4500
      mmLeft = 166000
      mmTop = 1000
      mmWidth = 37200
    end
  end
  object daDataModule1: TdaDataModule
    object daQueryDataView1: TdaIBXQueryDataView
      object plLineas: TppChildDBPipeline
      end
      object daSQL1: TdaSQL
        DataPipelineName = 'plLineas'
        SQLText.Strings = (
          'SELECT A.CLAVE, A.NOMBRE, A.UNIDAD, L.CANT'
          'FROM BENCH_LIN L JOIN BENCH_ART A ON A.ID = L.ART_ID'
          'WHERE L.DOC_ID = :id'
          'ORDER BY L.ID')
      end
    end
  end
end
)";

// Collects the page counts of every run. main's exit code depends on it, which keeps the results
// of the timed work in use.
qint64 sink = 0;

// Runs one statement in a transaction of its own and commits it. Firebird needs a new table
// committed before later statements can use it, so the create and insert steps in main cannot
// share one transaction.
void ejecuta(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(sql, true);
    q.exec();
    tr.commit();
}

// Returns the fastest of kRondas runs in milliseconds. The minimum is the round least disturbed by
// other activity on the machine, and the huge starting value is replaced by the first round.
double mejor(const std::function<void()>& f) {
    double ms = 1e300;
    for (int i = 0; i < kRondas; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms = std::min(ms, double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// The template is parsed again on each call, so the measured time covers reading it as well as
// running and writing it. The transaction is committed before the PDF is written, so the document
// must already hold all it needs from the database by then.
void conReporte(fb::Database& db, const QString& pdf) {
    rpt::Reporte r = rpt::Reporte::desdeFlujo(QByteArray(kPlantilla));
    r.sustituyeParametros(1);
    fb::Transaction tr(db);
    const rpt::Documento doc = r.ejecuta(db, tr);
    tr.commit();
    doc.guardaPdf(pdf);
    sink += doc.paginas();
}

// The same strings at fixed positions: 49 lines a page, header, footer and total.
void aMano(fb::Database& db, const QString& pdf) {
    QPdfWriter w(pdf);
    // Set before the scale below is worked out, because logicalDpiX follows the resolution.
    w.setResolution(1200);
    w.setPageSize(QPageSize(QPageSize::Letter));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    // Makes one painter unit a thousandth of a millimetre, as in the template: at 1200 dpi, 25400
    // units (one inch) become 1200 device dots.
    const double s = w.logicalDpiX() / 25400.0;
    p.scale(s, s);
    auto fuente = [](double puntos, bool negrita) {
        QFont f(QStringLiteral("Arial"));
        // The size is given in painter units, not points, because the painter is already scaled: 9
        // points are 9 * 25400 / 72 = 3175 thousandths of a millimetre. A point size would be
        // turned into device dots first and then scaled again.
        f.setPixelSize(int(puntos * 25400 / 72));
        f.setBold(negrita);
        return f;
    };
    const QFont titulo = fuente(14, true), normal = fuente(9, false), pie = fuente(8, false);
    // Measures with the same pixel size the text is drawn in, so its widths are in thousandths of
    // a millimetre and can be subtracted directly from a column's right edge.
    const QFontMetricsF fm(normal);

    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("SELECT A.CLAVE, A.NOMBRE, A.UNIDAD, L.CANT FROM BENCH_LIN L "
                            "JOIN BENCH_ART A ON A.ID = L.ART_ID WHERE L.DOC_ID = 1 ORDER BY L.ID"));
    q.exec();
    // Must agree with the band heights in kPlantilla; 246700 / 5000 gives 49 whole rows.
    const int porPagina = 49; // as the template lays them out
    // Known before drawing, so each page can print "N of M" in a single pass. 2000 / 49 gives 40
    // full pages, and the added one holds the 40 rows left over, 41 in all.
    const int paginas = kLineas / porPagina + 1;
    int fila = 0, pagina = 0;
    double total = 0;
    // Draws the title and the page label together at the start of a page, and leaves the normal
    // font set for the rows that follow. pagina counts from 0, hence the + 1 in the label.
    auto encabezado = [&] {
        p.setFont(titulo);
        p.drawText(QPointF(90000, 12000), QStringLiteral("Inventario Físico"));
        p.setFont(pie);
        p.drawText(QPointF(180000, 272000), QStringLiteral("Página %1 de %2").arg(pagina + 1).arg(paginas));
        p.setFont(normal);
    };
    // The painter already starts on a first page, so only the heading is needed here and newPage
    // waits for the first overflow.
    encabezado();
    while (q.next()) {
        // Checked when a further row has arrived, not after the 49th is drawn, so a page filled
        // exactly by the last row is not followed by an empty one.
        if (fila == porPagina) {
            w.newPage();
            ++pagina;
            fila = 0;
            encabezado();
        }
        // Baseline of the row: 22000 for the first and 22000 + 48 * 5000 = 262000 for the last on
        // a page, above the page label at 272000.
        const double y = 22000 + fila * 5000;
        const double cant = q.field(3).asDouble();
        total += cant;
        const QString c = QString::number(cant, 'f', 2);
        // The x positions are the template's mmLeft plus the 6350 left margin: 0, 32000 and 134000
        // become 6350, 38350 and 140350.
        p.drawText(QPointF(6350, y), q.field(0).asString());
        p.drawText(QPointF(38350, y), q.field(1).asString());
        p.drawText(QPointF(140350, y), q.field(2).asString());
        // Right-justified: 209550 is the column's right edge, 6350 + 166000 + 37200, and the width
        // of the text is taken off it.
        p.drawText(QPointF(209550 - fm.horizontalAdvance(c), y), c);
        ++fila;
    }
    // The total goes where the next row would have stood. With 2,000 rows the last page holds 40,
    // so it lands at 22000 + 40 * 5000 = 222000.
    p.drawText(QPointF(190000, 22000 + fila * 5000), QString::number(total, 'f', 2));
    tr.commit();
    p.end();
    sink += pagina;
}

// --- the linked document --------------------------------------------------------------

constexpr int kEncabezados = 200;
// kEncabezados times this must not exceed kLineas. The lines use article numbers 1 to 200 * 10 =
// 2000, and the inner join with BENCH_ART would silently drop lines whose article does not exist.
constexpr int kLineasPorEncabezado = 10;

// Builds the template from the inside out: the tax subreport is placed in the line band, and the
// line subreport in the header's detail band. Positions inside a subreport count from its own
// corner, so enlazadoAMano adds up the offsets of each level.
QString plantillaEnlazada() {
    using namespace plantillas;
    const QString impuestos =
        hijo(QStringLiteral("plImp"),
             banda(QStringLiteral("iDet"), QStringLiteral("TppDetailBand"), 3500,
                   campo(QStringLiteral("iNom"), QStringLiteral("NOMBRE"), QStringLiteral("plImp"), 0, 0, 30000) +
                       campo(QStringLiteral("iPct"), QStringLiteral("PCT"), QStringLiteral("plImp"), 32000, 0, 20000)));
    // The band is 11000 high but dynamic, since the taxes start at 4500 and take 3500 each: two of
    // them need 11500. enlazadoAMano works out the same height for each line.
    const QString lineas = hijo(
        QStringLiteral("plLin"),
        banda(QStringLiteral("lDet"), QStringLiteral("TppDetailBand"), 11000,
              campo(QStringLiteral("lClave"), QStringLiteral("CLAVE"), QStringLiteral("plLin"), 0, 0, 25000) +
                  campo(QStringLiteral("lNom"), QStringLiteral("NOMBRE"), QStringLiteral("plLin"), 27000, 0, 70000) +
                  campo(QStringLiteral("lCant"), QStringLiteral("CANT"), QStringLiteral("plLin"), 98000, 0, 20000,
                        QStringLiteral(" DisplayFormat = '#,0.00'\n TextAlignment = taRightJustified\n")) +
                  codigoBarras(QStringLiteral("lBarras"), QStringLiteral("CLAVE"), QStringLiteral("plLin"), 125000, 500,
                               70000, 10000, QStringLiteral("bcCode128"),
                               QStringLiteral(" mmBarWidth = 375\n PrintHumanReadable = False\n")) +
                  subreporte(QStringLiteral("srImp"), QStringLiteral("pbChild"), 20000, 4500, 90000, 3500, impuestos),
              QStringLiteral(" PrintHeight = phDynamic\n")));
    const QString cuerpo =
        banda(QStringLiteral("enc"), QStringLiteral("TppHeaderBand"), 10000,
              etiqueta(QStringLiteral("encL"), QStringLiteral("Órdenes de compra"), 0, 0)) +
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 14000,
              campo(QStringLiteral("dFolio"), QStringLiteral("FOLIO"), QStringLiteral("plEnc"), 0, 0, 30000) +
                  QStringLiteral("object dLogo: TppDBImage\n DataField = 'LOGO'\n DataPipeline = plEnc\n"
                                 " Stretch = True\n mmLeft = 180000\n mmTop = 0\n mmWidth = 8000\n mmHeight = 8000\nend\n") +
                  subreporte(QStringLiteral("srLin"), QStringLiteral("pbChild"), 0, 8000, 200000, 6000, lineas)) +
        banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 8000,
              variable(QStringLiteral("pag"), QStringLiteral("vtPageSetDesc"), 140000, 2000));
    // The detail queries carry no filter of their own. Each link pairs a field of the outer view
    // with one of the inner: ID with DOC_ID for the lines, ART_ID with ART_ID for the taxes. The
    // linking columns therefore have to stay in the select lists even though no field prints them.
    const QString vistas =
        vista(QStringLiteral("plEnc"), {QStringLiteral("SELECT ID, FOLIO, LOGO FROM BENCH_DOC ORDER BY ID")}) +
        vistaEnlazada(QStringLiteral("plLin"), QStringLiteral("plEnc"), {{QStringLiteral("ID"), QStringLiteral("DOC_ID")}},
                      {QStringLiteral("SELECT L.DOC_ID, L.ART_ID, A.CLAVE, A.NOMBRE, L.CANT FROM BENCH_DLIN L"),
                       QStringLiteral("JOIN BENCH_ART A ON A.ID = L.ART_ID ORDER BY L.ID")}) +
        vistaEnlazada(QStringLiteral("plImp"), QStringLiteral("plLin"), {{QStringLiteral("ART_ID"), QStringLiteral("ART_ID")}},
                      {QStringLiteral("SELECT ART_ID, NOMBRE, PCT FROM BENCH_IMP ORDER BY NOMBRE")});
    return reporte(QStringLiteral("plEnc"), cuerpo, vistas);
}

// Building the template text and parsing it are inside the timed work, in each round.
void enlazadoConReporte(fb::Database& db, const QString& pdf) {
    const rpt::Reporte r = rpt::Reporte::desdeFlujo(plantillaEnlazada().toUtf8());
    fb::Transaction tr(db);
    const rpt::Documento doc = r.ejecuta(db, tr);
    tr.commit();
    doc.guardaPdf(pdf);
    sink += doc.paginas();
}

// The same statements, pictures, bar codes and strings, placed at positions worked out here.
void enlazadoAMano(fb::Database& db, const QString& pdf) {
    QPdfWriter w(pdf);
    w.setResolution(1200);
    w.setPageSize(QPageSize(QPageSize::Letter));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    const double s = w.logicalDpiX() / 25400.0;
    p.scale(s, s);
    QFont normal(QStringLiteral("Arial"));
    normal.setPixelSize(int(9 * 25400 / 72));
    QFont pie(QStringLiteral("Arial"));
    pie.setPixelSize(int(8 * 25400 / 72));
    p.setFont(normal);
    // Lowest point a block may reach: 279400 less the bottom margin and the 8000 footer, which is
    // 265050.
    const double limite = 279400 - 6350 - 8000;
    double y = 6350 + 10000;
    int pagina = 1;
    // Call it with the full height of a block before drawing any of it. If the block fits, nothing
    // happens; otherwise the footer is written on the page being left, a new page gets its
    // heading, and y returns to 16350, just under the header. It changes y, so positions must be
    // computed after the call.
    auto salto = [&](double alto) {
        if (y + alto <= limite) return;
        p.setFont(pie);
        p.drawText(QPointF(146350, 279400 - 6350 - 6000), QStringLiteral("Página %1").arg(pagina));
        p.setFont(normal);
        w.newPage();
        ++pagina;
        p.drawText(QPointF(6350, 6350 + 3000), QStringLiteral("Órdenes de compra"));
        y = 6350 + 10000;
    };
    p.drawText(QPointF(6350, 6350 + 3000), QStringLiteral("Órdenes de compra"));
    fb::Transaction tr(db);
    // The three statements share one transaction and stay alive through the loops: enc keeps its
    // cursor open while lin runs again for each header and imp for each line, with only their
    // parameters changing.
    fb::Statement enc(db, &tr), lin(db, &tr), imp(db, &tr);
    enc.setTrimChar(true);
    lin.setTrimChar(true);
    imp.setTrimChar(true);
    enc.setSql(QStringLiteral("SELECT ID, FOLIO, LOGO FROM BENCH_DOC ORDER BY ID"));
    lin.setSql(QStringLiteral("SELECT L.DOC_ID, L.ART_ID, A.CLAVE, A.NOMBRE, L.CANT FROM BENCH_DLIN L "
                              "JOIN BENCH_ART A ON A.ID = L.ART_ID WHERE L.DOC_ID = :doc ORDER BY L.ID"));
    imp.setSql(QStringLiteral("SELECT ART_ID, NOMBRE, PCT FROM BENCH_IMP WHERE ART_ID = :art ORDER BY NOMBRE"));
    // Same values as lBarras in the template: bars of 375, height 10000 and no readable text under
    // them.
    rpt::OpcionesBarras ob;
    ob.modulo = 375;
    ob.alto = 10000;
    ob.legible = false;
    enc.exec();
    while (enc.next()) {
        // Asks for the 8000 of the header's own part plus 6000 more, the height of the template's
        // detail band, so a header is not left at the very bottom of a page.
        salto(14000);
        p.drawText(QPointF(6350, y + 3000), enc.field(1).asString());
        // Decoded again for every header although the stored pictures are all alike, because
        // decoding is part of the work being compared.
        const QImage logo = QImage::fromData(enc.field(2).asBytes());
        p.drawImage(QRectF(186350, y, 8000, 8000), logo);
        y += 8000;
        lin.setParam(QStringLiteral("doc"), enc.field(0).asInt64());
        lin.exec();
        while (lin.next()) {
            imp.setParam(QStringLiteral("art"), lin.field(1).asInt64());
            imp.exec();
            // Flat list of pairs, name then percentage, so its size is twice the number of taxes.
            // They are read before anything is drawn because the height of the line depends on
            // them.
            QStringList impuestos;
            while (imp.next())
                impuestos << imp.field(1).asString() << imp.field(2).asString();
            imp.close();
            // One tax gives 4500 + 3500 = 8000, so the minimum of 11000 applies; two give 4500 +
            // 7000 = 11500.
            const double alto = std::max(11000.0, 4500.0 + impuestos.size() / 2 * 3500.0);
            salto(alto);
            const QString clave = lin.field(2).asString();
            p.drawText(QPointF(6350, y + 3000), clave);
            p.drawText(QPointF(33350, y + 3000), lin.field(3).asString());
            p.drawText(QPointF(104350, y + 3000), QString::number(lin.field(4).asDouble(), 'f', 2));
            // The bars come placed relative to the code's own corner. The loop moves them to
            // 131350, the 6350 margin plus the template's 125000, and 500 below the top of the
            // line.
            const rpt::Barras b = rpt::codificaBarras(clave, ob);
            for (const QRectF& r : b.barras)
                p.fillRect(r.translated(131350, y + 500), Qt::black);
            // Steps by two over the pairs. k / 2 is the tax's row, so k = 2 is the second tax,
            // 3500 below the first.
            for (int k = 0; k < impuestos.size(); k += 2) {
                p.drawText(QPointF(26350, y + 4500 + k / 2 * 3500 + 3000), impuestos[k]);
                p.drawText(QPointF(58350, y + 4500 + k / 2 * 3500 + 3000), impuestos[k + 1]);
            }
            y += alto;
        }
        // The cursor has to be closed before the next header runs the same statement with another
        // document.
        lin.close();
        y += 6000;
    }
    tr.commit();
    p.end();
    sink += pagina;
}

// Makes the picture in memory: the buffer writes the PNG into the returned array, so the benchmark
// needs no image file of its own.
QByteArray logoPng() {
    QImage i(64, 64, QImage::Format_RGB32);
    i.fill(Qt::darkBlue);
    QByteArray b;
    QBuffer f(&b);
    f.open(QIODevice::WriteOnly);
    i.save(&f, "PNG");
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_report <work-folder>\n");
        return 2;
    }
    // Has to come before QGuiApplication, which picks its platform plugin when constructed.
    // Offscreen lets the benchmark run without a display, and a value already set by the user is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const QString file = QDir(folder).absoluteFilePath(QStringLiteral("bench_report.fdb"));
    // A run that ended in an error leaves its database behind, and creating one over an existing
    // file would fail. If there is no file, the call just returns false.
    QFile::remove(file);
    fb::ConnectParams p;
    p.database = file;
    p.user = QStringLiteral("SYSDBA");
    try {
        fb::Database::createDatabase(p);
        fb::Database db;
        db.setParams(p);
        db.connect();
        ejecuta(db,
                QStringLiteral("create table BENCH_ART (ID integer not null primary key, CLAVE varchar(20), "
                               "NOMBRE varchar(100), UNIDAD varchar(20))"));
        ejecuta(db, QStringLiteral("create table BENCH_LIN (ID integer not null primary key, DOC_ID integer, "
                                   "ART_ID integer, CANT numeric(18,5))"));
        // Fills both tables in one server-side loop. Row 40 becomes article TOR00040 and a line of
        // document 1 with quantity mod(40, 37) * 1.25 = 3.75.
        ejecuta(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                   "insert into BENCH_ART values (:i, 'TOR' || lpad(:i, 5, '0'), "
                                   "'Tornillo para madera ' || :i || ' de acero inoxidable', 'Pieza'); "
                                   "insert into BENCH_LIN values (:i, 1, :i, mod(:i, 37) * 1.25); "
                                   "i = i + 1; end end")
                        .arg(kLineas));

        const QString pdfReporte = QDir(folder).absoluteFilePath(QStringLiteral("bench_reporte.pdf"));
        const QString pdfMano = QDir(folder).absoluteFilePath(QStringLiteral("bench_mano.pdf"));
        conReporte(db, pdfReporte); // warm caches and fonts once
        aMano(db, pdfMano);
        const double r = mejor([&] { conReporte(db, pdfReporte); });
        const double m = mejor([&] { aMano(db, pdfMano); });
        std::printf("report %d lines to PDF: layer %.1f ms (%lld bytes), by hand %.1f ms (%lld bytes)\n",
                    kLineas, r, QFileInfo(pdfReporte).size(), m, QFileInfo(pdfMano).size());
        // Above 1 the report layer is slower than drawing by hand; 2 would mean twice the time.
        std::printf("BENCH report_render ratio=%.3f\n", r / m);

        ejecuta(db, QStringLiteral("create table BENCH_DOC (ID integer not null primary key, FOLIO varchar(20), "
                                   "LOGO blob sub_type 0)"));
        ejecuta(db, QStringLiteral("create table BENCH_DLIN (ID integer not null primary key, DOC_ID integer, "
                                   "ART_ID integer, CANT numeric(18,5))"));
        // The lines are looked up by document once per header, 200 times a run; without an index
        // each lookup would read the whole table.
        ejecuta(db, QStringLiteral("create index BENCH_DLIN_DOC on BENCH_DLIN (DOC_ID)"));
        ejecuta(db, QStringLiteral("create table BENCH_IMP (ID integer not null primary key, ART_ID integer, "
                                   "NOMBRE varchar(30), PCT numeric(9,2))"));
        ejecuta(db, QStringLiteral("create index BENCH_IMP_ART on BENCH_IMP (ART_ID)"));
        {
            // The picture is binary, so these rows go in through parameters instead of a block of
            // SQL text. One statement runs 200 times and a single commit keeps them all.
            fb::Transaction tr(db);
            fb::Statement q(db, &tr);
            q.setSql(QStringLiteral("insert into BENCH_DOC values (:id, :folio, :logo)"));
            const QByteArray logo = logoPng();
            for (int d = 1; d <= kEncabezados; ++d) {
                q.setParam(QStringLiteral("id"), qint64(d));
                q.setParam(QStringLiteral("folio"), QStringLiteral("OC-%1").arg(d));
                q.setParam(QStringLiteral("logo"), logo);
                q.exec();
            }
            tr.commit();
        }
        ejecuta(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                   "insert into BENCH_DLIN values (:i, (:i - 1) / %2 + 1, :i, mod(:i, 37) * 1.25); "
                                   "insert into BENCH_IMP values (2 * :i, :i, 'IVA 16%%', 16); "
                                   "if (mod(:i, 2) = 0) then insert into BENCH_IMP values (2 * :i + 1, :i, 'IEPS 8%%', 8); "
                                   "i = i + 1; end end")
                        .arg(kEncabezados * kLineasPorEncabezado)
                        .arg(kLineasPorEncabezado));
        const QString pdfEnlazado = QDir(folder).absoluteFilePath(QStringLiteral("bench_enlazado.pdf"));
        const QString pdfEnlazadoMano = QDir(folder).absoluteFilePath(QStringLiteral("bench_enlazado_mano.pdf"));
        // One untimed run of each, as with the first pair, so that neither side pays for cold
        // caches in its measured rounds.
        enlazadoConReporte(db, pdfEnlazado);
        enlazadoAMano(db, pdfEnlazadoMano);
        const double re = mejor([&] { enlazadoConReporte(db, pdfEnlazado); });
        const double me = mejor([&] { enlazadoAMano(db, pdfEnlazadoMano); });
        std::printf("linked document, %d headers and %d lines to PDF: layer %.1f ms (%lld bytes), by hand %.1f ms "
                    "(%lld bytes)\n",
                    kEncabezados, kEncabezados * kLineasPorEncabezado, re, QFileInfo(pdfEnlazado).size(), me,
                    QFileInfo(pdfEnlazadoMano).size());
        std::printf("BENCH report_linked ratio=%.3f\n", re / me);
        // The connection is closed first because Firebird needs exclusive access to drop a
        // database. The PDFs stay in the folder.
        db.disconnect();
        fb::Database::dropDatabase(p);
    } catch (const fb::Error& e) {
        std::fprintf(stderr, "error %lld: %s\n", e.code(), e.text().toLocal8Bit().constData());
        return 1;
    } catch (const rpt::ErrorReporte& e) {
        std::fprintf(stderr, "error: %s\n", e.texto().toLocal8Bit().constData());
        return 1;
    }
    // Gives the accumulated page counts a visible effect. 42 is not reached in practice: aMano
    // alone adds 40 in each of its six runs, 240 in all.
    return sink == 42 ? 3 : 0;
}
