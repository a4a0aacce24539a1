// The article picker on a catalogue of 100,000 articles with two keys each (erp/data/bench_catalog.sql
// on a company of the ERP double), side by side in one run:
//   - load: the picker's load into its table (query, append, the name order and the filter the window
//     shows) vs a plain lib/fb fetch of the same query reading every column;
//   - filter: one keystroke's filter over every row (words in the upper-cased name) vs a plain
//     substring scan of a std::vector<QString> of the same upper-cased names;
//   - memory: growth of the process for the loaded catalogue (heap in use and resident size).
// Prints "BENCH picker_load ratio=<x>", "BENCH picker_filter ratio=<x>" and "BENCH picker_memory mb=<x>".
//
//   bench_picker <company-database> [server-host]
// Without a host the embedded engine is used; with one the administrator's password comes from
// ISC_PASSWORD.

#include "articles/cat_articulos_carga.h"
#include "base/conexiones.h"
#include "bench_comun.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace articulos;

namespace {

constexpr int kRondasCarga = 3;
constexpr int kRondasFiltro = 31;

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t heapEnUso() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

long rssKb() {
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> partes = f.readAll().split(' ');
    return partes.size() > 1 ? partes[1].toLong() * 4 : 0; // pages of 4 KiB
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_picker <company-database> [server-host]\n");
        return 2;
    }
    const fb::ConnectParams p = bench::parametros(argc, argv);

