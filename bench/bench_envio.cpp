// Sending a count of 20,000 lines over 10,000 articles to the ERP, with 200,000 applied movement
// lines of its warehouse since the first capture, through the send service, against the same work
// done the plainest way: one set-based statement for the recalculated quantities, then the same
// header and line inserts, quantity-on-hand calls and updates with bare prepared statements. Both
// sides run in one run on one company database, alternating, each on a count of its own. Prints
// "BENCH count_send ratio=<x>" (service time / bare time, best of several rounds each).
//
//   bench_envio <company-database> [server-host]
// The database is a company of the ERP double with erp/data/bench_catalog.sql run on it; the own
// schema and the movements are added here. Without a host the embedded engine is used; with one
// the administrator's password comes from ISC_PASSWORD.

#include "base/actualizacion.h"
#include "bench_comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "inventory/inv_conteos.h"
#include "inventory/inv_envio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The catalogue check, the last key of the article query and the final comparison all use this
// number. kMovimientos has its own literal 10000 in the MOD that picks an article, so the two must
// change together.
constexpr int kArticulos = 10000;
// Number of rounds that count towards the result. The loop in main runs one more, so 3 here means
// four rounds and eight saved counts.
constexpr int kRondas = 3;

// Start of the captures and of the printed movement window. kMovimientos repeats this moment as a
// literal timestamp, and its documents must stay later than the first capture of each article.
const QDateTime kPrimera(QDate(2030, 1, 10), QTime(8, 0));
// The cut-off of both sides. The last movement document has D = 2000 and is created 10,800 +
// 32,000 = 42,800 seconds after 08:00, at 19:53:20, so an earlier send time would start to leave
// movements out.
const QDateTime kEnvio(QDate(2030, 1, 10), QTime(20, 0));

// Runs the work once and returns the elapsed wall time in milliseconds, with the fraction kept
// from the nanosecond reading.
double ms(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// 2,000 applied documents of 100 lines in the warehouse over the counted articles (BCH000001 to
// BCH010000), created between the captures and the send; three entries for every two exits.
const char* const kMovimientos = R"(
EXECUTE BLOCK AS
DECLARE VARIABLE D INTEGER;
DECLARE VARIABLE K INTEGER;
DECLARE VARIABLE DOC INTEGER;
DECLARE VARIABLE ALM INTEGER;
DECLARE VARIABLE NAT CHAR(1);
DECLARE VARIABLE CONC INTEGER;
DECLARE VARIABLE CONC_E INTEGER;
DECLARE VARIABLE CONC_S INTEGER;
DECLARE VARIABLE TS TIMESTAMP;
DECLARE VARIABLE ART INTEGER;
DECLARE VARIABLE CLAVE VARCHAR(20);
BEGIN
  IF (EXISTS (SELECT 1 FROM DOCTOS_IN WHERE FOLIO STARTING WITH 'BEV')) THEN EXIT;
  SELECT FIRST 1 ALMACEN_ID FROM ALMACENES ORDER BY IIF(ES_PREDET = 'S', 0, 1), ALMACEN_ID INTO :ALM;
  SELECT FIRST 1 CONCEPTO_IN_ID FROM CONCEPTOS_IN WHERE NATURALEZA = 'E' AND ID_INTERNO IS NULL ORDER BY CONCEPTO_IN_ID INTO :CONC_E;
  SELECT FIRST 1 CONCEPTO_IN_ID FROM CONCEPTOS_IN WHERE NATURALEZA = 'S' AND ID_INTERNO IS NULL ORDER BY CONCEPTO_IN_ID INTO :CONC_S;
  D = 0;
  WHILE (D < 2000) DO
  BEGIN
    D = D + 1;
    NAT = IIF(MOD(D, 5) IN (1, 3), 'S', 'E');
    CONC = IIF(NAT = 'E', CONC_E, CONC_S);
    TS = DATEADD(3 * 3600 + D * 16 SECOND TO TIMESTAMP '2030-01-10 08:00:00');
    INSERT INTO DOCTOS_IN (DOCTO_IN_ID, ALMACEN_ID, CONCEPTO_IN_ID, FOLIO, NATURALEZA_CONCEPTO, FECHA, CANCELADO,
      APLICADO, FECHA_HORA_CREACION)
    VALUES (-1, :ALM, :CONC, 'BEV' || LPAD(:D, 6, '0'), :NAT, CAST(:TS AS DATE), 'N', 'S', :TS)
    RETURNING DOCTO_IN_ID INTO :DOC;
    K = 1;
    WHILE (K <= 100) DO
    BEGIN
      CLAVE = 'BCH' || LPAD(MOD(D * 100 + K, 10000) + 1, 6, '0');
      SELECT ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :CLAVE INTO :ART;
      INSERT INTO DOCTOS_IN_DET (DOCTO_IN_DET_ID, DOCTO_IN_ID, ALMACEN_ID, CONCEPTO_IN_ID, CLAVE_ARTICULO, ARTICULO_ID,
        TIPO_MOVTO, UNIDADES, COSTO_UNITARIO, COSTO_TOTAL, CANCELADO, APLICADO, FECHA)
      VALUES (-1, :DOC, :ALM, :CONC, :CLAVE, :ART, :NAT, IIF(:NAT = 'E', 1 + MOD(:D + :K, 4), 1 + MOD(:D + :K, 3)),
        0, 0, 'N', 'S', CAST(:TS AS DATE));
      K = K + 1;
    END
  END
END)";

