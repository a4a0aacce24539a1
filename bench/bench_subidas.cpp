// Count uploads from handhelds against the same writes done directly, side by side in one run:
//   - remote_count_upload: ten signed-in clients on threads of their own, each uploading a header
//     and 1,000 lines one Recibir_Inventario_Detalle call at a time, all at once, vs the same ten
//     header writes and 10,000 article tests and line inserts in one plain lib/fb loop, a
//     transaction per line;
//   - remote_count_fisico: one Recibir_Inventario_Fisico of 5,000 lines vs the same folio
//     replacement, header, article tests and line inserts on bare prepared statements in one
//     transaction.
// Prints "BENCH remote_count_upload ratio=<x>" and "BENCH remote_count_fisico ratio=<x>".
//
//   bench_subidas <company-database> <server-host>
// The clients sign in as SYSDBA, which needs the server: its password comes from ISC_PASSWORD.

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/registro.h"
#include "bench_comun.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "remote/col_json.h"
#include "remote/col_servidor.h"

#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kClientes = 10;
constexpr int kLineasPorCliente = 1000;
constexpr int kLineasFisico = 5000;

// Compact JSON holds no raw line break, so the newline added here marks the end of the request.
// Answers are read by line in the same way.
QByteArray solicitud(int id, const char* metodo, const QJsonArray& params) {
    const QJsonObject o{{"jsonrpc", "2.0"}, {"id", id}, {"method", metodo}, {"params", params}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

// One call, its answer read; false on an error answer or a lost connection.
bool llama(QTcpSocket& s, int id, const char* metodo, const QJsonArray& params, QJsonValue* resultado = nullptr) {
    // The client threads run no event loop, so the queued bytes leave during waitForReadyRead. The
    // loop goes on until a whole line is buffered, since an answer may arrive in pieces. The
    // ten-minute limit applies to each wait, not to the whole call.
    s.write(solicitud(id, metodo, params));
    while (!s.canReadLine())
        if (!s.waitForReadyRead(600000)) return false;
    const QJsonObject r = QJsonDocument::fromJson(s.readLine()).object();
    // The result is stored before the error test. An answer without one leaves an undefined value,
    // whose toBool() is false, so callers that check the flag treat it as a refusal.
    if (resultado) *resultado = r.value("result");
    if (r.contains("error")) {
        std::fprintf(stderr, "%s: %s\n", metodo,
                     r.value("error").toObject().value("message").toString().toLocal8Bit().constData());
        return false;
    }
    return true;
}

QJsonObject columna(const char* nombre, const char* tipo, int largo = 0) {
    return {{"name", nombre}, {"type", tipo}, {"size", largo}};
}

// Runs on this (the service's) thread until `listo`.
void sirveHasta(const std::atomic<bool>& listo) {
    // processEvents returns as soon as nothing is pending, so this polls without sleeping and the
    // flag is seen soon after another thread sets it. The 5 ms limit keeps a steady stream of
    // events from delaying that check.
    while (!listo)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A wrong command line exits with 2, and a failure later in the run with 1.
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_subidas <company-database> <server-host>\n");
        return 2;
    }
    const fb::ConnectParams p = bench::parametros(argc, argv);
    try {
        Conexiones c;
        if (!bench::conecta(c, p)) return 1;
        // The schema step comes before the service and the direct loops, and the run stops with
        // its log if it does not complete.
        ActualizaDB upgrade(c);
        if (!upgrade.Procesa()) {
            std::fprintf(stderr, "the own schema is incomplete:\n%s\n",
                         upgrade.bitacora().join(QLatin1Char('\n')).toLocal8Bit().constData());
            return 1;
        }
        // The registry and the failure list are declared before the service because the callbacks
        // in e hold references to them. Locals are destroyed in reverse order, so both outlive the
        // service.
        AlmacenRegistro reg(c);
        QStringList fallas;
        EntornoRemoto e;
        e.c = &c;
        e.registro = [&reg] { return &reg; };
        // Texts delivered here are only gathered during the rounds. The list is checked after each
        // set of rounds, and a single entry ends the run before that set's ratio is printed.
        e.entrega = [&fallas](const QString& t) { fallas << t; };
        TServerContainer2 servicio(e, 0);
        if (!servicio.escuchando()) {
            std::fprintf(stderr, "%s\n", servicio.errorEscucha().toLocal8Bit().constData());
            return 1;
        }
        // The clients connect to the port the service reports, so it is read only after the
        // listening check.
        const quint16 puerto = servicio.puerto();

        // the inventoried articles the lines cycle through
        std::vector<qint64> articulos;
        {
            fb::Transaction tr(c.fbDatabase);
            fb::TransactionGuard g(tr);
            fb::Statement q(c.fbDatabase, &tr);
            // The order by gives the uploads and the direct loops the same sequence of articles in
            // every run on the same data.
            q.setSql(QStringLiteral("select articulo_id from articulos where es_almacenable = 'S' and es_juego = 'N' "
                                    "order by articulo_id"));
            q.exec();
            while (q.next())
                articulos.push_back(q.field(0).asInt64());
            g.commit();
        }
        // The list size is used as a divisor in the index calculations below, so an empty list
        // must stop the run here.
        if (articulos.empty()) throw std::runtime_error("no inventoried articles");
        // Deletes every row of both tables, not just the folios written here, so the bench needs a
        // database whose physical counts can be lost. Lines go before headers because they carry
        // the header's kvo_in_id.
        auto limpia = [&] {
            fb::Transaction tr(c.fbDatabase);
            fb::TransactionGuard g(tr);
            fb::Statement q(c.fbDatabase, &tr);
            q.execSql(QStringLiteral("delete from kvo_inventario_fisico_det"));
            q.execSql(QStringLiteral("delete from kvo_inventario_fisico"));
            g.commit();
        };
        // Counts all the lines in the table, which equals the lines of one round only because
        // limpia runs just before it.
        auto cuenta = [&] {
            fb::Transaction tr(c.fbDatabase);
            fb::TransactionGuard g(tr);
            fb::Statement q(c.fbDatabase, &tr);
            q.execSql(QStringLiteral("select count(*) from kvo_inventario_fisico_det"));
            q.next();
            const qint64 n = q.field(0).asInt64();
            q.close();
            g.commit();
            return n;
        };
        const QString usuario = p.user, password = p.password;

        // ---- ten clients uploading line by line
        auto subeClientes = [&]() -> double {
            // The threads meet at two gates. Each one raises listos when its sign-in is over and
            // then waits for arranca, so connecting and signing in stay out of the measured time.
            // terminado tells the serving loop that all the threads have ended.
            std::atomic<int> listos{0}, malos{0};
            std::atomic<bool> arranca{false}, terminado{false};
            std::vector<std::thread> hilos;
            for (int k = 0; k < kClientes; ++k)
                hilos.emplace_back([&, k] {
                    // The socket is created inside the thread that uses it, because a QTcpSocket
                    // belongs to the thread where it is made.
                    QTcpSocket s;
                    s.connectToHost(QHostAddress::LocalHost, puerto);
                    bool ok = s.waitForConnected(10000);
                    QJsonValue firmado;
                    // Each step runs only if the earlier ones succeeded. The listos increment
                    // below is outside that chain, so a client that could not sign in is still
                    // counted and the main thread does not wait for it forever.
                    ok = ok && llama(s, 1, "Checar_Usuario", {usuario, password}, &firmado) && firmado.toBool();
                    ++listos;
                    while (!arranca)
                        std::this_thread::yield();
                    // One folio per client, BENCH-0 to BENCH-9, keeps the ten counts apart
                    // although they share warehouse and user.
                    const QString folio = QStringLiteral("BENCH-%1").arg(k);
                    ok = ok && llama(s, 2, "Recibir_Inventario",
                                     {folio, "161", "2026-03-02 08:00:00", "2026-03-02", "2026-03-02 09:00:00", "N",
                                      "COLECTOR", 0});
                    for (int i = 0; ok && i < kLineasPorCliente; ++i)
                        ok = llama(s, 3 + i, "Recibir_Inventario_Detalle",
                                   {QString::number(articulos[size_t(i) % articulos.size()]), "2026-03-02 08:10:00",
                                    "CLAVE", "COLECTOR", "161", folio, "2.5", "", ""});
                    if (!ok) ++malos;
                });
            // sign-ins are served before the clock starts
            while (listos < kClientes)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double t = bench::ms([&] {
                arranca = true;
                // Joining blocks, and this thread must keep answering while the clients upload. A
                // join made here would leave both sides waiting for each other, so a helper thread
                // does it and raises terminado after the last one ends.
                std::thread espera([&] {
                    for (auto& h : hilos)
                        h.join();
                    terminado = true;
                });
                sirveHasta(terminado);
                // The helper has already set the flag, so this wait is short, but it cannot be
                // left out: destroying a std::thread that is still joinable terminates the
                // program.
                espera.join();
            });
            // Checked only now, when every thread has been joined, so the exception does not
            // unwind past a running client.
            if (malos > 0) throw std::runtime_error("an upload failed");
            return t;
        };
        auto directoLineas = [&]() -> double {
            return bench::ms([&] {
                // No guard is used here, because the same transaction object is started and
                // committed by hand again and again. The three statements stay bound to it, with
                // their SQL set once and only the parameters changing.
                fb::Transaction tr(c.fbDatabase);
                fb::Statement prueba(c.fbDatabase, &tr), linea(c.fbDatabase, &tr), encabezado(c.fbDatabase, &tr);
                prueba.setSql(QStringLiteral("select es_almacenable, es_juego from articulos where articulo_id = :id"));
                // The cast makes captura a text parameter whatever the column's type is, so the
                // capture time goes in as the same kind of string that the clients send.
                linea.setSql(QStringLiteral(
                    "insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, f_captura, u_captura, "
                    "fecha, articulo_clave, almacen_id, folio, cantidad) values (-1, :conteo, :articulo, "
                    "cast(:captura as varchar(64)), :usuario, :hoy, :clave, :almacen, :folio, :cantidad)"));
                // The insert passes -1 as the key, and returning gives back the kvo_in_id the row
                // was stored with. The lines must use that returned value rather than -1.
                encabezado.setSql(QStringLiteral(
                    "insert into kvo_inventario_fisico (kvo_in_id, folio, almacen_id, fecha_creacion, fecha_envio, "
                    "vacio, u_captura, estatus, fecha, sucursal) values (-1, :folio, 161, '2026-03-02 08:00:00', "
                    "'2026-03-02 09:00:00', 'N', 'COLECTOR', 'P', '2026-03-02', 0) returning kvo_in_id"));
                for (int k = 0; k < kClientes; ++k) {
                    const QString folio = QStringLiteral("DIRECTO-%1").arg(k);
                    tr.start();
                    encabezado.setParam(QStringLiteral("folio"), folio);
                    encabezado.exec();
                    encabezado.next();
                    const qint64 id = encabezado.field(0).asInt64();
                    encabezado.close();
                    // The header is committed on its own before its lines, as in the uploads,
                    // where it is a call apart. A round thus makes 10 header commits and 10,000
                    // line commits.
                    tr.commit();
                    for (int i = 0; i < kLineasPorCliente; ++i) {
                        tr.start();
                        const qint64 art = articulos[size_t(i) % articulos.size()];
                        prueba.setParam(QStringLiteral("id"), art);
                        // The row is fetched but its two flags are not looked at. Only the cost of
                        // the test matters here, since the query that filled articulos already
                        // applied the same conditions.
                        prueba.exec();
                        prueba.next();
                        prueba.close();
                        linea.setParam(QStringLiteral("conteo"), id);
                        linea.setParam(QStringLiteral("articulo"), art);
                        linea.setParam(QStringLiteral("captura"), QStringLiteral("2026-03-02 08:10:00"));
                        linea.setParam(QStringLiteral("usuario"), QStringLiteral("COLECTOR"));
                        linea.setParam(QStringLiteral("hoy"), QDate::currentDate());
                        linea.setParam(QStringLiteral("clave"), QStringLiteral("CLAVE"));
                        linea.setParam(QStringLiteral("almacen"), qint64(161));
                        linea.setParam(QStringLiteral("folio"), folio);
                        linea.setParam(QStringLiteral("cantidad"), 2.5);
                        linea.exec();
                        tr.commit();
                    }
                }
            });
        };

        std::vector<double> tr, td;
        // Both sides start each round with empty tables, so neither pays for rows left by the
        // other. Taking turns also spreads changes in the server's load over both series, and the
        // median of three drops one odd round.
        for (int ronda = 0; ronda < 3; ++ronda) {
            limpia();
            tr.push_back(subeClientes());
            // A fast upload that lost lines would look like a good result, so all 10,000 must be
            // in the table before the round counts.
            if (cuenta() != kClientes * kLineasPorCliente) throw std::runtime_error("lines missing after the uploads");
            limpia();
            td.push_back(directoLineas());
        }
        if (!fallas.isEmpty()) throw std::runtime_error(fallas.join('\n').toStdString());
        const double mr = bench::mediana(tr), md = bench::mediana(td);
        const int total = kClientes * kLineasPorCliente;
        // The medians are in milliseconds, hence the factor of 1000: 10,000 lines in 4,000 ms are
        // 2,500 lines per second.
        std::printf("%d clients x %d lines: over TCP %.0f ms (%.0f lines/s), direct loop %.0f ms (%.0f lines/s)\n",
                    kClientes, kLineasPorCliente, mr, total / mr * 1000, md, total / md * 1000);
        std::printf("BENCH remote_count_upload ratio=%.3f\n", mr / md);

        // ---- one whole count
        QJsonArray filas;
        // The values are positional and must keep the order of the columns declared in detalle:
        // article, capture time, key, quantity, user, warehouse, folio. The article id is sent as
        // a double, which is exact for integers up to 2^53.
        for (int i = 0; i < kLineasFisico; ++i)
            filas.append(QJsonArray{double(articulos[size_t(i) % articulos.size()]), "2026-03-05 07:10:00", "CLAVE",
                                    2.5, "COLECTOR", 161, "FISICO"});
        const QJsonObject detalle{
            {"columns", QJsonArray{columna("Articulo_ID", "integer"), columna("F_Captura", "string", 30),
                                   columna("Articulo_Clave", "string", 20), columna("Cantidad", "float"),
                                   columna("U_Captura", "string", 31), columna("Almacen", "integer"),
                                   columna("Folio", "string", 31)}},
            {"rows", filas}};
        // The header travels as a table of one row, again matched to its columns by position. Its
        // folio, FISICO, is the one that every detail row carries and that directoFisico writes.
        const QJsonObject maestro{
            {"columns", QJsonArray{columna("Folio", "string", 31), columna("Almacen_Id", "integer"),
                                   columna("Fecha_Creacion", "string", 30), columna("Fecha_Hora_Creacion", "string", 30),
                                   columna("Fecha_Envio", "string", 30), columna("Vacio", "string", 10),
                                   columna("usuario_creador", "string", 31), columna("Sucursal_Id", "integer")}},
            {"rows", QJsonArray{QJsonArray{"FISICO", 161, "2026-03-05", "2026-03-05 07:00:00", "2026-03-05 07:30:00",
                                           "N", "COLECTOR", 0}}}};
        auto subeFisico = [&]() -> double {
            std::atomic<bool> listo{false}, firmado{false};
            std::atomic<bool> ok{false};
            std::atomic<bool> arranca{false};
            std::thread h([&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, puerto);
                QJsonValue v;
                firmado = s.waitForConnected(10000) && llama(s, 1, "Checar_Usuario", {usuario, password}, &v) &&
                          v.toBool();
                while (!arranca)
                    std::this_thread::yield();
                // No error in the answer is not enough: the call must also return true. The answer
                // overwrites the v left by the sign-in, so the earlier true cannot pass for this
                // one.
                ok = firmado && llama(s, 2, "Recibir_Inventario_Fisico", {maestro, detalle}, &v) && v.toBool();
                listo = true;
            });
            while (!firmado && !listo)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The clock runs from the release of the worker until it has its answer, with this
            // thread serving the request meanwhile. The request JSON is built inside that span,
            // the two tables before it.
            const double t = bench::ms([&] {
                arranca = true;
                sirveHasta(listo);
            });
            h.join();
            if (!ok) throw std::runtime_error("Recibir_Inventario_Fisico failed");
            return t;
        };
        auto directoFisico = [&]() -> double {
            return bench::ms([&] {
                fb::Transaction t(c.fbDatabase);
                fb::TransactionGuard g(t);
                fb::Statement prueba(c.fbDatabase, &t), linea(c.fbDatabase, &t), q(c.fbDatabase, &t);
                // This is the lookup that a folio replacement begins with. limpia has emptied the
                // table before each direct round, so it finds no row and there is nothing to
                // delete, but its cost is still counted.
                q.setSql(QStringLiteral("select kvo_in_id from kvo_inventario_fisico where folio = :folio"));
                q.setParam(QStringLiteral("folio"), QStringLiteral("FISICO"));
                q.exec();
                q.next();
                q.close();
                // The same statement object takes the header insert once the lookup is closed. Its
                // returned id is read and the cursor closed before the lines start.
                q.setSql(QStringLiteral(
                    "insert into kvo_inventario_fisico (kvo_in_id, folio, almacen_id, fecha_creacion, fecha_envio, "
                    "vacio, u_captura, estatus, fecha, sucursal) values (-1, 'FISICO', 161, '2026-03-05 07:00:00', "
                    "'2026-03-05 07:30:00', 'N', 'COLECTOR', 'P', '2026-03-05', 0) returning kvo_in_id"));
                q.exec();
                q.next();
                const qint64 id = q.field(0).asInt64();
                q.close();
                prueba.setSql(QStringLiteral("select es_almacenable, es_juego from articulos where articulo_id = :id"));
                linea.setSql(QStringLiteral(
                    "insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, f_captura, u_captura, "
                    "fecha, articulo_clave, almacen_id, folio, cantidad) values (-1, :conteo, :articulo, "
                    "cast(:captura as varchar(64)), :usuario, :hoy, :clave, :almacen, :folio, :cantidad)"));
                // Unlike directoLineas, the header and all 5,000 lines share one transaction,
                // committed once after the loop, so the commit is a small part of the work and the
                // statements weigh more.
                for (int i = 0; i < kLineasFisico; ++i) {
                    const qint64 art = articulos[size_t(i) % articulos.size()];
                    prueba.setParam(QStringLiteral("id"), art);
                    prueba.exec();
                    prueba.next();
                    prueba.close();
                    linea.setParam(QStringLiteral("conteo"), id);
                    linea.setParam(QStringLiteral("articulo"), art);
                    linea.setParam(QStringLiteral("captura"), QStringLiteral("2026-03-05 07:10:00"));
                    linea.setParam(QStringLiteral("usuario"), QStringLiteral("COLECTOR"));
                    linea.setParam(QStringLiteral("hoy"), QDate::currentDate());
                    linea.setParam(QStringLiteral("clave"), QStringLiteral("CLAVE"));
                    linea.setParam(QStringLiteral("almacen"), qint64(161));
                    linea.setParam(QStringLiteral("folio"), QStringLiteral("FISICO"));
                    linea.setParam(QStringLiteral("cantidad"), 2.5);
                    linea.exec();
                }
                g.commit();
            });
        };
        std::vector<double> fr, fd;
        for (int ronda = 0; ronda < 3; ++ronda) {
            limpia();
            fr.push_back(subeFisico());
            // The whole count must have stored exactly 5,000 lines. The limpia before the upload
            // removed what the earlier rounds and the line-by-line part had left.
            if (cuenta() != kLineasFisico) throw std::runtime_error("lines missing after the whole count");
            limpia();
            fd.push_back(directoFisico());
        }
        // The list is checked again because the whole-count uploads may have added texts since the
        // first check.
        if (!fallas.isEmpty()) throw std::runtime_error(fallas.join('\n').toStdString());
        const double mfr = bench::mediana(fr), mfd = bench::mediana(fd);
        std::printf("one count of %d lines: Recibir_Inventario_Fisico over TCP %.0f ms, bare statements %.0f ms\n",
                    kLineasFisico, mfr, mfd);
        std::printf("BENCH remote_count_fisico ratio=%.3f\n", mfr / mfd);
        // The last direct round leaves its rows behind, so a run that gets this far ends with both
        // tables empty.
        limpia();
    } catch (const fb::Error& e) {
        std::fprintf(stderr, "%s\n", e.text().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
