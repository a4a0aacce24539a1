// The report layer against drawing by hand, in one run: a 2,000-line report
// (header, detail of key, name, unit and quantity, total, "page N of M") read
// from its template, run on the database and written as PDF, versus fetching
// the same rows through lib/fb and drawing the same strings at fixed positions
// with QPainter into a PDF. Prints "BENCH report_render ratio=<x>" (report
// time / hand-drawn time, best of several rounds each).
//
//   bench_report <work-folder>
// Uses the embedded engine (FIREBIRD must point at its root).

#include "report/reporte.h"

#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kLineas = 2000;
constexpr int kRondas = 5;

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

qint64 sink = 0;

void ejecuta(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(sql, true);
    q.exec();
    tr.commit();
}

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
    w.setResolution(1200);
    w.setPageSize(QPageSize(QPageSize::Letter));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    const double s = w.logicalDpiX() / 25400.0;
    p.scale(s, s);
    auto fuente = [](double puntos, bool negrita) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(int(puntos * 25400 / 72));
        f.setBold(negrita);
        return f;
    };
    const QFont titulo = fuente(14, true), normal = fuente(9, false), pie = fuente(8, false);
    const QFontMetricsF fm(normal);

    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("SELECT A.CLAVE, A.NOMBRE, A.UNIDAD, L.CANT FROM BENCH_LIN L "
                            "JOIN BENCH_ART A ON A.ID = L.ART_ID WHERE L.DOC_ID = 1 ORDER BY L.ID"));
    q.exec();
    const int porPagina = 49; // as the template lays them out
    const int paginas = kLineas / porPagina + 1;
    int fila = 0, pagina = 0;
    double total = 0;
    auto encabezado = [&] {
        p.setFont(titulo);
        p.drawText(QPointF(90000, 12000), QStringLiteral("Inventario Físico"));
        p.setFont(pie);
        p.drawText(QPointF(180000, 272000), QStringLiteral("Página %1 de %2").arg(pagina + 1).arg(paginas));
        p.setFont(normal);
    };
    encabezado();
    while (q.next()) {
        if (fila == porPagina) {
            w.newPage();
            ++pagina;
            fila = 0;
            encabezado();
        }
        const double y = 22000 + fila * 5000;
        const double cant = q.field(3).asDouble();
        total += cant;
        const QString c = QString::number(cant, 'f', 2);
        p.drawText(QPointF(6350, y), q.field(0).asString());
        p.drawText(QPointF(38350, y), q.field(1).asString());
        p.drawText(QPointF(140350, y), q.field(2).asString());
        p.drawText(QPointF(209550 - fm.horizontalAdvance(c), y), c);
        ++fila;
    }
    p.drawText(QPointF(190000, 22000 + fila * 5000), QString::number(total, 'f', 2));
    tr.commit();
    p.end();
    sink += pagina;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_report <work-folder>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const QString file = QDir(folder).absoluteFilePath(QStringLiteral("bench_report.fdb"));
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
        std::printf("BENCH report_render ratio=%.3f\n", r / m);
        db.disconnect();
        fb::Database::dropDatabase(p);
    } catch (const fb::Error& e) {
        std::fprintf(stderr, "error %lld: %s\n", e.code(), e.text().toLocal8Bit().constData());
        return 1;
    } catch (const rpt::ErrorReporte& e) {
        std::fprintf(stderr, "error: %s\n", e.texto().toLocal8Bit().constData());
        return 1;
    }
    return sink == 42 ? 3 : 0;
}