    try {
        Conexiones c;
        if (!bench::conecta(c, p))
            return 1;
        OpcionesCarga o;
        o.TodasLasClaves = true; // both keys of every article, joined

        // the plain fetch: the same query, every column read as the loader reads it
        qint64 suma = 0;
        int filasFetch = 0;
        auto fetch = [&] {
            fb::Statement q(c.fbDatabase, &c.fbViewTrans);
            q.setTrimChar(true);
            q.setSql(SqlArticulos(o));
            q.exec();
            filasFetch = 0;
            const int n = q.columnCount();
            while (q.next()) {
                suma += q.field(1).asInt64();
                for (int i = 0; i < n; ++i)
                    if (i != 1) suma += q.field(i).asString().size();
                ++filasFetch;
            }
            q.close();
        };

        // the picker's load, as the window does it
        std::unique_ptr<mt::Table> t;
        std::unique_ptr<mt::TableModel> modelo;
        FiltroArticulos filtro;
        int filasCarga = 0;
        auto carga = [&] {
            modelo.reset();
            t = std::make_unique<mt::Table>(CamposArticulos(o.NomCol));
            modelo = std::make_unique<mt::TableModel>(t.get());
            IndicesArticulos(*t);
            filasCarga = CargaArticulos(c.fbDatabase, c.fbViewTrans, *t, o, QString(), [](int) {});
            t->setFilter(filtro.filtro());
            t->setIndex(QStringLiteral("iArticulo"));
            t->setFiltered(true);
            (void)t->visibleCount();
        };

        fetch(); // warm the server's and the client's caches
        const size_t heap0 = heapEnUso();
        const long rss0 = rssKb();
        carga();
        // what a user's searches add: the upper-cased keys and names the filter keeps
        filtro.Columna = Busqueda::Clave;
        filtro.Campo = fCLAVE_ARTICULO;
        filtro.ponTexto(QStringLiteral("bch"));
        t->refilter();
        (void)t->visibleCount();
        filtro.Columna = Busqueda::Nombre;
        filtro.Campo = fNOMBRE;
        filtro.ponTexto(QString());
        t->refilter();
        (void)t->visibleCount();
        const size_t heap1 = heapEnUso();
        const long rss1 = rssKb();
        if (filasCarga < 100000 || filasFetch != filasCarga) {
            std::fprintf(
                stderr,
                "expected the benchmark catalogue (100,000 articles or more): fetched %d, loaded %d\n",
                filasFetch, filasCarga);
            return 1;
        }
        {
            // both keys of every article
            int conDos = 0;
            for (int r = 0; r < t->rowCount(); ++r)
                conDos += t->text(r, fCLAVE_ARTICULO).count(u'^') >= 1 ? 1 : 0;
            std::printf("articles: %d, with two keys or more: %d\n", filasCarga, conDos);
        }

        double mejorCarga = 1e300, mejorFetch = 1e300;
        for (int i = 0; i < kRondasCarga; ++i) {
            mejorFetch = std::min(mejorFetch, bench::ms(fetch));
            mejorCarga = std::min(mejorCarga, bench::ms(carga));
        }
        std::printf("load of %d rows: picker %.1f ms, plain fetch %.1f ms\n", filasCarga, mejorCarga,
                    mejorFetch);
        std::printf("BENCH picker_load ratio=%.3f\n", mejorCarga / mejorFetch);

        // one keystroke: "VOLUMEN 12" becomes "VOLUMEN 123"
        const QStringList palabras{QStringLiteral("VOLUMEN"), QStringLiteral("123")};
        std::vector<QString> nombres;
        nombres.reserve(size_t(t->rowCount()));
        for (int r = 0; r < t->rowCount(); ++r)
            nombres.push_back(t->text(r, fNOMBRE).toUpper());
        int pasanC = 0, pasanP = 0;
        auto escaneo = [&] {
            pasanC = 0;
            for (const QString& s : nombres) {
                bool todas = true;
                for (const QString& w : palabras)
                    if (!s.contains(w)) {
                        todas = false;
                        break;
                    }
                pasanC += todas ? 1 : 0;
            }
        };
        auto tecla = [&] {
            filtro.ponTexto(QStringLiteral("volumen 123"));
            t->refilter();
            pasanP = t->visibleCount();
        };
        tecla();
        escaneo();
        if (pasanC != pasanP || pasanC == 0) {
            std::fprintf(stderr, "the filter and the scan disagree: %d vs %d\n", pasanP, pasanC);
            return 1;
        }
        std::vector<double> tiemposP, tiemposC;
        for (int i = 0; i < kRondasFiltro; ++i) {
            tiemposC.push_back(bench::ms(escaneo));
            tiemposP.push_back(bench::ms(tecla));
        }
        const double mp = mediana(tiemposP), mc = mediana(tiemposC);
        std::printf("one keystroke over %d rows (%d pass): picker filter %.2f ms, plain scan %.2f ms\n",
                    t->rowCount(), pasanP, mp, mc);
        std::printf("BENCH picker_filter ratio=%.3f\n", mp / mc);

        // the same keystroke on the keys, each key looked at on its own
        {
            filtro.Columna = Busqueda::Clave;
            filtro.Campo = fCLAVE_ARTICULO;
            std::vector<QString> claves;
            claves.reserve(size_t(t->rowCount()));
            for (int r = 0; r < t->rowCount(); ++r)
                claves.push_back(t->text(r, fCLAVE_ARTICULO).toUpper());
            const QStringList w{QStringLiteral("BCH0012")};
            auto escaneoClaves = [&] {
                pasanC = 0;
                for (const QString& s : claves)
                    pasanC += s.contains(w[0]) ? 1 : 0;
            };
            auto teclaClaves = [&] {
                filtro.ponTexto(QStringLiteral("bch0012"));
                t->refilter();
                pasanP = t->visibleCount();
            };
            std::vector<double> a, b;
            for (int i = 0; i < kRondasFiltro; ++i) {
                b.push_back(bench::ms(escaneoClaves));
                a.push_back(bench::ms(teclaClaves));
            }
            std::printf(
                "key search over %d rows (%d pass): picker filter %.2f ms, plain scan %.2f ms (ratio %.3f)\n",
                t->rowCount(), pasanP, mediana(a), mediana(b), mediana(a) / mediana(b));
        }

        const double mb = double(heap1 - heap0) / (1024.0 * 1024.0);
        std::printf("memory for the loaded catalogue: heap +%.1f MB, resident +%.1f MB\n", mb,
                    double(rss1 - rss0) / 1024.0);
        std::printf("BENCH picker_memory mb=%.1f\n", std::max(mb, double(rss1 - rss0) / 1024.0));
        std::printf("(checksum %lld)\n", suma);
    } catch (const fb::Error& e) {
        std::fprintf(stderr, "error %lld: %s\n", e.code(), e.text().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
