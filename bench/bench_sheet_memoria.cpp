// The memory the sheet reader takes: a 2.4-million-cell .xlsx (40,000 rows of 60 columns: a key, a
// name and figures, a few texts among them) read with
// sheet::LeeHoja in a process of its own, its peak resident growth against the size of the inflated
// sheet part (about 70 MB, past the imports' cap on one part, which the read here lifts).
// Prints "BENCH sheet_memory ratio=<peak resident growth / inflated sheet part>".

#include "sheet/lector.h"
#include "sheet/libro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <zip.h>

namespace {

constexpr int Filas = 40000;
constexpr int Columnas = 60;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 estado(const char* campo) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefijo = QByteArray(campo) + ':';
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(prefijo)) return l.mid(prefijo.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The child: reads the workbook, prints its peak growth and a checksum of every cell.
int lee(const QString& archivo) {
    // the peak starts from here
    QFile reinicia(QStringLiteral("/proc/self/clear_refs"));
    if (reinicia.open(QIODevice::WriteOnly)) reinicia.write("5");
    reinicia.close();
    const qint64 antes = estado("VmRSS");
    // its sheet part passes the default cap on an inflated part (the imports'): the cap is not
    // what is measured
    sheet::Limites limites;
    limites.maxParte = qint64(1) << 30;
    const sheet::Hoja h = sheet::LeeHoja(archivo, limites);
    const qint64 pico = estado("VmHWM");
    qint64 celdas = 0;
    double suma = 0;
    for (int f = h.primeraFila; f <= h.ultimaFila; ++f)
        for (int c = h.primeraColumna; c <= h.ultimaColumna; ++c) {
            const sheet::Celda x = h.celda(f, c);
            if (x.vacia()) continue;
            ++celdas;
            suma += x.esNumero() ? x.numero : double(x.texto.size());
        }
    std::printf("%lld %lld %.3f\n", static_cast<long long>(pico - antes), static_cast<long long>(celdas), suma);
    return 0;
}

qint64 tamanoParte(const QString& archivo, const char* parte) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivo).constData(), ZIP_RDONLY, &err);
    if (!z) return -1;
    zip_stat_t st;
    const qint64 r = zip_stat(z, parte, 0, &st) == 0 ? qint64(st.size) : -1;
    zip_discard(z);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--lee") return lee(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    const QString archivo = QDir(dir.path()).filePath(QStringLiteral("lista-de-precios.xlsx"));
    {
        sheet::Libro l(archivo);
        for (int f = 1; f <= Filas; ++f) {
            l.Valor(f, 1, QStringLiteral("CLAVE%1").arg(f, 5, 10, QLatin1Char('0')));
            l.Valor(f, 2, QStringLiteral("Artículo %1").arg(f % 4000));
            // the month columns of a year's purchases and sales, five figures each
            for (int c = 3; c <= Columnas; ++c)
                l.Valor(f, c, (f + c) % 10 == 0 ? QVariant(QStringLiteral("Pieza")) : QVariant(double((f % 4 + c) % 20) / 4));
        }
        l.Guarda();
    }
    const qint64 parte = tamanoParte(archivo, "xl/worksheets/sheet1.xml");
    if (parte <= 0) {
        std::fprintf(stderr, "the workbook has no sheet part\n");
        return 1;
    }

    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lee"), archivo});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "the read failed\n");
        return 1;
    }
    const QList<QByteArray> r = p.readAllStandardOutput().trimmed().split(' ');
    const qint64 crecimiento = r.value(0).toLongLong();
    const qint64 celdas = r.value(1).toLongLong();
    if (celdas != qint64(Filas) * Columnas) {
        std::fprintf(stderr, "read %lld cells, %lld written\n", static_cast<long long>(celdas),
                     static_cast<long long>(qint64(Filas) * Columnas));
        return 1;
    }
    std::printf("sheet_memory: %.1f MB workbook, %lld cells, sheet part %.1f MB inflated, LeeHoja's peak growth %.1f MB\n",
                double(QFileInfo(archivo).size()) / 1e6, static_cast<long long>(celdas), double(parte) / 1e6,
                double(crecimiento) / 1e6);
    std::printf("BENCH sheet_memory ratio=%.3f\n", double(crecimiento) / double(parte));
    return 0;
}
