// 3,000 labels (1,000 rows of three) laid out with the built-in label layout and written to PDF,
// against a plain QPainter loop on a QPdfWriter drawing the same texts and the same libzint
// symbols at fixed positions. Prints "BENCH label_render ratio=<x>".

#include "bench_comun.h"

#include "fb/currency.h"
#include "labels/maquetacion.h"
#include "labels/plantilla.h"
#include "memtable/table.h"
#include "report/codigobarras.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>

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
    return 0;
}
