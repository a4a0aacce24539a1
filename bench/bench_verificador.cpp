// Price-checker kiosks against the same work done in-process, side by side in one run, on a company
// with erp/data/bench_catalog.sql (100,000 articles) and erp/data/verificador_bench.sql (1,000 points
// cards):
//   - remote_verificador: ArticulosVerificador answered over TCP (a client on another thread sends the
//     request and reads the whole answer line) vs the same statements run with lib/fb (the articles with
//     their first key, the promotion procedure per article, prepared once) and the same rows encoded as
//     JSON in-process;
//   - remote_puntos: ten kiosks on threads of their own, each making 1,000 PuntosArticulo calls (half
//     article keys, half points cards with Puntos true) at the same time, vs the same 10,000 procedure
//     calls and customer queries run directly in one loop, each call in a transaction of its own started
//     and committed per call; measured time over direct time.
// Prints "BENCH remote_verificador ratio=<x>" and "BENCH remote_puntos ratio=<x>".
//
//   bench_verificador <company-database> [server-host]
// Without a host the embedded engine is used; with one the administrator's password comes from
// ISC_PASSWORD.

#include "base/conexiones.h"
#include "bench_comun.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "remote/col_json.h"
#include "remote/col_servidor.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRondas = 3;
constexpr int kKioscos = 10;
constexpr int kLlamadasPorKiosco = 1000;

QByteArray solicitud(int id, const char* metodo, const QJsonArray& params = {}) {
    QJsonObject o{{"jsonrpc", "2.0"}, {"id", id}, {"method", metodo}};
    if (!params.isEmpty()) o.insert("params", params);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

// One kiosk: each request sent after the previous answer was read; false on an error or a null answer.
bool kiosco(quint16 puerto, const std::vector<QByteArray>& solicitudes, qsizetype* bytes = nullptr) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, puerto);
    if (!s.waitForConnected(10000)) return false;
    int id = 0;
    for (const QByteArray& r : solicitudes) {
        ++id;
        s.write(r);
        while (!s.canReadLine())
            if (!s.waitForReadyRead(600000)) return false;
        const QByteArray linea = s.readLine();
        if (bytes) *bytes = linea.size();
        // compact answers keep their keys in order: "id", "jsonrpc", then "result" or "error"
        if (!linea.startsWith("{\"id\":" + QByteArray::number(id) + ",\"jsonrpc\":\"2.0\",\"result\":{"))
            return false;
    }
    return true;
}

QJsonValue numero(const fb::Field& f) {
    return f.isNull() ? QJsonValue() : QJsonValue(double(f.asInt64()));
}
QJsonValue dinero(const fb::Field& f) {
    return f.isNull() ? QJsonValue() : QJsonValue(double(f.asCurrency().raw()) / Currency::rawPerUnit);
}
QJsonValue texto(const fb::Field& f) {
    return f.isNull() ? QJsonValue() : QJsonValue(f.asString());
}

