// The label list's pricing on the benchmark catalogue (erp/data/bench_catalog.sql on a company of the
// ERP double), side by side in one run: 10,000 distinct articles added through AgregaArt with two price
// lists vs the same article query and tax-procedure calls on bare prepared lib/fb statements in a plain
// loop keeping the results in a vector. Prints "BENCH label_prices ratio=<x>".
//
//   bench_etiquetas <company-database> [server-host]

#include "articles/col_etiquetas.h"
#include "base/actualizacion.h"
#include "base/configuracion.h"
#include "base/registro.h"
#include "bench_comun.h"
#include "fb/statement.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Limits the article query and is the row count that both sides must reach in every round.
constexpr int kArticulos = 10000;
// An odd number gives mediana a true middle value.
constexpr int kRondas = 3;

// What the bare loop keeps for an article: the first seven columns of the article query in order,
// then the results of the tax procedure.
struct Fila {
    QString nombre, clave, localizacion;
    fb::Decimal dscto;
    Currency costo;
    QDate fecha;
    qint64 puntos = 0;
    // One procedure result per price list, in the order of the list columns.
    Currency precio[2];
};

// Sorts its own copy, so the caller's times keep their order. The times 90, 70 and 80 give 80; an
// even number of values would give the upper of the two middle ones, and the vector must not be
// empty.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// Returns 2 for missing arguments, 1 when setup or a row check fails or an exception arrives, and
// 0 after printing the ratio.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_etiquetas <company-database> [server-host]\n");
        return 2;
    }
    try {
        Conexiones c;
        if (!bench::conecta(c, bench::parametros(argc, argv))) return 1;
        ActualizaDB upgrade(c);
        if (!upgrade.Procesa()) {
            std::fprintf(stderr, "the own schema is incomplete\n");
            return 1;
        }
        AlmacenRegistro reg(c);
        // These settings are stored before the label object loads its configuration. The bare loop
        // binds the same values as literals (401, 161, 1, 11 and 12), so a change here has to be
        // repeated there, or the two sides would price different data.
        ajustes::Guarda(reg, ajustes::Rol_clave_etiquetas, QStringLiteral("401"));
        ajustes::Guarda(reg, ajustes::AlmacenLocalizacion, QStringLiteral("161"));
        ajustes::Guarda(reg, ajustes::moneda1, QStringLiteral("1"));
        ajustes::Guarda(reg, ajustes::listaprecios.numero(1), QStringLiteral("11"));
        ajustes::Guarda(reg, ajustes::listaprecios.numero(2), QStringLiteral("12"));

        std::vector<int> ids;
        {
            // The order makes FIRST pick the same articles on every run, and both sides then walk
            // the ids in this sequence.
            fb::Statement q(c.fbDatabase, &c.fbViewTrans);
            q.setSql(QStringLiteral("SELECT FIRST %1 ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO "
                                    "STARTING WITH 'BCH' ORDER BY CLAVE_ARTICULO").arg(kArticulos));
            q.exec();
            while (q.next())
                ids.push_back(q.field(0).asInt());
        }
        if (int(ids.size()) != kArticulos) {
            std::fprintf(stderr, "the benchmark catalogue is missing\n");
            return 1;
        }

        // Holds the settings file of this run and is deleted with its contents on leaving the
        // scope. It is declared before the label object, so it outlives it.
        QTemporaryDir dir;
        etiquetas::Etiquetas et(c, reg, dir.filePath(QStringLiteral("etiquetas.ini")));
        et.CargaConfig();
        et.RevisaErp();
        et.PreseleccionaListas(et.ListasPrecios());
        et.CreaCampos();
        // The bare loop binds exactly two lists, reads their prices from columns 7 and 8 and runs
        // the price statement for each, so it cannot work with another number of lists or an empty
        // statement.
        if (et.tIDPrecio.size() != 2 || et.sqlPrecio().isEmpty()) {
            std::fprintf(stderr, "two price lists and the tax procedure are needed\n");
            return 1;
        }

        // One time per round for each side, in milliseconds.
        std::vector<double> nucleo, base;
        for (int ronda = 0; ronda < kRondas; ++ronda) {
            // Clearing the list is part of the measured time. It also has to come first, because
            // the row check after each round expects only the rows of that round.
            nucleo.push_back(bench::ms([&] {
                et.Limpia();
                // The guard lives until the lambda ends, so one update spans all the additions and
                // whatever its release does is timed too.
                mt::UpdateGuard g(et.mArt);
                for (int id : ids)
                    et.AgregaArt(QString(), id, 1);
            }));
            if (et.mArt.rowCount() != kArticulos) {
                std::fprintf(stderr, "rows: %d\n", et.mArt.rowCount());
                return 1;
            }
            // Both statements are prepared anew in each round, so the time includes their
            // preparation.
            base.push_back(bench::ms([&] {
                fb::Statement qa(c.fbDatabase, &c.fbViewTrans);
                qa.setSql(et.sqlArticulo());
                qa.prepare();
                // These parameters are the same for all articles and are bound once; inside the
                // loop only the id changes.
                qa.setParam(QStringLiteral("rol"), qint64(401));
                qa.setParam(QStringLiteral("alm"), qint64(161));
                qa.setParam(QStringLiteral("moneda"), qint64(1));
                qa.setParam(QStringLiteral("l1"), qint64(11));
                qa.setParam(QStringLiteral("l2"), qint64(12));
                fb::Statement qp(c.fbDatabase, &c.fbViewTrans);
                qp.setSql(et.sqlPrecio());
                qp.prepare();
                const QString S = QStringLiteral("S"), N = QStringLiteral("N");
                // From p3 to p9 the arguments stay fixed. Only p1, the article, and p2, the list
                // price, change between calls.
                qp.setParam(QStringLiteral("p3"), S);
                qp.setParam(QStringLiteral("p4"), QStringLiteral("P"));
                for (const char* n : {"p5", "p6", "p7"})
                    qp.setParam(QString::fromLatin1(n), qint64(0));
                qp.setParam(QStringLiteral("p8"), N);
                qp.setParam(QStringLiteral("p9"), S);
                std::vector<Fila> filas;
                // Reserving the space up front keeps reallocation of the vector out of the loop.
                filas.reserve(ids.size());
                for (int id : ids) {
                    qa.setParam(QStringLiteral("id"), qint64(id));
                    qa.exec();
                    qa.next();
                    Fila f;
                    f.nombre = qa.field(0).asString();
                    f.clave = qa.field(1).asString();
                    // A null discount becomes a default decimal; null costs and list prices are
                    // replaced in the same way below.
                    f.dscto = qa.field(2).isNull() ? fb::Decimal{} : qa.field(2).asDecimal();
                    f.costo = qa.field(3).isNull() ? Currency() : qa.field(3).asCurrency();
                    f.fecha = qa.field(4).asDate();
                    f.localizacion = qa.field(5).asString();
                    f.puntos = qa.field(6).asInt64();
                    // Both list prices are copied out before the article cursor is closed, since
                    // the procedure calls that follow still need them.
                    const Currency lista[2] = {qa.field(7).isNull() ? Currency() : qa.field(7).asCurrency(),
                                               qa.field(8).isNull() ? Currency() : qa.field(8).asCurrency()};
                    qa.close();
                    // One call per list, so a round makes 20,000 procedure calls. Each takes the
                    // list price in and its first output column is kept.
                    for (int i = 0; i < 2; ++i) {
                        qp.setParam(QStringLiteral("p1"), qint64(id));
                        qp.setParam(QStringLiteral("p2"), lista[i]);
                        qp.exec();
                        qp.next();
                        f.precio[i] = qp.field(0).asCurrency();
                        qp.close();
                    }
                    filas.push_back(std::move(f));
                }
                // Each id adds one row, so the sizes agree unless the loop is changed. A mismatch
                // ends the process at once instead of returning 1.
                if (int(filas.size()) != kArticulos) std::abort();
            }));
        }
        // Each side gets its own median, so the two values may come from different rounds.
        const double n = mediana(nucleo), b = mediana(base);
        std::printf("label prices: AgregaArt %.0f ms, bare statements %.0f ms (%d articles, 2 lists, median of %d)\n", n,
                    b, kArticulos, kRondas);
        std::printf("BENCH label_prices ratio=%.3f\n", n / b);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
