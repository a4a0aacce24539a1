// The purchase list and the purchase load against their own queries fetched in a plain loop, in
// one run: the list window's LlenarGrid over 20,000 documents the benchmark makes (every kind,
// five suppliers, two warehouses) against the same query with every column read and nothing kept;
// and the load of a stored 5,000-line purchase (the editor's load of a shown folio) against the
// load's statements, each row's columns read and nothing built. Prints "BENCH purchase_list
// ratio=<x>" and "BENCH purchase_open ratio=<x>" (median of several rounds each).
//
//   bench_cmp_ventanas <erp-folder> [server-host]
// <erp-folder> holds the ERP double's databases (erpdb create); its FERREALAMO.fdb is used and
// changed. Without a host the embedded engine is used.

#include "bench_comun.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "purchasing/cmp_documentos.h"
#include "purchasing/cmp_lista.h"
#include "purchasing/cmp_maestro.h"
#include "memtable/table.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {

constexpr int kDocumentos = 20000;
constexpr int kLineas = 5000;
// An odd count makes the median one of the measured times.
constexpr int kRondas = 7;

QString g_host;

// Every column of every row read, as the window's fill reads them; nothing kept.
qint64 recorre(fb::Statement& s) {
    s.exec();
    qint64 n = 0;
    while (s.next()) {
        for (int i = 0; i < s.columnCount(); ++i) {
            const fb::Field f = s.field(i);
            // Asking for the text forces each value to be converted, and the sum of the lengths
            // gives the loop a result that depends on what was read.
            if (!f.isNull()) n += f.asString().size();
        }
    }
    // Closes the cursor so that the same statement can be bound and run again in the next round.
    s.close();
    return n;
}

// Inserts all the documents in one transaction, so a failure part way leaves none of them.
void documentos(fb::Database& db) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, ALMACEN_ID, MONEDA_ID, "
        "ESTATUS, TIENE_CFD, FECHA_HORA_ULT_MODIF) VALUES (-1, :t, :f, :fe, :p, :a, 1, :e, :c, :u)"));
    // Dates count back from today, so the documents have the same ages whatever day the benchmark
    // runs.
    const QDate hoy = QDate::currentDate();
    const char* tipos = "COR";
    const char* estatus = "NPCRFD";
    for (int i = 0; i < kDocumentos; ++i) {
        // Each column cycles with its own period. Document 7 gets kind O, status P, a date 7 days
        // back, supplier 833, warehouse 161, no CFD and the time 15:07. As 6 is a multiple of 3, a
        // kind meets just two statuses: C gets N and R.
        const QChar t = QLatin1Char(tipos[i % 3]);
        q.setParam(QStringLiteral("t"), QString(t));
        q.setParam(QStringLiteral("f"), FolioCompleto(QStringLiteral("BL") + QString::number(i + 1), 9));
        const QDate fe = hoy.addDays(-(i % 700));
        q.setParam(QStringLiteral("fe"), fe);
        q.setParam(QStringLiteral("p"), qint64(831 + i % 5));
        q.setParam(QStringLiteral("a"), qint64(i % 2 ? 161 : 163));
        q.setParam(QStringLiteral("e"), QString(QLatin1Char(estatus[i % 6])));
        q.setParam(QStringLiteral("c"), i % 4 ? QStringLiteral("N") : QStringLiteral("S"));
        q.setParam(QStringLiteral("u"), QDateTime(fe, QTime(8 + i % 10, i % 60)));
        q.exec();
    }
    // The list reads through another connection, which cannot see these rows until they are
    // committed.
    tr.commit();
}