QStringList lista(Conexiones& c, const QString& sql) {
    fb::Transaction tr(c.fbDatabase);
    fb::TransactionGuard g(tr);
    fb::Statement q(c.fbDatabase, &tr);
    q.execSql(sql);
    QStringList r;
    while (q.next())
        r << q.field(0).asString();
    q.close();
    g.commit();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_verificador <company-database> [server-host]\n");
        return 2;
    }
    const fb::ConnectParams p = bench::parametros(argc, argv);

    try {
        Conexiones c;
        if (!bench::conecta(c, p)) return 1;
        QStringList fallas;
        EntornoRemoto e;
        e.c = &c;
        e.registro = [] { return nullptr; }; // the price-checker methods read no settings
        e.entrega = [&fallas](const QString& t) { fallas << t; };
        TServerContainer2 servicio(e, 0);
        if (!servicio.escuchando()) {
            std::fprintf(stderr, "%s\n", servicio.errorEscucha().toLocal8Bit().constData());
            return 1;
        }
        const quint16 puerto = servicio.puerto();
        const QString puntos = QStringLiteral("S"); // the company has KVO_PUNTOS

        // ---- the kiosk's full reload
        qsizetype bytesDirecto = 0, bytesRemoto = 0;
        int filasDirecto = 0;
        auto directo = [&] {
            fb::Transaction tr(c.fbDatabase);
            fb::TransactionGuard g(tr);
            fb::Statement q(c.fbDatabase, &tr);
            q.setSql(TServerMethods2::sentenciaArticulosVerificador());
            q.exec();
            fb::Statement sp(c.fbDatabase, &tr);
            sp.setSql(TServerMethods2::sentenciaPromocion());
            sp.prepare();
            QJsonArray filas;
            filasDirecto = 0;
            while (q.next()) {
                QJsonArray f;
                f.append(double(q.field(0).asInt64()));
                f.append(QJsonValue());
                sp.setParam(QStringLiteral("clave"), q.field(1).asString());
                sp.setParam(QStringLiteral("puntos"), puntos);
                sp.exec();
                if (sp.next()) {
                    f.append(texto(sp.field(0)));
                    f.append(texto(sp.field(1)));
                    f.append(numero(sp.field(2)));
                    f.append(numero(sp.field(3)));
                    f.append(dinero(sp.field(4)));
                    f.append(sp.field(5).isNull() ? QJsonValue() : QJsonValue(sp.field(5).asDouble()));
                    f.append(texto(sp.field(6)));
                    f.append(dinero(sp.field(7)));
                    f.append(texto(sp.field(8)));
                } else {
                    for (int i = 0; i < 9; ++i)
                        f.append(QJsonValue());
                }
                sp.close();
                filas.append(f);
                ++filasDirecto;
            }
            q.close();
            g.commit();
            const QJsonObject o{{"columns", QJsonArray()}, {"rows", filas}};
            bytesDirecto = colrpc::respuesta(1, o).size();
        };
        auto remoto = [&] {
            if (!kiosco(puerto, {solicitud(1, "ArticulosVerificador")}, &bytesRemoto))
                throw std::runtime_error("ArticulosVerificador failed");
        };
        directo(); // warm the caches
        if (filasDirecto < 100000) {
            std::fprintf(stderr, "expected the benchmark catalogue (100,000 articles or more): %d\n", filasDirecto);
            return 1;
        }
        std::vector<double> td, tr;
        for (int i = 0; i < kRondas; ++i) {
            tr.push_back(bench::conServicio(remoto));
            td.push_back(bench::ms(directo));
        }
        if (!fallas.isEmpty()) {
            std::fprintf(stderr, "%s\n", fallas.join('\n').toLocal8Bit().constData());
            return 1;
        }
        const double mr = bench::mediana(tr), md = bench::mediana(td);
        std::printf("ArticulosVerificador, %d rows: over TCP %.0f ms (%lld bytes), in-process with JSON %.0f ms "
                    "(%lld bytes)\n",
                    filasDirecto, mr, qlonglong(bytesRemoto), md, qlonglong(bytesDirecto));
        std::printf("BENCH remote_verificador ratio=%.3f\n", mr / md);

        // ---- ten kiosks scanning at once
        const QStringList articulos = lista(c, QStringLiteral("select clave_articulo from claves_articulos where "
                                                              "clave_articulo starting with 'BCH' and "
                                                              "mod(clave_articulo_id, 13) = 0 order by 1"));
        const QStringList tarjetas =
            lista(c, QStringLiteral("select clave_cliente from claves_clientes where clave_cliente starting "
                                    "with 'PTSB' order by 1"));
        if (articulos.size() < 1000 || tarjetas.size() < 1000) {
            std::fprintf(stderr, "expected the benchmark catalogue and points: %d keys, %d cards\n",
                         int(articulos.size()), int(tarjetas.size()));
            return 1;
        }
        // the scan of kiosk k, call j: article keys and cards in turn
        auto clave = [&](int k, int j) {
            return j % 2 == 0 ? articulos[(k * 500 + j / 2) % articulos.size()]
                              : tarjetas[(k * 100 + j / 2) % tarjetas.size()];
        };
        std::vector<std::vector<QByteArray>> guiones(kKioscos);
        for (int k = 0; k < kKioscos; ++k)
            for (int j = 0; j < kLlamadasPorKiosco; ++j)
                guiones[size_t(k)].push_back(solicitud(j + 1, "PuntosArticulo", QJsonArray{clave(k, j), true}));

        int saldos = 0;
        auto puntosDirecto = [&] {
            saldos = 0;
            for (int k = 0; k < kKioscos; ++k)
                for (int j = 0; j < kLlamadasPorKiosco; ++j) {
                    fb::Transaction t(c.fbDatabase);
                    fb::TransactionGuard g(t);
                    fb::Statement q(c.fbDatabase, &t);
                    q.setSql(TServerMethods2::sentenciaPromocion());
                    q.setParam(QStringLiteral("clave"), clave(k, j));
                    q.setParam(QStringLiteral("puntos"), puntos);
                    q.exec();
                    QJsonArray fila;
                    const bool articulo = q.next() && !q.field(0).isNull();
                    if (articulo)
                        for (int i = 0; i < q.columnCount(); ++i)
                            fila.append(texto(q.field(i)));
                    q.close();
                    if (!articulo) {
                        q.setSql(TServerMethods2::sentenciaPuntosCliente());
                        q.setParam(QStringLiteral("clave"), clave(k, j));
                        q.exec();
                        while (q.next()) {
                            fila.append(texto(q.field(0)));
                            fila.append(numero(q.field(1)));
                            ++saldos;
                        }
                        q.close();
                    }
                    g.commit();
                }
        };
        std::atomic<int> malos{0};
        auto puntosRemoto = [&] {
            std::vector<std::thread> hilos;
            for (int k = 0; k < kKioscos; ++k)
                hilos.emplace_back([&, k] {
                    if (!kiosco(puerto, guiones[size_t(k)])) ++malos;
                });
            for (auto& h : hilos)
                h.join();
        };
        puntosDirecto();
        bench::conServicio(puntosRemoto);
        std::vector<double> cd, cr;
        for (int i = 0; i < kRondas; ++i) {
            cr.push_back(bench::conServicio(puntosRemoto));
            cd.push_back(bench::ms(puntosDirecto));
        }
        const int total = kKioscos * kLlamadasPorKiosco;
        if (malos > 0 || !fallas.isEmpty() || saldos != total / 2) {
            std::fprintf(stderr, "calls failed: %d, balances %d of %d\n%s\n", int(malos), saldos, total / 2,
                         fallas.join('\n').toLocal8Bit().constData());
            return 1;
        }
        const double mcr = bench::mediana(cr), mcd = bench::mediana(cd);
        std::printf("%d calls of PuntosArticulo: %d kiosks over TCP %.0f ms (%.0f calls/s), direct %.0f ms (%.0f "
                    "calls/s)\n",
                    total, kKioscos, mcr, total * 1000.0 / mcr, mcd, total * 1000.0 / mcd);
        std::printf("BENCH remote_puntos ratio=%.3f\n", mcr / mcd);
        servicio.detener();
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 1;
    }
    return 0;
}
