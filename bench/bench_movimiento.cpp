// Saving an inventory movement through the document store against the same rows written with
// bare prepared statements, in one run: a 2,000-line entry with manual cost (header, lines, the
// mark of applied, the folio counter advanced, one transaction). Prints
// "BENCH movement_save ratio=<x>" (store time / bare time, best of several rounds each).
//
//   bench_movimiento <erp-folder> [server-host]
// <erp-folder> holds the ERP double's databases (erpdb create); its MATERIALESALAMO.fdb is used
// and changed. Without a host the embedded engine is used.

#include "base/actualizacion.h"
#include "bench_comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/registro.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "inventory/inv_documentos.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kLineas = 2000;
constexpr int kRondas = 5;
// These ids must exist in the ERP database used. Both ways of saving take them from here, so they
// write to the same warehouse and advance the same folio row.
constexpr int kAlmacen = 161;
constexpr int kConcepto = 906; // "Entrada diversa"
constexpr int kSucursal = 151; // head office: its FOLIOS_CONCEPTOS series

// Set in main before the first connection is opened; params and conecta both read it, so the store
// and the bare statements reach the server the same way.
QString g_host;

fb::ConnectParams params(const QString& file) { return bench::parametrosArchivo(file, g_host); }

void conecta(Conexiones& c, fb::Database& db, const QString& file) { bench::conectaArchivo(c, db, file, g_host); }

struct Linea {
    int id;
    QString clave;
};

// Ordered by id, so that repeated runs on the same data pick the same articles. It can return
// fewer than kLineas, which main checks before timing anything.
QList<Linea> articulos(fb::Database& db) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    q.setSql(QStringLiteral(
                 "SELECT FIRST %1 A.ARTICULO_ID, K.CLAVE_ARTICULO FROM ARTICULOS A "
                 "JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 "
                 "WHERE A.ES_ALMACENABLE = 'S' ORDER BY A.ARTICULO_ID")
                 .arg(kLineas));
    q.exec();
    QList<Linea> r;
    while (q.next())
        r << Linea{q.field(0).asInt(), q.field(1).asString()};
    tr.commit();
    return r;
}

// Cost and quantity depend only on the line's index, so both ways of saving write equal amounts
// without sharing any state.
Currency costo(int i) {
    return Currency::fromRaw(100000 + qint64(i) * 137);
}
// Runs from 1 to 4 in steps of a half and starts again every seven lines: i = 1 gives 1.5, i = 6
// gives 4, i = 7 gives 1.
double cantidad(int i) {
    return 1 + (i % 7) * 0.5;
}

DocumentoInventario documento(const QList<Linea>& arts) {
    DocumentoInventario d;
    d.almacenId = kAlmacen;
    d.conceptoId = kConcepto;
    d.naturaleza = QLatin1Char('E');
    d.fecha = QDate::currentDate();
    d.descripcion = QStringLiteral("Entrada de prueba de rendimiento");
    d.sucursalId = kSucursal;
    for (int i = 0; i < arts.size(); ++i)
        d.lineas << LineaInventario{arts[i].id, arts[i].clave, cantidad(i), costo(i)};
    return d;
}

// The settings store, the document store and the document are built anew on each call, so their
// cost is part of the time measured. A refused save becomes an exception; otherwise its short time
// could be taken as the best round.
void guardaStore(Conexiones& c, const QList<Linea>& arts) {
    AlmacenRegistro reg(c);
    InvDocumentos store(c, reg);
    DocumentoInventario d = documento(arts);
    const ResultadoInventario r = store.GuardarInventario(d);
    if (!r.ok) throw std::runtime_error(r.texto.toStdString());
}