// Builds the purchase in memory only; main stores it.
DocumentoCompra compra(fb::Database& db) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    // COALESCE makes a null SEGUIMIENTO count as 'N'. Without it NOT IN would yield null and drop
    // the article.
    q.setSql(QStringLiteral("SELECT A.ARTICULO_ID, A.NOMBRE FROM ARTICULOS A WHERE A.ES_ALMACENABLE = 'S' "
                            "AND COALESCE(A.SEGUIMIENTO, 'N') NOT IN ('L', 'S') ORDER BY A.ARTICULO_ID"));
    q.exec();
    QList<std::pair<int, QString>> arts;
    while (q.next())
        arts.append({q.field(0).asInt(), q.field(1).asString()});
    tr.commit();
    // An empty list would also make the remainders below divide by zero.
    if (arts.isEmpty()) throw std::runtime_error("no articles");
    DocumentoCompra d;
    d.tipo = QLatin1Char('C');
    d.proveedorId = 831;
    d.plazoProv = 802;
    d.almacenId = 161;
    d.monedaId = 1;
    d.fecha = QDate::currentDate();
    d.folioProv = QStringLiteral("BO5000");
    d.estatus = QStringLiteral("N");
    for (int i = 0; i < kLineas; ++i) {
        LineaCompra l;
        // Articles repeat in turn when there are fewer of them than lines.
        l.articuloId = arts[i % arts.size()].first;
        l.clave = QStringLiteral("K%1").arg(i);
        l.articulo = arts[i % arts.size()].second;
        l.cantidad = fb::Decimal{100000 + (i % 9) * 50000, 5};
        l.unidad = QStringLiteral("Pieza");
        l.precio = Currency::fromRaw(100000 + qint64(i) * 37);
        l.porcImpuesto = fb::Decimal{16000000, 6};
        l.monedaId = 1;
        d.AgregaLinea(l);
    }
    return d;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // offscreen lets the list window exist without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_cmp_ventanas <erp-folder> [server-host]\n");
        return 2;
    }
    const QDir erp(QString::fromLocal8Bit(argv[1]));
    g_host = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    try {
        const QString empresa = erp.absoluteFilePath(QStringLiteral("FERREALAMO.fdb"));
        Conexiones c;
        bench::conectaArchivo(c, c.fbDatabase, empresa, g_host);
        bench::conectaArchivo(c, c.fbConfig, erp.absoluteFilePath(QStringLiteral("System/Config.fdb")), g_host);
        bench::conectaArchivo(c, c.fbMetadatos, erp.absoluteFilePath(QStringLiteral("System/Metadatos.fdb")),
                              g_host);
        {
            // The program's own tables must exist before the registry, the window and the store
            // below use them.
            ActualizaDB a(c);
            if (!a.Ejecuta().versionEscrita) throw std::runtime_error("the program's schema could not be made");
        }
        AlmacenRegistro reg(c);
        ajustes::Guarda(reg, ajustes::serie, QStringLiteral("FC"));
        // A second connection to the company database, used to prepare the data apart from the
        // session's connections.
        fb::Database db;
        db.setParams(bench::parametrosArchivo(empresa, g_host));
        db.connect();
        {
            fb::Transaction tr(db);
            fb::Statement u(db, &tr);
            u.setSql(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE IN ('INTEG_IN_CM', 'INTEG_CP_CM')"));
            u.exec();
            tr.commit();
        }
        documentos(db);

        // ---- the list ----
        Tfcmp_maestro lista(c, reg);
        lista.Acceso = 0x1 | 0x2 | 0x40 | 0x800;
        lista.Closing = false;
        FiltroCompras f;
        // The kinds come from the window's own access bits, so the plain query asks for those the
        // window may consult.
        f.consultables = TiposConsultables(lista.Acceso);
        fb::Statement plano(c.fbDatabase, &c.fbViewTrans);
        plano.setAutoStart(true);
        plano.setTrimChar(true);
        plano.setSql(SqlListaCompras(f));
        std::vector<double> tLista, tPlano;
        int filas = 0;
        for (int i = 0; i < kRondas; ++i) {
            // Both sides are timed in turn within each round, so a slow spell of the machine or a
            // warming cache touches both and not just one.
            tLista.push_back(bench::ms([&] { lista.LlenarGrid(); }));
            filas = lista.mCompras->rowCount();
            tPlano.push_back(bench::ms([&] {
                // Binding the filter counts in the plain side's time.
                EnlazaListaCompras(plano, f);
                recorre(plano);
            }));
        }
        // More rows are accepted, because the database may hold documents from before; fewer mean
        // the filter or the fill lost some.
        if (filas < kDocumentos) throw std::runtime_error("the list missed documents");
        const double ml = bench::mediana(tLista), mp = bench::mediana(tPlano);
        std::printf("purchase list of %d documents: LlenarGrid %.1f ms, plain fetch %.1f ms\n", filas, ml, mp);

        // ---- the load ----
        CmpDocumentos store(c, reg);
        DocumentoCompra d = compra(db);
        const ResultadoCompra r = store.GuardarCompra(d);
        if (!r.ok) throw std::runtime_error(r.texto.toStdString());
        // Ends the save before the timed loads begin.
        c.TCommit();
        // compra leaves the folio and id unset; GuardarCompra fills both in d, and the rounds
        // below look the purchase up by them.
        const QString folio = d.folio;
        const int id = d.id;
        // The order matters: the first statement takes kind and folio and the others take only
        // :id, which is why the loop over them starts at 1.
        const QStringList sqls = {
            QStringLiteral("SELECT FIRST 1 DOCTO_CM_ID FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f "
                           "ORDER BY DOCTO_CM_ID"),
            QStringLiteral("SELECT TIPO_DOCTO, FOLIO, FECHA, CLAVE_PROV, PROVEEDOR_ID, FOLIO_PROV, ALMACEN_ID, "
                           "MONEDA_ID, TIPO_DSCTO, DSCTO_PCTJE, DSCTO_IMPORTE, ESTATUS, DESCRIPCION, COND_PAGO_ID "
                           "FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
            QStringLiteral(
                "SELECT D.DOCTO_CM_DET_ID, D.ARTICULO_ID, D.CLAVE_ARTICULO, A.NOMBRE, D.UNIDADES, D.UMED, "
                "D.PRECIO_UNITARIO, D.PCTJE_DSCTO, D.UNIDADES_REC_DEV, D.CONTENIDO_UMED, D.POSICION, D.NOTAS, "
                "A.SEGUIMIENTO, A.ES_ALMACENABLE, A.ES_JUEGO, "
                "(SELECT MAX(I.PCTJE_IMPUESTO) FROM IMPUESTOS_ARTICULOS IA JOIN IMPUESTOS I "
                "ON I.IMPUESTO_ID = IA.IMPUESTO_ID WHERE IA.ARTICULO_ID = D.ARTICULO_ID) "
                "FROM DOCTOS_CM_DET D LEFT JOIN ARTICULOS A ON A.ARTICULO_ID = D.ARTICULO_ID "
                "WHERE D.DOCTO_CM_ID = :id ORDER BY D.POSICION, D.DOCTO_CM_DET_ID"),
            QStringLiteral(
                "SELECT G.DOCTO_CM_DET_ID, G.ART_DISCRETO_ID, G.UNIDADES, AD.CLAVE, AD.TIPO "
                "FROM DESGLOSE_EN_DISCRETOS_CM G JOIN DOCTOS_CM_DET D ON D.DOCTO_CM_DET_ID = G.DOCTO_CM_DET_ID "
                "JOIN ARTICULOS_DISCRETOS AD ON AD.ART_DISCRETO_ID = G.ART_DISCRETO_ID "
                "WHERE D.DOCTO_CM_ID = :id ORDER BY AD.CLAVE, G.DESGLOSE_DISCRETO_CM_ID"),
            QStringLiteral(
                "SELECT FIRST 1 1 FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id"),
        };
        // The statements are made once, outside the timing, and reused in every round.
        std::vector<std::unique_ptr<fb::Statement>> ss;
        for (const QString& s : sqls) {
            auto st = std::make_unique<fb::Statement>(c.fbDatabase, &c.fbViewTrans);
            st->setAutoStart(true);
            st->setTrimChar(true);
            st->setSql(s);
            ss.push_back(std::move(st));
        }
        std::vector<double> tCarga, tSentencias;
        int lineas = 0;
        for (int i = 0; i < kRondas; ++i) {
            tCarga.push_back(bench::ms([&] {
                // The document is built and destroyed inside the timed call, so the load's time
                // includes freeing its 5,000 lines.
                const std::optional<DocumentoCompra> x = store.Carga(QLatin1Char('C'), folio);
                if (!x) throw std::runtime_error("document not loaded");
                lineas = int(x->lineas.size());
            }));
            tSentencias.push_back(bench::ms([&] {
                // The id this finds is not used, as the save already gave it; the statement runs
                // for its cost.
                ss[0]->setParam(QStringLiteral("t"), QStringLiteral("C"));
                ss[0]->setParam(QStringLiteral("f"), FolioCompleto(folio, 9));
                recorre(*ss[0]);
                for (size_t k = 1; k < ss.size(); ++k) {
                    ss[k]->setParam(QStringLiteral("id"), qint64(id));
                    recorre(*ss[k]);
                }
            }));
        }
        // An exact match is possible here, because the document loaded is the one just stored.
        if (lineas != kLineas) throw std::runtime_error("the load missed lines");
        const double mc = bench::mediana(tCarga), ms = bench::mediana(tSentencias);
        std::printf("stored %d-line purchase: load %.1f ms, its statements %.1f ms\n", lineas, mc, ms);
        // Both ratios come after all the checks, so a failure in either part prints no BENCH line.
        // A load of 30 ms against 20 ms of statements prints 1.500.
        std::printf("BENCH purchase_list ratio=%.3f\n", ml / mp);
        std::printf("BENCH purchase_open ratio=%.3f\n", mc / ms);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cmp_ventanas: %s\n", e.what());
        return 1;
    }
    return 0;
}
