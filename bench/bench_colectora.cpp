// The collectors' article file on a catalogue of 100,000 articles with two keys each
// (erp/data/bench_catalog.sql on a company of the ERP double): the generator writing ART.TXT
// against the same query fetched with lib/fb in a plain loop writing the same bytes. Prints
// "BENCH collector_file ratio=<x>".
//
//   bench_colectora <company-database> [server-host]
// Without a host the embedded engine is used; with one the administrator's password comes from
// ISC_PASSWORD.

#include "articles/col_archivo.h"
#include "base/conexiones.h"
#include "base/formatos.h"
#include "bench_comun.h"
#include "fb/statement.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRondas = 3;

// The same bytes, by hand: key, name without commas and line breaks, price, CR LF.
qint64 aMano(Conexiones& c, int lista, const QString& ruta) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setSql(colectora::consultaArticulos());
    q.setParam(QStringLiteral("lista"), qint64(lista));
    q.exec();
    QByteArray out;
    qint64 filas = 0;
    while (q.next()) {
        const QByteArray clave = q.field(0).asBytes();
        if (clave.trimmed().isEmpty()) continue;
        QByteArray nombre = q.field(1).asBytes();
        nombre.replace(',', QByteArray()).replace('\r', QByteArray()).replace('\n', QByteArray());
        out += clave;
        out += ',';
        out += nombre;
        out += ',';
        out += FormatoPrecioArchivo(q.field(2).asCurrency()).toLatin1();
        out += "\r\n";
        ++filas;
    }
    q.close();
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) return -1;
    f.write(out);
    return filas;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_colectora <company-database> [server-host]\n");
        return 2;
    }
    Conexiones c;
    if (!bench::conecta(c, bench::parametros(argc, argv))) return 1;
    c.TStart();
    int lista = 0;
    {
        fb::Statement q(c.fbDatabase, &c.fbViewTrans);
        q.setSql(QStringLiteral("select first 1 precio_empresa_id from precios_empresa where id_interno = 'L'"));
        q.exec();
        if (q.next()) lista = q.field(0).asInt();
        q.close();
    }
    QTemporaryDir dir;
    const QString generado = dir.filePath(QStringLiteral("ART.TXT"));
    const QString mano = dir.filePath(QStringLiteral("mano.txt"));
    std::vector<double> tGen, tMano;
    colectora::Resultado r;
    qint64 filas = 0;
    for (int i = 0; i < kRondas; ++i) {
        tMano.push_back(bench::ms([&] { filas = aMano(c, lista, mano); }));
        tGen.push_back(bench::ms([&] { r = colectora::GeneraArchivo(c, lista, generado); }));
    }
    QFile a(generado), b(mano);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    if (a.readAll() != b.readAll() || filas != r.lineas) {
        std::fprintf(stderr, "the two files differ\n");
        return 1;
    }
    const double g = *std::min_element(tGen.begin(), tGen.end());
    const double m = *std::min_element(tMano.begin(), tMano.end());
    std::printf("collector file: %d lines, generator %.1f ms, plain loop %.1f ms\n", r.lineas, g, m);
    std::printf("BENCH collector_file ratio=%.2f\n", g / m);
    return 0;
}