// The recalculated quantity of every article of a count, in one statement.
const char* const kRecalculo =
    "select c.articulo_clave, c.articulo_id, maxvalue(0, c.cantidad "
    "- sum(iif(i.naturaleza_concepto = 'S', d.unidades, 0)) + sum(iif(i.naturaleza_concepto = 'E', d.unidades, 0))) "
    "from (select articulo_clave, articulo_id, sum(cantidad) as cantidad, min(f_captura) as primera "
    "from kvo_inventario_fisico_det where kvo_in_id = :id group by articulo_clave, articulo_id) c "
    "left join doctos_in_det d on d.articulo_id = c.articulo_id "
    "left join doctos_in i on i.docto_in_id = d.docto_in_id and i.almacen_id = :almacen and i.aplicado = 'S' "
    "and i.cancelado = 'N' and i.fecha_hora_creacion between c.primera and :ahora "
    "group by c.articulo_clave, c.articulo_id, c.cantidad";

} // namespace

// Prepares the database, then times the two sends in turn and compares what they wrote. The exit
// status is 2 for missing arguments, 1 for a failure in setup, saving, sending or comparing, and 0
// once the ratio has been printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_envio <company-database> [server-host]\n");
        return 2;
    }
    // A relative path is resolved against this process's working directory even when a host is
    // given, so the server has to know the database by the same absolute path.
    const QString ruta = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString host = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    fb::ConnectParams p;
    // Firebird takes a remote database as host:path; the bare path alone selects the embedded
    // engine.
    p.database = host.isEmpty() ? ruta : host + QLatin1Char(':') + ruta;
    p.user = QStringLiteral("SYSDBA");
    p.password = host.isEmpty() ? QString() : qEnvironmentVariable("ISC_PASSWORD");
    p.role = Conexiones::Rol;

    try {
        Conexiones c;
        c.fbDatabase.setParams(p);
        const ResultadoConexion rc = bench::conectaBase(c, c.fbDatabase);
        if (!rc.ok) {
            std::fprintf(stderr, "%s\n", rc.mensaje.toLocal8Bit().constData());
            return 1;
        }
        // The schema step has to come before the services and the bare statements, because both
        // work on the kvo_ tables. On failure its log is printed, so the step that stopped can be
        // seen.
        ActualizaDB upgrade(c);
        if (!upgrade.Procesa()) {
            std::fprintf(stderr, "the own schema is incomplete:\n%s\n",
                         upgrade.bitacora().join(QLatin1Char('\n')).toLocal8Bit().constData());
            return 1;
        }
        AlmacenRegistro reg(c);
        ajustes::Guarda(reg, ajustes::FolioInventario, QStringLiteral("ENV000001"));
        ServicioConteos servicio(c, reg, QStringLiteral("SYSDBA"));
        EnvioConteos envio(c, reg, servicio, QStringLiteral("SYSDBA"));
        // Replaces the service's clock with the fixed send time. The bare side binds the same
        // kEnvio as :ahora, so both recalculate over the same window; with the real time the
        // quantities could differ from run to run.
        envio.reloj = [] { return kEnvio; };

        int almacen = 0;
        QList<ArticuloConteo> articulos;
        {
            // The movements and the reads that follow share this transaction. Its commit at the
            // end of the block makes the movements visible to the transactions of the timed sides.
            fb::Transaction tr(c.fbDatabase);
            fb::Statement q(c.fbDatabase, &tr);
            // Documents 1 to 100 reach each of the 10,000 keys once, so 2,000 documents give every
            // article 20 movements. An article meets the same D modulo 100 each time, hence the
            // same nature: its 20 movements are all entries or all exits. A database that already
            // holds a BEV folio is left as it is, so a repeated run does not double the movements.
            q.setSql(QString::fromLatin1(kMovimientos), true);
            q.exec();
            q.setTrimChar(true);
            // Takes the warehouse marked as default, or the lowest id when none is marked. The
            // ordering has to stay equal to the one in kMovimientos, or the count would be made in
            // a warehouse without the movements.
            q.setSql(QStringLiteral("select first 1 almacen_id from almacenes order by iif(es_predet = 'S', 0, 1), "
                                    "almacen_id"));
            q.exec();
            q.next();
            almacen = q.field(0).asInt();
            q.close();
            q.setSql(QStringLiteral("select articulo_id, clave_articulo from claves_articulos where clave_articulo "
                                    "between 'BCH000001' and :ultima order by clave_articulo"));
            // Pads the number to six digits, giving BCH010000. The range is compared as text,
            // which agrees with the numeric order only because the keys have a fixed width.
            q.setParam(QStringLiteral("ultima"), QStringLiteral("BCH%1").arg(kArticulos, 6, 10, QLatin1Char('0')));
            q.exec();
            while (q.next()) {
                ArticuloConteo a;
                a.id = q.field(0).asInt();
                a.clave = q.field(1).asString();
                articulos << a;
            }
            q.close();
            // Printed for information and not checked. With only the benchmark's movements in the
            // window it shows 2,000 x 100 = 200,000; it does not filter on applied or cancelled as
            // kRecalculo does, so other documents of the warehouse can raise it.
            q.setSql(QStringLiteral("select count(*) from doctos_in_det d join doctos_in i on i.docto_in_id = "
                                    "d.docto_in_id where i.almacen_id = :a and i.fecha_hora_creacion between :p and :e"));
            q.setParam(QStringLiteral("a"), qint64(almacen));
            q.setParam(QStringLiteral("p"), kPrimera);
            q.setParam(QStringLiteral("e"), kEnvio);
            q.exec();
            q.next();
            std::printf("movement lines in the window: %lld\n", q.field(0).asInt64());
            q.close();
            tr.commit();
        }
        // The later steps count on exactly this many articles: the model gets two lines for each,
        // and the final comparison expects one document line per article.
        if (articulos.size() != kArticulos) {
            std::fprintf(stderr, "the database lacks the benchmark catalogue (erp/data/bench_catalog.sql)\n");
            return 1;
        }

        // two captures per article, the first ones within the first three hours
        Conteo modelo;
        modelo.almacenId = almacen;
        modelo.fecha = kPrimera.date();
        modelo.fechaCreacion = kPrimera;
        modelo.descripcion = QStringLiteral("Conteo general");
        // Article 0 is captured as 1 and then 2, article 8 as 9 and then 1. The first pass ends
        // 9,999 seconds after 08:00, before the earliest movement at 11:00:16, so all the
        // movements fall after each article's first capture. The second pass runs from 10:46:40 to
        // 13:33:19 and overlaps them, which does not matter to kRecalculo because it starts from
        // the earliest capture.
        for (int vuelta = 0; vuelta < 2; ++vuelta)
            for (int i = 0; i < articulos.size(); ++i)
                modelo.lineas << ServicioConteos::NuevaLinea(articulos[i], 1 + (i + vuelta) % 9,
                                                             kPrimera.addSecs(vuelta * 10000 + i));
        bool fallo = false;
        // Saves the model as a new count, since a send changes the count it works on and each
        // timed call needs one of its own. When saving fails the returned count has no usable id,
        // so callers must test fallo before they use it.
        auto nuevoConteo = [&] {
            const ResultadoConteo r = servicio.GuardarInventario(modelo);
            if (!r) {
                std::fprintf(stderr, "save failed: %s\n", r.texto.toLocal8Bit().constData());
                fallo = true;
            }
            // The copy keeps the model's lines and takes over the id and folio that the save
            // assigned. The model itself stays unchanged for the next round.
            Conteo k = modelo;
            k.id = r.id;
            k.folio = r.folio;
            return k;
        };

        // Each send overwrites its variable, so after the loop these hold the documents of the
        // last round, the pair that is compared at the end.
        qint64 doctoServicio = 0, doctoBare = 0;
        // The measured service side. A failed send sets fallo, and the test after the next save
        // then leaves the loop before the bare side runs.
        auto porServicio = [&](const Conteo& k) {
            const ResultadoEnvio r = envio.InsertarInventario(k);
            if (!r) {
                std::fprintf(stderr, "send failed: %s\n", r.texto.toLocal8Bit().constData());
                fallo = true;
            }
            doctoServicio = r.docto;
        };
        // The reference side, all in one transaction: take the folio, insert the header,
        // recalculate, write the stock and the document lines, then store the next folio and mark
        // the count. The commit is part of the measured time.
        auto bare = [&](const Conteo& k) {
            fb::Transaction tr(c.fbDatabase);
            fb::Statement q(c.fbDatabase, &tr);
            q.setTrimChar(true);
            // The row holds the folio to use now. Its id is kept as well, because the incremented
            // folio is written back to the same row at the end.
            q.setSql(QStringLiteral("select elemento_id, valor from registry where nombre = 'SIG_FOLIO_INVFIS'"));
            q.exec();
            q.next();
            const qint64 registro = q.field(0).asInt64();
            const QString folio = q.field(1).asString();
            q.close();
            // The key is sent as -1 and the one really stored comes back through the returning
            // clause. The document lines and the link from the count both need that value.
            q.setSql(QStringLiteral("insert into doctos_invfis (docto_invfis_id, almacen_id, folio, fecha, cancelado, "
                                    "aplicado, descripcion, usuario_creador, usuario_ult_modif, fecha_hora_creacion, "
                                    "fecha_hora_ult_modif) values (-1, :a, :f, :d, 'N', 'N', :x, 'SYSDBA', 'SYSDBA', "
                                    ":t, :t) returning docto_invfis_id"));
            q.setParam(QStringLiteral("a"), qint64(k.almacenId));
            q.setParam(QStringLiteral("f"), folio);
            q.setParam(QStringLiteral("d"), kEnvio.date());
            q.setParam(QStringLiteral("x"), k.descripcion);
            q.setParam(QStringLiteral("t"), kEnvio);
            q.exec();
            q.next();
            doctoBare = q.field(0).asInt64();
            q.close();

            // One recalculated article, ready to become one document line. The quantity stays a
            // decimal from the query to the insert, without passing through a double.
            struct Fila {
                QString clave;
                int articulo;
                fb::Decimal unidades;
            };
            QList<Fila> filas;
            // The inner select folds the captures of an article into one sum and its earliest
            // time; the left joins keep articles without movements. BCH000202 is captured as 4 + 5
            // = 9 and has 20 entries of 4, so it sends 89. BCH000102 is captured as 3 + 4 = 7 and
            // has exits of 40, and maxvalue turns the -33 into 0.
            q.setSql(QString::fromLatin1(kRecalculo));
            q.setParam(QStringLiteral("id"), k.id);
            q.setParam(QStringLiteral("almacen"), qint64(k.almacenId));
            q.setParam(QStringLiteral("ahora"), kEnvio);
            q.exec();
            while (q.next())
                filas.append({q.field(0).asString(), q.field(1).asInt(), q.field(2).asDecimal()});
            q.close();
            // Maps each article to the ids of its captured lines. The recalculation returns one
            // row per article, but the quantity on hand is stored on every captured line, two per
            // article here.
            QHash<int, QList<qint64>> lineas;
            q.setSql(QStringLiteral("select kvo_ind_id, articulo_id from kvo_inventario_fisico_det where kvo_in_id = :id"));
            q.setParam(QStringLiteral("id"), k.id);
            q.exec();
            while (q.next())
                lineas[q.field(1).asInt()] << q.field(0).asInt64();
            q.close();

            // The three statements below are prepared once and executed for each article. Values
            // that stay the same, the warehouse here and the document id for the inserts, are
            // bound once before the loop.
            fb::Statement e(c.fbDatabase, &tr);
            e.setSql(QStringLiteral("execute procedure kvo_calc_disp_artalm(:articulo, :almacen)"));
            e.prepare();
            e.setParam(QStringLiteral("almacen"), qint64(k.almacenId));
            fb::Statement u(c.fbDatabase, &tr);
            u.setSql(QStringLiteral("update kvo_inventario_fisico_det set existencia = :e where kvo_ind_id = :l"));
            u.prepare();
            fb::Statement ins(c.fbDatabase, &tr);
            ins.setSql(QStringLiteral("insert into doctos_invfis_det (docto_invfis_det_id, docto_invfis_id, "
                                      "clave_articulo, articulo_id, unidades) values (-1, :d, :c, :a, :u)"));
            ins.prepare();
            ins.setParam(QStringLiteral("d"), doctoBare);
            // Each article costs one procedure call, two line updates and one insert, so a round
            // makes 10,000 calls, 20,000 updates and 10,000 inserts.
            for (const Fila& f : filas) {
                e.setParam(QStringLiteral("articulo"), qint64(f.articulo));
                e.exec();
                // A procedure that returns no row counts as zero on hand.
                const double existencia = e.next() ? e.field(0).asDouble() : 0;
                e.close();
                u.setParam(QStringLiteral("e"), existencia);
                // QHash::value gives an empty list for an article without lines, so the loop is
                // skipped and the hash is not changed.
                for (const qint64 l : lineas.value(f.articulo)) {
                    u.setParam(QStringLiteral("l"), l);
                    u.exec();
                }
                ins.setParam(QStringLiteral("c"), f.clave);
                ins.setParam(QStringLiteral("a"), qint64(f.articulo));
                ins.setParam(QStringLiteral("u"), f.unidades);
                ins.exec();
            }
            // Advancing the folio in the same transaction as the document means that neither is
            // stored without the other. The next send then starts from the new value.
            q.setSql(QStringLiteral("update registry set valor = :v where elemento_id = :id"));
            q.setParam(QStringLiteral("v"), IncrementaFolio(folio, 9));
            q.setParam(QStringLiteral("id"), registro);
            q.exec();
            // Marks the count with estatus E and ties it to the document just written.
            q.setSql(QStringLiteral("update kvo_inventario_fisico set estatus = 'E', docto_invfis_id = :d "
                                    "where kvo_in_id = :id"));
            q.setParam(QStringLiteral("d"), doctoBare);
            q.setParam(QStringLiteral("id"), k.id);
            q.exec();
            tr.commit();
        };

        // Start values far above a real time, so the first measured round replaces them.
        double mejorServicio = 1e300, mejorBare = 1e300;
        for (int i = 0; i <= kRondas && !fallo; ++i) {
            // round 0 warms the caches; the sides alternate so the growing tables weigh on both alike
            const Conteo a = nuevoConteo();
            if (fallo) break;
            // Only the send is inside the timer. Saving the count happens before it, on both
            // sides.
            const double s = ms([&] { porServicio(a); });
            const Conteo b = nuevoConteo();
            if (fallo) break;
            const double t = ms([&] { bare(b); });
            if (i > 0) {
                mejorServicio = std::min(mejorServicio, s);
                mejorBare = std::min(mejorBare, t);
            }
        }
        // The cause has already been printed where the flag was set.
        if (fallo) return 1;

        // both sides wrote the same document lines
        {
            fb::Transaction tr(c.fbDatabase);
            fb::Statement q(c.fbDatabase, &tr);
            // A union without "all" drops equal rows, so two identical documents of 10,000 lines
            // give 10,000. If one article had different units on the two sides, both versions
            // would remain and the result would be 10,001.
            q.setSql(QStringLiteral("select count(*) from (select articulo_id, clave_articulo, unidades from "
                                    "doctos_invfis_det where docto_invfis_id = :a union select articulo_id, "
                                    "clave_articulo, unidades from doctos_invfis_det where docto_invfis_id = :b)"));
            q.setParam(QStringLiteral("a"), doctoServicio);
            q.setParam(QStringLiteral("b"), doctoBare);
            q.exec();
            q.next();
            const qint64 distintas = q.field(0).asInt64();
            q.close();
            tr.commit();
            if (distintas != kArticulos) {
                std::fprintf(stderr, "the two sides wrote different lines (%lld distinct)\n", distintas);
                return 1;
            }
        }
        std::printf("count send of %lld lines over %d articles: service %.1f ms, bare %.1f ms\n",
                    qint64(modelo.lineas.size()), kArticulos, mejorServicio, mejorBare);
        // A value of 1 means equal speed and larger values mean a slower service: 600 ms against
        // 500 ms prints 1.200. The two best times may come from different rounds.
        std::printf("BENCH count_send ratio=%.3f\n", mejorServicio / mejorBare);
    } catch (const fb::Error& e) {
        std::fprintf(stderr, "error %lld: %s\n", e.code(), e.text().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
