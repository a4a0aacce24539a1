// 3,000 labels (1,000 rows of three) laid out with the built-in label layout and written to PDF,
// against a plain QPainter loop on a QPdfWriter drawing the same texts and the same libzint
// symbols at fixed positions. Prints "BENCH label_render ratio=<x>".
// Then 100 labels of the largest template the reader accepts (memos sharing the characters a label
// may lay out, each with the longest field, all shown) against 100 labels of the example template
// docs/formas/Precio.fr3, both laid out and written to PDF. Prints "BENCH label_largest_template
// ratio=<x>".

#include "bench_comun.h"

#include "fb/currency.h"
#include "labels/maquetacion.h"
#include "labels/plantilla.h"
#include "memtable/table.h"
#include "report/codigobarras.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Filas = 1000;
constexpr int PorFila = 3;

std::unique_ptr<mt::Table> tabla() {
    auto t = std::make_unique<mt::Table>(std::vector<mt::Field>{{QStringLiteral("clave"), mt::Type::Text, 30},
                                                               {QStringLiteral("articulo"), mt::Type::Text, 100},
                                                               {QStringLiteral("Consecutivo"), mt::Type::Integer},
                                                               {QStringLiteral("precio"), mt::Type::Money}});
    int n = 0;
    for (int f = 0; f < Filas; ++f)
        for (int k = 0; k < PorFila; ++k)
            t->append({QStringLiteral("7501%1").arg(f, 9, 10, QLatin1Char('0')),
                       QStringLiteral("Tornillo para madera %1 pulgadas").arg(f), ++n,
                       QVariant::fromValue(Currency::fromRaw(qint64(f) * 12345 + 10000))});
    return t;
}

// The same page, texts and symbols drawn at fixed places.
void aMano(const mt::Table& t, const QString& archivo) {
    QPdfWriter pdf(archivo);
    pdf.setResolution(1200);
    pdf.setPageSize(QPageSize(QSizeF(98, 90), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&pdf);
    p.scale(pdf.resolution() / 25400.0, pdf.resolution() / 25400.0);
    const double px = etq::kPixel;
    QFont nombre(QStringLiteral("Arial"));
    nombre.setPixelSize(int(9 * px));
    nombre.setBold(true);
    QFont titulo = nombre;
    titulo.setPixelSize(int(11 * px));
    QFont precio = nombre;
    precio.setPixelSize(int(13 * px));
    QFont barras(QStringLiteral("Arial"));
    barras.setPixelSize(int(11 * px));
    const double punto = 25400.0 / 203;
    for (int i = 0; i < t.rowCount(); ++i) {
        const int enPagina = i % 9;
        if (i > 0 && enPagina == 0) pdf.newPage();
        const double x = 1500 + (enPagina / 3) * 30000, y = 1000 + (enPagina % 3) * 108 * px;
        p.setFont(nombre);
        p.drawText(QRectF(x + 2 * px, y + 2 * px, 54 * px, 54 * px), Qt::AlignHCenter | Qt::TextWordWrap, t.text(i, 1));
        p.setFont(titulo);
        p.drawText(QRectF(x + 58 * px, y + 4 * px, 53 * px, 16 * px), Qt::AlignHCenter, QStringLiteral("Precio $"));
        p.setFont(precio);
        p.drawText(QRectF(x + 58 * px, y + 22 * px, 53 * px, 20 * px), Qt::AlignHCenter, Redondea(t.money(i, 3)).format(2));
        rpt::OpcionesBarras o;
        o.modulo = punto;
        o.alto = 48 * px;
        o.altoTexto = 11 * px * 1.2;
        const rpt::Barras b = rpt::codificaBarras(t.text(i, 0), o);
        p.setFont(barras);
        rpt::pintaBarras(p, b, QPointF(x + 2 * px + (109 * px - b.ancho) / 2, y + 58 * px));
    }
}

// The largest template the reader's limits let through: the characters a label may lay out shared
// among as many memos as it may hold, each with a field of the catalogue's longest (the name, laid
// out as its column's 100 characters and filled to them), so that no two labels are alike; each in
// a box that shows all of it (what is drawn costs most).
QByteArray mayorPlantilla(const etq::Limites& l) {
    const QString campo = QStringLiteral("[frxDBDataset.&#34;articulo&#34;] ");
    const int ancho = l.anchoCampos.value(QStringLiteral("articulo"), l.anchoSinTamano);
    // as laid out: the field's width and the blank after it, then words
    const int conCampo = std::min(l.vistasPorEtiqueta, l.caracteresPorEtiqueta / (ancho + 1));
    const int largo = conCampo > 0 ? std::min(l.caracteresMemo, l.caracteresPorEtiqueta / conCampo) : 0;
    QString relleno;
    while (ancho + 1 + relleno.size() < largo) relleno += QStringLiteral("palabra ");
    relleno.truncate(std::max(0, largo - ancho - 1));
    const QString texto = campo + relleno;
    QString vistas;
    for (int i = 0; i < conCampo; ++i)
        vistas += QStringLiteral("<TfrxMemoView Name=\"Memo%1\" Left=\"%2\" Top=\"%3\" Width=\"400\" Height=\"400\" "
                                 "Font.Height=\"-9\" Font.Name=\"Arial\" WordWrap=\"True\" Text=\"%4\"/>\n")
                      .arg(i)
                      .arg(i % 10)
                      .arg(i / 10)
                      .arg(texto);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n"
                          "<TfrxReportPage Name=\"Page1\" PaperWidth=\"98\" PaperHeight=\"90\" LeftMargin=\"1.5\" "
                          "RightMargin=\"1\" TopMargin=\"1\" BottomMargin=\"1\" Columns=\"3\" ColumnWidth=\"30\">\n"
                          "<TfrxMasterData Name=\"MasterData1\" Height=\"108\" DataSet=\"frxDBDataset\" "
                          "DataSetName=\"frxDBDataset\">\n%1</TfrxMasterData>\n</TfrxReportPage>\n</TfrxReport>\n")
        .arg(vistas)
        .toUtf8();
}

