// Bounded random runs over mutated workbooks: whatever the bytes, the reader answers with a
// sheet or with sheet::Error, never a crash, a hang or another exception. Seeded, so a failure
// can be replayed; KVO_FUZZ_SEGUNDOS lengthens a run.

#include "sheet/lector.h"
#include "sheet/libro.h"
#include "support/testenv.h"
#include "support/xls_prueba.h"
#include "support/zip_prueba.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

int segundos() {
    const int s = qEnvironmentVariableIntValue("KVO_FUZZ_SEGUNDOS");
    return s > 0 ? s : 3;
}

QByteArray lee(const QString& archivo) {
    QFile f(archivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void escribe(const QString& archivo, const QByteArray& b) {
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// A few changes of one kind or another: bytes flipped, set to edge values, cut, repeated.
QByteArray muta(QByteArray b, QRandomGenerator& g) {
    const int n = 1 + int(g.bounded(8));
    for (int i = 0; i < n && !b.isEmpty(); ++i) {
        const qsizetype p = qsizetype(g.bounded(quint32(b.size())));
        switch (g.bounded(6)) {
        case 0: b[p] = char(b[p] ^ (1 << g.bounded(8))); break;
        case 1: b[p] = "\x00\xff\x7f\x80<>\"&"[g.bounded(8)]; break;
        case 2: b.truncate(p); break;
        case 3: b.insert(p, b.mid(p, qsizetype(g.bounded(64)))); break;
        case 4: b.remove(p, qsizetype(g.bounded(16))); break;
        default: b[p] = char(g.bounded(256)); break;
        }
    }
    return b;
}

// An .xlsx whose parts are stored as given (mutated XML reaches the XML reader).
QByteArray zipDe(const QMap<QString, QByteArray>& partes) {
    testenv::TempDir dir;
    const QString archivo = dir.file("z.xlsx");
    if (!prueba::escribeZip(archivo, partes)) return {};
    return lee(archivo);
}

// Reads and tells what came out; fails the test on anything but a sheet or sheet::Error.
void prueba(const QString& archivo, const QByteArray& bytes, quint32 semilla, int i) {
    escribe(archivo, bytes);
    try {
        const sheet::Hoja h = sheet::LeeHoja(archivo);
        EXPECT_LE(h.primeraFila, h.ultimaFila);
    } catch (const sheet::Error&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "semilla " << semilla << " caso " << i << ": " << e.what();
    }
}

TEST(LectorAleatorio, XlsxMutado) {
    testenv::TempDir dir;
    const QString base = dir.file("base.xlsx");
    sheet::Libro l(base);
    for (int f = 1; f <= 30; ++f) {
        l.Valor(f, 1, QStringLiteral("Clave %1 ñ").arg(f));
        l.Valor(f, 2, f * 1.25);
        l.Valor(f, 3, QDate(2026, 1, f % 28 + 1));
    }
    l.Guarda();
    const QByteArray original = lee(base);
    // the parts themselves, mutated inside a sound archive
    QMap<QString, QByteArray> partes;
    {
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(base).constData(), ZIP_RDONLY, &err);
        ASSERT_NE(z, nullptr);
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(z, zip_uint64_t(i), 0, &st);
            zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
            QByteArray b(qsizetype(st.size), 0);
            zip_fread(f, b.data(), st.size);
            zip_fclose(f);
            partes.insert(QString::fromUtf8(st.name), b);
        }
        zip_discard(z);
    }
    const quint32 semilla = 20261217;
    QRandomGenerator g(semilla);
    QElapsedTimer t;
    t.start();
    const QString archivo = dir.file("mutado.xlsx");
    int i = 0;
    for (; t.elapsed() < segundos() * 1000; ++i) {
        if (i % 2 == 0) {
            prueba(archivo, muta(original, g), semilla, i);
        } else {
            auto p = partes;
            const QString nombre = p.keys()[int(g.bounded(quint32(p.size())))];
            p[nombre] = muta(p[nombre], g);
            prueba(archivo, zipDe(p), semilla, i);
        }
    }
    EXPECT_GT(i, 50);
}

TEST(LectorAleatorio, XlsMutado) {
    QList<xls_prueba::Celda> celdas;
    for (int f = 0; f < 30; ++f) {
        celdas.append({f, 0, QStringLiteral("Clave %1 ñ").arg(f)});
        celdas.append({f, 1, f * 1.25});
    }
    const QByteArray original = xls_prueba::libro(QStringLiteral("Hoja"), celdas);
    testenv::TempDir dir;
    const QString archivo = dir.file("mutado.xls");
    const quint32 semilla = 17122026;
    QRandomGenerator g(semilla);
    QElapsedTimer t;
    t.start();
    int i = 0;
    for (; t.elapsed() < segundos() * 1000; ++i)
        prueba(archivo, muta(original, g), semilla, i);
    EXPECT_GT(i, 50);
}

} // namespace
