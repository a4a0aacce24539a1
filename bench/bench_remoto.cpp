// The remote service against the same work done in-process, side by side in one run:
//   - remote_articulos: the article catalogue answered over TCP (a client on another thread sends the
//     request and reads the whole answer line) vs running the same statement with lib/fb and encoding
//     the same rows as JSON in-process, on a company with erp/data/bench_catalog.sql (100,000 articles);
//   - remote_calls: ten clients on threads of their own calling Monedas in a loop at the same time vs the
//     same query run directly in a loop, each call in a transaction of its own started and committed per
//     call; measured time over direct time for the same number of calls.
// Prints "BENCH remote_articulos ratio=<x>" and "BENCH remote_calls ratio=<x>".
//
//   bench_remoto <company-database> [server-host]
// Without a host the embedded engine is used; with one the administrator's password comes from
// ISC_PASSWORD.

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/registro.h"
#include "bench_comun.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "remote/col_json.h"
#include "remote/col_servidor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRondasArticulos = 3;
constexpr int kClientes = 10;
constexpr int kLlamadasPorCliente = 200;

QByteArray solicitud(int id, const char* metodo) {
    const QJsonObject o{{"jsonrpc", "2.0"}, {"id", id}, {"method", metodo}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

// One client: `n` calls of `metodo`, each answer read before the next request; false on any error.
bool cliente(quint16 puerto, const char* metodo, int n, qsizetype* bytes = nullptr) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, puerto);
    if (!s.waitForConnected(10000)) return false;
    for (int i = 0; i < n; ++i) {
        s.write(solicitud(i + 1, metodo));
        while (!s.canReadLine())
            if (!s.waitForReadyRead(600000)) return false;
        const QByteArray linea = s.readLine();
        if (bytes) *bytes = linea.size();
        // compact answers keep their keys in order: "id", "jsonrpc", then "result" or "error"
        if (!linea.startsWith("{\"id\":" + QByteArray::number(i + 1) + ",\"jsonrpc\":\"2.0\",\"result\":{"))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_remoto <company-database> [server-host]\n");
        return 2;
    }
    const fb::ConnectParams p = bench::parametros(argc, argv);

    try {
        Conexiones c;
        if (!bench::conecta(c, p)) return 1;
        ActualizaDB upgrade(c);
        if (!upgrade.Procesa()) {
            std::fprintf(stderr, "the own schema is incomplete:\n%s\n",
                         upgrade.bitacora().join(QLatin1Char('\n')).toLocal8Bit().constData());
            return 1;
        }
        AlmacenRegistro reg(c);
        ajustes::Guarda(reg, ajustes::PrecioArticulosColectora, QStringLiteral("11"));
        QStringList fallas;
        EntornoRemoto e;
        e.c = &c;
        e.registro = [&reg] { return &reg; };
        e.entrega = [&fallas](const QString& t) { fallas << t; };
        TServerContainer2 servicio(e, 0);
        if (!servicio.escuchando()) {
            std::fprintf(stderr, "%s\n", servicio.errorEscucha().toLocal8Bit().constData());
            return 1;
        }
        const quint16 puerto = servicio.puerto();

        // ---- the catalogue
        qsizetype bytesDirecto = 0, bytesRemoto = 0;
        int filasDirecto = 0;
        auto directo = [&] {
            fb::Transaction tr(c.fbDatabase);
            fb::TransactionGuard g(tr);
            fb::Statement q(c.fbDatabase, &tr);
            q.setSql(TServerMethods2::sentenciaArticulos());
            q.setParam(QStringLiteral("lista"), qint64(11));
            q.exec();
            QJsonArray filas;
            filasDirecto = 0;
            while (q.next()) {
                QJsonArray f;
                f.append(q.field(0).asString());
                f.append(double(q.field(1).asInt64()));
                f.append(q.field(2).asString());
                f.append(q.field(3).isNull() ? QJsonValue() : QJsonValue(double(q.field(3).asInt64())));
                f.append(q.field(4).isNull() ? QJsonValue() : QJsonValue(q.field(4).asString()));
                f.append(q.field(5).isNull() ? QJsonValue() : QJsonValue(q.field(5).asDouble()));
                f.append(q.field(6).asString());
                f.append(q.field(7).isNull() ? QJsonValue()
                                             : QJsonValue(double(q.field(7).asCurrency().raw()) / 10000.0));
                f.append(q.field(8).isNull() ? QJsonValue() : QJsonValue(q.field(8).asDouble()));
                f.append(q.field(9).asDouble());
                f.append(q.field(10).asString());
                filas.append(f);
                ++filasDirecto;
            }
            q.close();
            g.commit();
            const QJsonObject o{{"columns", QJsonArray()}, {"rows", filas}};
            bytesDirecto = colrpc::respuesta(1, o).size();
        };
        auto remoto = [&] {
            if (!cliente(puerto, "Articulos", 1, &bytesRemoto)) throw std::runtime_error("Articulos failed");
        };
        directo(); // warm the caches
        if (filasDirecto < 100000) {
            std::fprintf(stderr, "expected the benchmark catalogue (100,000 articles or more): %d\n",
                         filasDirecto);
            return 1;
        }
        std::vector<double> td, tr;
        for (int i = 0; i < kRondasArticulos; ++i) {
            tr.push_back(bench::conServicio(remoto));
            td.push_back(bench::ms(directo));
        }
        if (!fallas.isEmpty()) {
            std::fprintf(stderr, "%s\n", fallas.join('\n').toLocal8Bit().constData());
            return 1;
        }
        const double mr = bench::mediana(tr), md = bench::mediana(td);
        std::printf(
            "Articulos, %d rows: over TCP %.0f ms (%lld bytes), in-process with JSON %.0f ms (%lld bytes)\n",
            filasDirecto, mr, qlonglong(bytesRemoto), md, qlonglong(bytesDirecto));
        std::printf("BENCH remote_articulos ratio=%.3f\n", mr / md);

        // ---- many small calls
        const int total = kClientes * kLlamadasPorCliente;
        int filasMonedas = 0;
        auto monedasDirecto = [&] {
            for (int i = 0; i < total; ++i) {
                fb::Transaction t(c.fbDatabase);
                fb::TransactionGuard g(t);
                fb::Statement q(c.fbDatabase, &t);
                q.setSql(QStringLiteral("select moneda_id, nombre, es_predet from monedas order by nombre"));
                q.exec();
                filasMonedas = 0;
                while (q.next()) {
                    (void)q.field(0).asInt64();
                    (void)q.field(1).asString();
                    (void)q.field(2).asString();
                    ++filasMonedas;
                }
                q.close();
                g.commit();
            }
        };
        std::atomic<int> malos{0};
        auto monedasRemoto = [&] {
            std::vector<std::thread> hilos;
            for (int k = 0; k < kClientes; ++k)
                hilos.emplace_back([&] {
                    if (!cliente(puerto, "Monedas", kLlamadasPorCliente)) ++malos;
                });
            for (auto& h : hilos)
                h.join();
        };
        monedasDirecto();
        bench::conServicio(monedasRemoto);
        std::vector<double> cd, cr;
        for (int i = 0; i < 3; ++i) {
            cr.push_back(bench::conServicio(monedasRemoto));
            cd.push_back(bench::ms(monedasDirecto));
        }
        if (malos > 0 || !fallas.isEmpty() || filasMonedas == 0) {
            std::fprintf(stderr, "calls failed: %d\n", int(malos));
            return 1;
        }
        const double mcr = bench::mediana(cr), mcd = bench::mediana(cd);
        std::printf("%d calls of Monedas: %d clients over TCP %.0f ms (%.0f calls/s), direct %.0f ms (%.0f "
                    "calls/s)\n",
                    total, kClientes, mcr, total * 1000.0 / mcr, mcd, total * 1000.0 / mcd);
        std::printf("BENCH remote_calls ratio=%.3f\n", mcr / mcd);
        servicio.detener();
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 1;
    }
    return 0;
}