// The same rows: folio read with its lock, header, lines, applied, counter advanced.
void guardaDirecto(fb::Database& db, const QList<Linea>& arts) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement folio(db, &tr);
    // The lock holds the folio row until the transaction ends, so no other transaction can take
    // the same number between this read and the update that advances it.
    folio.setSql(QStringLiteral("SELECT SERIE, CONSECUTIVO FROM FOLIOS_CONCEPTOS WHERE CONCEPTO_ID = :c AND "
                                "SUCURSAL_ID = :s WITH LOCK"));
    folio.setParam(QStringLiteral("c"), qint64(kConcepto));
    folio.setParam(QStringLiteral("s"), qint64(kSucursal));
    folio.exec();
    if (!folio.next()) throw std::runtime_error("no folio");
    // Padded with zeros to nine digits: 57 becomes "000000057".
    const QString numero = QString::number(folio.field(1).asInt64()).rightJustified(9, QLatin1Char('0'));
    folio.close();

    fb::Statement h(db, &tr);
    // The header goes in as not applied and is marked only after its lines. RETURNING gives back
    // the id it was stored under, which the lines and that later update need.
    h.setSql(
        QStringLiteral("INSERT INTO DOCTOS_IN (DOCTO_IN_ID, ALMACEN_ID, CONCEPTO_IN_ID, FOLIO, "
                       "NATURALEZA_CONCEPTO, FECHA, CANCELADO, APLICADO, DESCRIPCION, FORMA_EMITIDA, "
                       "CONTABILIZADO, SISTEMA_ORIGEN, USUARIO_CREADOR, FECHA_HORA_CREACION, "
                       "USUARIO_ULT_MODIF, ALMACEN_DESTINO_ID, SUCURSAL_ID) VALUES (-1, :alm, :conc, :folio, "
                       "'E', :fecha, 'N', 'N', :descr, 'N', 'N', 'IN', CURRENT_USER, CURRENT_TIMESTAMP, "
                       "CURRENT_USER, NULL, :suc) RETURNING DOCTO_IN_ID"));
    h.setParam(QStringLiteral("alm"), qint64(kAlmacen));
    h.setParam(QStringLiteral("conc"), qint64(kConcepto));
    h.setParam(QStringLiteral("folio"), numero);
    h.setParam(QStringLiteral("fecha"), QDate::currentDate());
    h.setParam(QStringLiteral("descr"), QStringLiteral("Entrada de prueba de rendimiento"));
    h.setParam(QStringLiteral("suc"), qint64(kSucursal));
    h.exec();
    h.next();
    const qint64 id = h.field(0).asInt64();
    h.close();

    fb::Statement l(db, &tr);
    l.setSql(QStringLiteral(
        "INSERT INTO DOCTOS_IN_DET (DOCTO_IN_DET_ID, DOCTO_IN_ID, ALMACEN_ID, CONCEPTO_IN_ID, "
        "CLAVE_ARTICULO, "
        "ARTICULO_ID, TIPO_MOVTO, UNIDADES, COSTO_UNITARIO, COSTO_TOTAL, METODO_COSTEO, CANCELADO, APLICADO, "
        "COSTEO_PEND, PEDIMENTO_PEND, ROL, FECHA) VALUES (-1, :docto, :alm, :conc, :clave, :art, 'E', :unid, "
        ":costo, :total, 'U', 'N', 'S', 'N', 'N', 'N', CURRENT_TIMESTAMP)"));
    // The statement is set up once and these three values are given once for all lines; the loop
    // replaces only the five that differ from line to line.
    l.setParam(QStringLiteral("docto"), id);
    l.setParam(QStringLiteral("alm"), qint64(kAlmacen));
    l.setParam(QStringLiteral("conc"), qint64(kConcepto));
    for (int i = 0; i < arts.size(); ++i) {
        // Whole units of the fifth decimal: 1.5 becomes 150000 with scale 5. The quantities are
        // multiples of a half, which a double holds exactly, so the cast loses nothing.
        const fb::Decimal u{qint64(cantidad(i) * 100000), 5};
        l.setParam(QStringLiteral("clave"), arts[i].clave);
        l.setParam(QStringLiteral("art"), qint64(arts[i].id));
        l.setParam(QStringLiteral("unid"), u);
        l.setParam(QStringLiteral("costo"), costo(i));
        l.setParam(QStringLiteral("total"), Redondea(costo(i) * u));
        l.exec();
    }

    fb::Statement ap(db, &tr);
    ap.setSql(QStringLiteral("UPDATE DOCTOS_IN SET APLICADO = 'S' WHERE DOCTO_IN_ID = :id"));
    ap.setParam(QStringLiteral("id"), id);
    ap.exec();
    fb::Statement av(db, &tr);
    av.setSql(
        QStringLiteral("UPDATE FOLIOS_CONCEPTOS SET CONSECUTIVO = CONSECUTIVO + 1 WHERE CONCEPTO_ID = :c "
                       "AND SUCURSAL_ID = :s"));
    av.setParam(QStringLiteral("c"), qint64(kConcepto));
    av.setParam(QStringLiteral("s"), qint64(kSucursal));
    av.exec();
    // Header, lines, applied mark and folio are committed together, so a number is never used up
    // without its document.
    tr.commit();
}

} // namespace

// Exit codes: 2 for missing arguments, 1 for any error reported as an exception, 0 when the ratio
// was printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_movimiento <erp-folder> [server-host]\n");
        return 2;
    }
    const QDir erp(QString::fromLocal8Bit(argv[1]));
    g_host = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    try {
        Conexiones c;
        conecta(c, c.fbDatabase, erp.absoluteFilePath(QStringLiteral("MATERIALESALAMO.fdb")));
        conecta(c, c.fbConfig, erp.absoluteFilePath(QStringLiteral("System/Config.fdb")));
        conecta(c, c.fbMetadatos, erp.absoluteFilePath(QStringLiteral("System/Metadatos.fdb")));
        {
            // The program's own schema has to be in place before the store saves anything, so a
            // failure here ends the run.
            ActualizaDB a(c);
            if (!a.Ejecuta().versionEscrita)
                throw std::runtime_error("the program's schema could not be made");
        }
        {
            AlmacenRegistro reg(c);
            // Saved before the first document, since the entry brings its own unit costs.
            ajustes::Guarda(reg, ajustes::CostoManual, true);
        }
        // The bare statements use a connection of their own to the same file. Both sides need the
        // same folio row, so they must run one after the other, each finishing its transaction
        // first.
        fb::Database directo;
        directo.setParams(params(erp.absoluteFilePath(QStringLiteral("MATERIALESALAMO.fdb"))));
        directo.connect();
        const QList<Linea> arts = articulos(directo);
        if (arts.size() < kLineas) throw std::runtime_error("not enough articles");

        // warm both paths once, then alternate so that neither side pays for the other's garbage alone
        guardaStore(c, arts);
        guardaDirecto(directo, arts);
        double store = 1e300, bare = 1e300;
        // Nothing is deleted afterwards: with the warm-up, a run adds 12 documents and 24,000
        // lines to the database and moves the folio on by 12. Later runs on the same folder
        // therefore start with larger tables.
        for (int i = 0; i < kRondas; ++i) {
            store = std::min(store, bench::ms([&] { guardaStore(c, arts); }));
            bare = std::min(bare, bench::ms([&] { guardaDirecto(directo, arts); }));
        }
        std::printf("save %d-line entry: store %.1f ms, bare statements %.1f ms\n", kLineas, store, bare);
        std::printf("BENCH movement_save ratio=%.3f\n", store / bare);
        directo.disconnect();
        c.cerrar();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