// Median ms of laying 100 labels out and writing them to PDF, for each template in turn (taken
// alternately, so that both meet the same load); `maqueta` gets the layout's share.
struct Medida {
    double total = 0, maqueta = 0;
};
std::pair<Medida, Medida> cienEtiquetas(const etq::Plantilla& a, const etq::Plantilla& b, const mt::Table& t,
                                        const QString& pdf) {
    std::vector<double> v[2], m[2];
    for (int r = 0; r < 9; ++r) {
        for (int k = 0; k < 2; ++k) {
            double solo = 0;
            v[k].push_back(bench::ms([&] {
                etq::Resultado res;
                solo = bench::ms([&] { res = etq::maqueta(k == 0 ? a : b, t); });
                res.documento.guardaPdf(pdf);
            }));
            m[k].push_back(solo);
        }
    }
    return {{bench::mediana(v[0]), bench::mediana(m[0])}, {bench::mediana(v[1]), bench::mediana(m[1])}};
}

void mayorPlantillaContraEjemplo(const QTemporaryDir& dir) {
    QFile f(QStringLiteral(KVO_SOURCE_DIR "/docs/formas/Precio.fr3"));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "label_largest_template: docs/formas/Precio.fr3 cannot be read\n");
        std::exit(1);
    }
    const etq::Plantilla ejemplo = etq::leePlantilla(f.readAll());
    mt::Table t(std::vector<mt::Field>{{QStringLiteral("clave"), mt::Type::Text, 30},
                                       {QStringLiteral("articulo"), mt::Type::Text, 100},
                                       {QStringLiteral("Consecutivo"), mt::Type::Integer},
                                       {QStringLiteral("precio"), mt::Type::Money}});
    // names as long as the catalogue holds them
    for (int i = 0; i < 100; ++i)
        t.append({QStringLiteral("7501%1").arg(i, 9, 10, QLatin1Char('0')),
                  QStringLiteral("Tornillo para madera %1 ").arg(i).leftJustified(100, QLatin1Char('x'), true),
                  i + 1, QVariant::fromValue(Currency::fromRaw(qint64(i) * 12345 + 10000))});
    // the label window's bounds: fields as wide as the print table declares them
    etq::Limites l;
    for (const mt::Field& c : t.fields())
        if (c.size > 0) l.anchoCampos.insert(c.name.toLower(), c.size);
    const etq::Plantilla mayor = etq::leePlantilla(mayorPlantilla(l), l); // accepted: within every limit
    const auto [mayores, ejemplos] = cienEtiquetas(mayor, ejemplo, t, dir.filePath(QStringLiteral("cien.pdf")));
    const double m = mayores.total, mm = mayores.maqueta, b = ejemplos.total, mb = ejemplos.maqueta;
    std::printf("label_largest_template: 100 labels of %d memos sharing %d laid-out characters %.3f s (layout %.3f s), "
                "of Precio.fr3 %.3f s (layout %.3f s)\n",
                int(mayor.bandas.back().vistas.size()), l.caracteresPorEtiqueta, m / 1000, mm / 1000, b / 1000,
                mb / 1000);
    std::printf("BENCH label_largest_template ratio=%.2f\n", m / b);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const auto t = tabla();
    const etq::Plantilla integrada = etq::plantillaIntegrada();
    std::vector<double> medido, base;
    int paginas = 0;
    for (int r = 0; r < 3; ++r) {
        medido.push_back(bench::ms([&] {
            const etq::Resultado res = etq::maqueta(integrada, *t);
            paginas = res.documento.paginas();
            res.documento.guardaPdf(dir.filePath(QStringLiteral("etiquetas.pdf")));
        }));
        base.push_back(bench::ms([&] { aMano(*t, dir.filePath(QStringLiteral("a_mano.pdf"))); }));
    }
    const double m = bench::mediana(medido), b = bench::mediana(base);
    std::printf("label_render: %d labels, %d pages: layout and PDF %.0f ms, plain painter %.0f ms\n",
                t->rowCount(), paginas, m, b);
    std::printf("BENCH label_render ratio=%.2f\n", m / b);
    mayorPlantillaContraEjemplo(dir);
    return 0;
}
