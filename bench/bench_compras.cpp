// Saving a purchase through the purchase store against the store's own statements for the same
// document, in the same order, as bare prepared statements, in one run: a new 2,000-line purchase
// (invoice check, series locked and advanced, exchange rate, branch, header, lines, due dates,
// last purchase prices, the ERP's totals, applied) and its re-save with every line changed (the
// header locked and deleted, what it carries read back, lines rewritten under their ids). Prints
// "BENCH purchase_save ratio=<x>" and "BENCH purchase_resave ratio=<x>" (store time / bare time,
// best of several rounds each), then "BENCH reception_save ratio=<x>": a reception elaborated from
// a stored 2,000-line order and saved with its links. The load before a re-save is outside the timing; the call log
// of the ERP double is off.
//
//   bench_compras <erp-folder> [server-host]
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
#include "purchasing/cmp_ligas.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kLineas = 2000;
// The best round is kept and not an average, because interruptions can only make a round longer.
constexpr int kRondas = 5;
constexpr int kAlmacen = 161;
// These three ids are used as they are, so the ERP double's company must hold them.
constexpr int kProveedor = 831;
constexpr int kCondicion = 803;

QString g_host;
// Counts up for every document on both sides, from B50001, so no two in one run share a supplier
// invoice number and the invoice check does not meet an earlier one.
int g_factura = 50000;

fb::ConnectParams params(const QString& file) { return bench::parametrosArchivo(file, g_host); }

void conecta(Conexiones& c, fb::Database& db, const QString& file) { bench::conectaArchivo(c, db, file, g_host); }

struct Articulo {
    int id;
    QString clave;
    QString nombre;
};

// Reads up to kLineas articles with their keys. The join drops those without a key in role 401, so
// the list can come back shorter; main stops in that case.
QList<Articulo> articulos(fb::Database& db) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    q.setSql(QStringLiteral(
                 "SELECT FIRST %1 A.ARTICULO_ID, K.CLAVE_ARTICULO, A.NOMBRE FROM ARTICULOS A "
                 "JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 "
                 "ORDER BY A.ARTICULO_ID")
                 .arg(kLineas));
    q.exec();
    QList<Articulo> r;
    while (q.next())
        r << Articulo{q.field(0).asInt(), q.field(1).asString(), q.field(2).asString()};
    tr.commit();
    return r;
}

Currency precio(int i, int vuelta) {
    return Currency::fromRaw(100000 + qint64(i) * 137 + vuelta * 10000);
}
fb::Decimal cantidad(int i) {
    return fb::Decimal{100000 + (i % 7) * 50000, 5};
}

// Builds a purchase in memory with one line per article. Both sides call it inside their timing
// for a new purchase, so its cost weighs on both.
DocumentoCompra documento(const QList<Articulo>& arts) {
    DocumentoCompra d;
    d.tipo = QLatin1Char('C');
    d.proveedorId = kProveedor;
    d.claveProv = QStringLiteral("PRV001");
    d.plazoProv = kCondicion;
    d.almacenId = kAlmacen;
    d.monedaId = 1;
    d.fecha = QDate::currentDate();
    d.folioProv = QStringLiteral("B%1").arg(++g_factura);
    d.descripcion = QStringLiteral("Compra de prueba de rendimiento");
    d.estatus = QStringLiteral("N");
    for (int i = 0; i < arts.size(); ++i) {
        LineaCompra l;
        l.articuloId = arts[i].id;
        l.clave = arts[i].clave;
        l.articulo = arts[i].nombre;
        l.cantidad = cantidad(i);
        l.unidad = QStringLiteral("Pieza");
        l.precio = precio(i, 0);
        // A third of the lines carry no discount; the others alternate between two rates.
        l.descuento = fb::Decimal{qint64(i % 3) * 1000000, 6};
        l.porcImpuesto = fb::Decimal{16000000, 6};
        l.monedaId = 1;
        d.AgregaLinea(l);
    }
    return d;
}

// The store's statements for the document, in its order, prepared once and bound by hand.
class Directo {
public:
    // Only ties the transaction to the database; nuevo, recepcion and reguarda each start and
    // commit it.
    explicit Directo(fb::Database& db) : m_db(db), m_tr(db) {}

    // Returns the statement for this SQL text, made at first use and then kept. The same text
    // gives the same statement, so a caller must be done with its rows before asking for it again.
    // The reference stays good when the table grows, because the table holds pointers.
    fb::Statement& q(const QString& sql) {
        auto it = m_s.find(sql);
        if (it == m_s.end()) {
            auto s = std::make_shared<fb::Statement>(m_db, &m_tr);
            s->setSql(sql);
            it = m_s.insert(sql, s);
        }
        // Ends whatever cursor the last use left open, so callers that read a single row need not
        // close it.
        it.value()->close();
        return *it.value();
    }
    fb::Transaction& tr() { return m_tr; }

    // The store's line statement: a new line (det -1) or a stored one rewritten in place.
    fb::Statement& sentenciaLinea() {
        // No stored row has id -1, so that value inserts. RETURNING gives back the id the row ends
        // up with, which the caller needs for prices and links.
        return q(QStringLiteral(
            "UPDATE OR INSERT INTO DOCTOS_CM_DET (DOCTO_CM_DET_ID, DOCTO_CM_ID, CLAVE_ARTICULO, ARTICULO_ID, "
            "UNIDADES, "
            "UNIDADES_REC_DEV, UNIDADES_A_REC, UMED, CONTENIDO_UMED, PRECIO_UNITARIO, PCTJE_DSCTO, "
            "PCTJE_DSCTO_PRO, "
            "PCTJE_DSCTO_VOL, PCTJE_DSCTO_PROMO, PRECIO_TOTAL_NETO, PCTJE_ARANCEL, POSICION, NOTAS) VALUES "
            "(:det, :id, "
            ":clave, :art, :unid, :rec, 0, :umed, :cont, :precio, :dscto, 0, 0, 0, :neto, 0, :pos, NULL) "
            "MATCHING (DOCTO_CM_DET_ID) RETURNING DOCTO_CM_DET_ID"));
    }
    // One line through that statement (its document already bound); the line's id.
    static int escribeLinea(fb::Statement& l, const LineaCompra& x, qint64 det) {
        // Binds everything except :id, which the caller sets once before its loop and which keeps
        // its value between executions.
        l.setParam(QStringLiteral("det"), det);
        l.setParam(QStringLiteral("clave"), x.clave);
        l.setParam(QStringLiteral("art"), qint64(x.articuloId));
        l.setParam(QStringLiteral("unid"), x.cantidad);
        l.setParam(QStringLiteral("rec"), x.recibido);
        l.setParam(QStringLiteral("umed"), x.unidad);
        l.setParam(QStringLiteral("cont"), x.contenido);
        l.setParam(QStringLiteral("precio"), x.precio);
        l.setParam(QStringLiteral("dscto"), x.descuento);
        l.setParam(QStringLiteral("neto"), x.neto);
        l.setParam(QStringLiteral("pos"), qint64(x.partida));
        l.exec();
        l.next();
        const int id = l.field(0).asInt();
        // The returned row has been read, so the cursor is closed and the statement is ready for
        // the next line.
        l.close();
        return id;
    }

    // Runs the invoice check and fetches its row without looking at it. A new purchase passes id 0
    // and a re-save passes its own id.
    void factura(const DocumentoCompra& d, int id) {
        fb::Statement& s = q(QStringLiteral("SELECT * FROM KVO_REVISA_FACTURA_PROV(:f, :p, :id)"));
        s.setParam(QStringLiteral("f"), FolioCompleto(d.folioProv, 9));
        s.setParam(QStringLiteral("p"), qint64(kProveedor));
        s.setParam(QStringLiteral("id"), qint64(id));
        s.exec();
        s.next();
    }
    // Asks for currency 1 on today's date, the same pair documento puts in the purchase.
    fb::Decimal tipoCambio() {
        fb::Statement& s = q(QStringLiteral("EXECUTE PROCEDURE GET_TIPO_CAMBIO :m, :f"));
        s.setParam(QStringLiteral("m"), qint64(1));
        s.setParam(QStringLiteral("f"), QDate::currentDate());
        s.exec();
        s.next();
        return s.field(0).asDecimal();
    }
    void encabezado(const DocumentoCompra& d, int id, const QString& folio, const cmp::Totales& t,
                    bool reguardado, const QString& tipo = QStringLiteral("C"),
                    const QString& estatus = QStringLiteral("N")) {
        // Columns that are equal for every document here are written as literals, so only what
        // varies is bound. The header goes in with APLICADO 'N'; cierre turns it to 'S' at the
        // end.
        fb::Statement& h = q(QStringLiteral(
            "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, SUBTIPO_DOCTO, FOLIO, FECHA, CLAVE_PROV, "
            "PROVEEDOR_ID, "
            "FOLIO_PROV, ALMACEN_ID, MONEDA_ID, TIPO_CAMBIO, TIPO_DSCTO, DSCTO_PCTJE, DSCTO_IMPORTE, "
            "ESTATUS, APLICADO, "
            "DESCRIPCION, IMPORTE_NETO, FLETES, OTROS_CARGOS, TOTAL_IMPUESTOS, TOTAL_RETENCIONES, "
            "GASTOS_ADUANALES, "
            "OTROS_GASTOS, FORMA_EMITIDA, CONTABILIZADO, ACREDITAR_CXP, SISTEMA_ORIGEN, COND_PAGO_ID, "
            "PCTJE_DSCTO_PPAG, "
            "CARGAR_SUN, ENVIADO, TIENE_CFD, USUARIO_CREADOR, USUARIO_ULT_MODIF, FECHA_HORA_CREACION, "
            "FECHA_HORA_ULT_MODIF, SUCURSAL_ID) VALUES (:id, :tipo, 'N', :folio, :fecha, 'PRV001', :prov, :fp, "
            ":alm, 1, "
            ":tc, 'P', :pctje, :imp, :estatus, 'N', :descr, :neto, 0, 0, 0, 0, 0, 0, 'N', 'N', 'S', 'CM', :cond, "
            "0, 'S', "
            "'N', 'N', CURRENT_USER, CURRENT_USER, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, :suc)"));
        (void)reguardado;
        h.setParam(QStringLiteral("id"), qint64(id));
        h.setParam(QStringLiteral("tipo"), tipo);
        h.setParam(QStringLiteral("estatus"), estatus);
        h.setParam(QStringLiteral("folio"), folio);
        h.setParam(QStringLiteral("fecha"), d.fecha);
        h.setParam(QStringLiteral("prov"), qint64(kProveedor));
        h.setParam(QStringLiteral("fp"), FolioCompleto(d.folioProv, 9));
        h.setParam(QStringLiteral("alm"), qint64(kAlmacen));
        // This runs another statement while the header is half bound. It does no harm, because its
        // SQL differs and so q returns a different object.
        h.setParam(QStringLiteral("tc"), tipoCambio());
        h.setParam(QStringLiteral("pctje"), t.DescPor);
        h.setParam(QStringLiteral("imp"), t.DescImp);
        h.setParam(QStringLiteral("descr"), d.descripcion);
        h.setParam(QStringLiteral("neto"), t.SubTotal);
        h.setParam(QStringLiteral("cond"), qint64(kCondicion));
        h.setParam(QStringLiteral("suc"), qint64(151));
        h.exec();
    }
    // Writes each line and keeps its id both in the returned list, for cierre, and in the
    // document. A re-save sends the id each line already had; a new document sends -1.
    QList<int> lineas(DocumentoCompra& d, int id, bool reguardado) {
        fb::Statement& l = sentenciaLinea();
        l.setParam(QStringLiteral("id"), qint64(id));
        QList<int> ids;
        for (LineaCompra& x : d.lineas) {
            ids << escribeLinea(l, x, reguardado ? x.idDet : -1);
            x.idDet = ids.last();
        }
        return ids;
    }
    // Turns the payment condition into due dates counted from today, which is also the document's
    // date: a term of 30 days gives today plus 30.
    void vencimientos(int id) {
        fb::Statement& p = q(QStringLiteral(
            "SELECT P.DIAS_PLAZO, P.PCTJE_VEN FROM CONDICIONES_PAGO_CP C JOIN PLAZOS_COND_PAG_CP P "
            "ON P.COND_PAGO_ID = C.COND_PAGO_ID WHERE C.COND_PAGO_ID = :c ORDER BY C.NOMBRE, P.DIAS_PLAZO, "
            "P.PLAZO_COND_PAG_ID"));
        p.setParam(QStringLiteral("c"), qint64(kCondicion));
        p.exec();
        // The terms are collected and their cursor closed before the first insert, so no read
        // stays open while rows are written.
        QList<std::pair<int, fb::Decimal>> plazos;
        while (p.next())
            plazos.append({p.field(0).asInt(), p.field(1).asDecimal()});
        p.close();
        fb::Statement& v =
            q(QStringLiteral("INSERT INTO VENCIMIENTOS_CARGOS_CM (VENCIMIENTO_CARGO_CM_ID, DOCTO_CM_ID, "
                             "FECHA_VENCIMIENTO, PCTJE_VEN) VALUES (-1, :id, :f, :p)"));
        for (const auto& [dias, pctje] : plazos) {
            v.setParam(QStringLiteral("id"), qint64(id));
            v.setParam(QStringLiteral("f"), QDate::currentDate().addDays(dias));
            v.setParam(QStringLiteral("p"), pctje);
            v.exec();
        }
    }
    // Last steps of a save, in this order: the last purchase price of each line, the totals, then
    // the applied mark. The lines must already be stored, since the first procedure gets only
    // their ids.
    void cierre(int id, const QList<int>& lineas) {
        fb::Statement& u = q(QStringLiteral("EXECUTE PROCEDURE AFECTA_PRECIO_ULTCOM :det"));
        for (int det : lineas) {
            u.setParam(QStringLiteral("det"), qint64(det));
            u.exec();
        }
        fb::Statement& t = q(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:id, 'N')"));
        t.setParam(QStringLiteral("id"), qint64(id));
        t.exec();
        // A selectable procedure runs as its rows are fetched, so the empty loop is what makes it
        // run to its end.
        while (t.next()) {
        }
        t.close();
        fb::Statement& a = q(QStringLiteral("UPDATE DOCTOS_CM SET APLICADO = 'S' WHERE DOCTO_CM_ID = :id"));
        a.setParam(QStringLiteral("id"), qint64(id));
        a.exec();
    }
    // The hold on a new document's kind and folio, as the store takes it.
    void apartaFolio(QChar tipo, const QString& folio) {
        // Matching on kind and folio updates a hold that is already there, so taking it twice
        // leaves one row.
        fb::Statement& a = q(QStringLiteral("UPDATE OR INSERT INTO KVO_FOLIOS_CM (TIPO_DOCTO, FOLIO) VALUES (:t, :f) "
                                            "MATCHING (TIPO_DOCTO, FOLIO)"));
        a.setParam(QStringLiteral("t"), QString(tipo));
        a.setParam(QStringLiteral("f"), folio);
        a.exec();
        fb::Statement& e =
            q(QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f"));
        e.setParam(QStringLiteral("t"), QString(tipo));
        e.setParam(QStringLiteral("f"), folio);
        e.exec();
        // The answer is not used, because siguienteFolio has just found the folio free; the query
        // runs for its cost.
        e.next();
        e.close();
    }
    // The stored document's version: its status, last change and each line's received units.
    void version(int id) {
        // Runs before the commit, in the same transaction, and so reads the rows as this save has
        // just left them.
        fb::Statement& h =
            q(QStringLiteral("SELECT ESTATUS, FECHA_HORA_ULT_MODIF FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"));
        h.setParam(QStringLiteral("id"), qint64(id));
        h.exec();
        h.next();
        h.close();
        recibidos(id);
    }
    // Each stored line's received units.
    void recibidos(int id) {
        fb::Statement& l = q(
            QStringLiteral("SELECT DOCTO_CM_DET_ID, UNIDADES_REC_DEV FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"));
        l.setParam(QStringLiteral("id"), qint64(id));
        l.exec();
        // Fetches every row although nothing is kept, so the transfer of 2,000 lines counts in the
        // time.
        while (l.next()) {
        }
        l.close();
    }
    // Returns the new document's id.
    int nuevo(DocumentoCompra d) {
        // The document comes by value because lineas writes the new ids into it. The order is
        // fixed by what each step needs: the folio before the header, the header's id before lines
        // and due dates, and the line ids before cierre.
        m_tr.start();
        const cmp::Totales t = d.Totales();
        factura(d, 0);
        const QString folio = siguienteFolio(QLatin1Char('C'), QStringLiteral("FC"));
        apartaFolio(QLatin1Char('C'), folio);
        // Drawing the id first lets the header, the lines and the due dates all carry it without
        // reading the header back.
        fb::Statement& g = q(QStringLiteral("SELECT NEXT VALUE FOR ID_DOCTOS FROM RDB$DATABASE"));
        g.exec();
        g.next();
        const int id = g.field(0).asInt();
        g.close();
        encabezado(d, id, folio, t, false);
        const QList<int> ids = lineas(d, id, false);
        vencimientos(id);
        cierre(id, ids);
        version(id);
        // The commit is part of the timed work, as the store's side also commits inside its
        // timing.
        m_tr.commit();
        return id;
    }
    // The series' next free folio, its counter moved past it, as the store takes it.
    QString siguienteFolio(QChar tipo, const QString& serie) {
        // Kind and serie go into the SQL text and not into parameters, so q keeps one statement
        // for each series.
        const QString donde = QStringLiteral("WHERE TIPO_DOCTO = '%1' AND SERIE = '%2'").arg(tipo).arg(serie);
        // WITH LOCK holds the counter's row until the commit, so two saves at once cannot draw the
        // same number.
        fb::Statement& f =
            q(QStringLiteral("SELECT CONSECUTIVO FROM FOLIOS_COMPRAS ") + donde + QStringLiteral(" WITH LOCK"));
        f.exec();
        // Without a counter row the search starts at 1.
        qint64 n = f.next() ? f.field(0).asInt64() : 1;
        f.close();
        fb::Statement& e =
            q(QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f"));
        QString folio;
        // Steps over numbers already used. With the counter at 12 and FC12 stored, the first pass
        // finds it taken, the second finds FC13 free, and the counter is left at 14.
        for (;;) {
            folio = FolioCompleto(serie + QString::number(n), 9);
            e.setParam(QStringLiteral("t"), QString(tipo));
            e.setParam(QStringLiteral("f"), folio);
            e.exec();
            const bool hay = e.next();
            e.close();
            if (!hay) break;
            ++n;
        }
        fb::Statement& u = q(QStringLiteral("UPDATE FOLIOS_COMPRAS SET CONSECUTIVO = :n ") + donde);
        u.setParam(QStringLiteral("n"), n + 1);
        u.exec();
        return folio;
    }
    // A reception elaborated from the order `orden`: its link, and a line link for each line whose
    // source line (by its id) the order still has with that article, looked up as each line is
    // written, in the read transaction, as the store does.
    int recepcion(DocumentoCompra d, int orden, fb::Transaction& lectura) {
        m_tr.start();
        // Taken before the folio is drawn; encabezado writes these totals in the header.
        const cmp::Totales t = d.Totales();
        const QString folio = siguienteFolio(QLatin1Char('R'), QStringLiteral("RE"));
        apartaFolio(QLatin1Char('R'), folio);
        fb::Statement& g = q(QStringLiteral("SELECT NEXT VALUE FOR ID_DOCTOS FROM RDB$DATABASE"));
        g.exec();
        g.next();
        const int id = g.field(0).asInt();
        g.close();
        encabezado(d, id, folio, t, false, QStringLiteral("R"), QStringLiteral("P"));
        // The link between the two documents goes in before the lines, because each line link
        // carries the id returned here.
        fb::Statement& li = q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS (DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, "
                                             "DOCTO_CM_DEST_ID) VALUES (-1, :f, :d) RETURNING DOCTO_CM_LIGA_ID"));
        li.setParam(QStringLiteral("f"), qint64(orden));
        li.setParam(QStringLiteral("d"), qint64(id));
        li.exec();
        li.next();
        const int liga = li.field(0).asInt();
        li.close();
        // The caller owns this transaction and it stays open from one reception to the next, so
        // only the first one starts it.
        if (!lectura.active()) lectura.start();
        // Made anew for each reception and not through q, whose statements all belong to m_tr
        // while this one reads in lectura.
        fb::Statement en(m_db, &lectura);
        en.setSql(QStringLiteral("SELECT FIRST 1 DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE ARTICULO_ID = :a "
                                 "AND DOCTO_CM_DET_ID = :p AND DOCTO_CM_ID = :d"));
        // The line statement and the link statement are used in turn below; their texts differ, so
        // neither closes the other.
        fb::Statement& l = sentenciaLinea();
        fb::Statement& ld = q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS_DET (DOCTO_CM_LIGA_DET_ID, DOCTO_CM_LIGA_ID, "
                                             "DOCTO_CM_DET_FTE_ID, DOCTO_CM_DET_DEST_ID) VALUES (-1, :l, :f, :d)"));
        l.setParam(QStringLiteral("id"), qint64(id));
        QList<int> ids;
        for (LineaCompra& x : d.lineas) {
            // The line goes in with -1 and not with x.idDet, which at this point still holds the
            // id of the order's line. Passing that id would overwrite the order's own line.
            const int lineaId = escribeLinea(l, x, -1);
            ids << lineaId;
            int fte = 0;
            if (x.idDet > 0) {
                en.setParam(QStringLiteral("a"), qint64(x.articuloId));
                en.setParam(QStringLiteral("p"), qint64(x.idDet));
                en.setParam(QStringLiteral("d"), qint64(orden));
                en.exec();
                // Stays 0 when the order no longer has that line with that article; the line is
                // then stored without a link.
                fte = en.next() ? en.field(0).asInt() : 0;
                en.close();
            }
            if (fte > 0) {
                ld.setParam(QStringLiteral("l"), qint64(liga));
                ld.setParam(QStringLiteral("f"), qint64(fte));
                ld.setParam(QStringLiteral("d"), qint64(lineaId));
                ld.exec();
            }
            // Replaced only now, after the lookup above has used the source id.
            x.idDet = lineaId;
        }
        cierre(id, ids);
        version(id);
        m_tr.commit();
        return id;
    }
    // Replaces a stored purchase under its own id: locks the header, reads what hangs from it,
    // deletes it all and writes it again. One transaction covers everything, so other connections
    // see either the old document or the new one.
    void reguarda(DocumentoCompra d) {
        m_tr.start();
        const cmp::Totales t = d.Totales();
        factura(d, d.id);
        // The lock keeps other transactions from changing or deleting the header between this read
        // and the commit.
        fb::Statement& h =
            q(QStringLiteral("SELECT USUARIO_CREADOR, FECHA_HORA_CREACION, ALMACEN_ID, SUCURSAL_ID, ESTATUS, "
                             "FECHA_HORA_ULT_MODIF FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id WITH LOCK"));
        h.setParam(QStringLiteral("id"), qint64(d.id));
        h.exec();
        h.next();
        h.close();
        // under the lock: the status and last change just read, and the lines' received units,
        // compared with the version loaded
        recibidos(d.id);
        // The rows are fetched and dropped. What is timed is the reading of what a re-save has to
        // carry over: links, received CFDs and whether due dates exist.
        for (const QString& sql :
             {QStringLiteral("SELECT DOCTO_CM_LIGA_ID FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id "
                             "OR DOCTO_CM_DEST_ID = :id"),
              QStringLiteral(
                  "SELECT CFD_RECIBIDO_ID, FECHA, XML FROM CFD_RECIBIDOS WHERE CLAVE_SISTEMA = 'CM' "
                  "AND DOCTO_ID = :id"),
              QStringLiteral("SELECT FIRST 1 1 FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id")}) {
            fb::Statement& s = q(sql);
            s.setParam(QStringLiteral("id"), qint64(d.id));
            s.exec();
            while (s.next()) {
            }
            s.close();
        }
        // The breakdown has to go before the lines, because its delete finds its rows through
        // DOCTOS_CM_DET and would match nothing once they were gone.
        for (const QString& sql :
             {QStringLiteral("DELETE FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
              QStringLiteral("DELETE FROM DESGLOSE_EN_DISCRETOS_CM WHERE DOCTO_CM_DET_ID IN "
                             "(SELECT DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id)"),
              QStringLiteral("DELETE FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"),
              QStringLiteral("DELETE FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"),
              QStringLiteral(
                  "DELETE FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id")}) {
            fb::Statement& s = q(sql);
            s.setParam(QStringLiteral("id"), qint64(d.id));
            s.exec();
        }
        // Keeps the document's folio, so neither the series counter nor the hold is touched here.
        encabezado(d, d.id, FolioCompleto(d.folio, 9), t, true);
        // The old lines were deleted above, so each one is inserted again under the id it had, and
        // whatever refers to a line by id still finds it.
        const QList<int> ids = lineas(d, d.id, true);
        vencimientos(d.id);
        cierre(d.id, ids);
        version(d.id);
        m_tr.commit();
    }

private:
    fb::Database& m_db;
    fb::Transaction m_tr;
    // Shared pointers because QHash copies its values, which unique pointers do not allow.
    // Declared last, the statements are destroyed before the transaction they use.
    QHash<QString, std::shared_ptr<fb::Statement>> m_s;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_compras <erp-folder> [server-host]\n");
        return 2;
    }
    const QDir erp(QString::fromLocal8Bit(argv[1]));
    g_host = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    try {
        const QString empresa = erp.absoluteFilePath(QStringLiteral("FERREALAMO.fdb"));
        Conexiones c;
        conecta(c, c.fbDatabase, empresa);
        conecta(c, c.fbConfig, erp.absoluteFilePath(QStringLiteral("System/Config.fdb")));
        conecta(c, c.fbMetadatos, erp.absoluteFilePath(QStringLiteral("System/Metadatos.fdb")));
        {
            ActualizaDB a(c);
            // Nothing below can run without the program's own tables, among them the folio
            // counters and holds.
            if (!a.Ejecuta().versionEscrita)
                throw std::runtime_error("the program's schema could not be made");
        }
        AlmacenRegistro reg(c);
        // The same series nuevo asks for, so both sides advance the same counter.
        ajustes::Guarda(reg, ajustes::serie, QStringLiteral("FC"));
        CmpDocumentos store(c, reg);

        // The bare side has a connection of its own, so its transaction and prepared statements
        // stay apart from the store's.
        fb::Database directoDb;
        directoDb.setParams(params(empresa));
        directoDb.connect();
        {
            // the double generates no inventory document from a purchase: a re-save needs the
            // integration modes off to pass its check
            fb::Transaction tr(directoDb);
            tr.start();
            fb::Statement u(directoDb, &tr);
            u.setSql(QStringLiteral(
                "UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE IN ('INTEG_IN_CM', 'INTEG_CP_CM')"));
            u.exec();
            tr.commit();
        }
        Directo directo(directoDb);
        fb::Transaction lecturaDirecta(directoDb); // the bare side's reads, as the store's read transaction
        const QList<Articulo> arts = articulos(directoDb);
        // With fewer articles the documents would be shorter than the line count printed with the
        // results.
        if (arts.size() < kLineas) throw std::runtime_error("not enough articles");

        auto guardaStore = [&] {
            DocumentoCompra d = documento(arts);
            const ResultadoCompra r = store.GuardarCompra(d);
            if (!r.ok) throw std::runtime_error(r.texto.toStdString());
            // Ends the store's transaction inside the timing. Left open, it would keep the series
            // counter locked and the bare side's next folio would collide with that lock.
            c.TCommit();
            return d.id;
        };
        // both documents of the re-save rounds, loaded outside the timing
        const int idStore = guardaStore();
        // The bare side re-saves a document it wrote itself, so neither side rewrites the other's.
        const int idDirecto = directo.nuevo(documento(arts));
        int vuelta = 0;
        // Loads a stored purchase and gives every line a new price. The turn grows with each call,
        // for either document, so the new prices differ from those stored: in the first round the
        // store's purchase gets turn 1 and the bare one turn 2.
        auto cambiado = [&](int id) {
            std::optional<DocumentoCompra> d = store.CargaId(id);
            // The store's read ends here, before the other connection locks and rewrites the
            // document.
            c.TCommit();
            if (!d) throw std::runtime_error("document not loaded");
            ++vuelta;
            for (int i = 0; i < d->lineas.size(); ++i)
                d->lineas[i].precio = precio(i, vuelta);
            // The prices were set straight on the lines, so the totals are worked out again; the
            // result itself is not needed.
            d->Totales();
            return *d;
        };

        // A start value above any real time, so the first round always replaces it.
        double save = 1e300, bareSave = 1e300, resave = 1e300, bareResave = 1e300;
        for (int i = 0; i < kRondas; ++i) {
            save = std::min(save, bench::ms([&] { guardaStore(); }));
            bareSave = std::min(bareSave, bench::ms([&] { directo.nuevo(documento(arts)); }));
            // Loaded afresh in every round, because the re-save before it changed the stored
            // version that the next one is compared with.
            DocumentoCompra a = cambiado(idStore);
            resave = std::min(resave, bench::ms([&] {
                                  const ResultadoCompra r = store.GuardarCompra(a);
                                  if (!r.ok) throw std::runtime_error(r.texto.toStdString());
                                  c.TCommit();
                              }));
            DocumentoCompra b = cambiado(idDirecto);
            // The document is passed by value, so this time includes a copy of its lines.
            bareResave = std::min(bareResave, bench::ms([&] { directo.reguarda(b); }));
        }
        std::printf("new %d-line purchase: store %.1f ms, bare statements %.1f ms\n", kLineas, save,
                    bareSave);
        std::printf("re-save with every line changed: store %.1f ms, bare statements %.1f ms\n", resave,
                    bareResave);
        std::printf("BENCH purchase_save ratio=%.3f\n", save / bareSave);
        std::printf("BENCH purchase_resave ratio=%.3f\n", resave / bareResave);

        // a reception elaborated from a stored 2,000-line order and saved, against the same
        // statements bare; the order's load is outside the timing
        ajustes::Guarda(reg, ajustes::serieR, QStringLiteral("RE"));
        // The order below takes its folio from this series, while its receptions take theirs from
        // RE, the series recepcion also uses.
        ajustes::Guarda(reg, ajustes::serieOC, QStringLiteral("OC"));
        // The order starts as an ordinary test purchase; only its kind and status change and the
        // supplier's invoice number is removed.
        DocumentoCompra o = documento(arts);
        o.tipo = QLatin1Char('O');
        o.estatus = QStringLiteral("P");
        o.folioProv.clear();
        if (const ResultadoCompra r = store.GuardarCompra(o); !r.ok) throw std::runtime_error(r.texto.toStdString());
        c.TCommit();
        // The same stored order serves all the rounds; each one adds two receptions to it, one
        // from each side.
        double rec = 1e300, bareRec = 1e300;
        for (int i = 0; i < kRondas; ++i) {
            // Two separate copies, because Elabora changes the document it is given and each side
            // needs an untouched order.
            std::optional<DocumentoCompra> a = store.CargaId(o.id);
            std::optional<DocumentoCompra> b = store.CargaId(o.id);
            c.TCommit();
            if (!a || !b) throw std::runtime_error("order not loaded");
            rec = std::min(rec, bench::ms([&] {
                               // Turns the loaded order into a reception in place. Both sides do
                               // it inside the timing, so the ratio compares the saves with equal
                               // preparation.
                               if (!cmp::Elabora(*a, QLatin1Char('R')).ok) throw std::runtime_error("not elaborated");
                               const ResultadoCompra r = store.GuardarCompra(*a);
                               if (!r.ok) throw std::runtime_error(r.texto.toStdString());
                               c.TCommit();
                           }));
            bareRec = std::min(bareRec, bench::ms([&] {
                                   if (!cmp::Elabora(*b, QLatin1Char('R')).ok) throw std::runtime_error("not elaborated");
                                   // Takes the order's id besides the document, because the links
                                   // need their source and the elaborated copy is stored under a
                                   // new id.
                                   directo.recepcion(*b, o.id, lecturaDirecta);
                               }));
        }
        std::printf("reception of a %d-line order: store %.1f ms, bare statements %.1f ms\n", kLineas, rec, bareRec);
        std::printf("BENCH reception_save ratio=%.3f\n", rec / bareRec);
        // The read transaction has been open since the first reception and is ended before its
        // connection closes.
        if (lecturaDirecta.active()) lecturaDirecta.commit();
        directoDb.disconnect();
        c.cerrar();
    } catch (const std::exception& e) {
        // Errors end with 1 and wrong usage with 2, so a script can tell them apart. The ratios
        // printed before the error stay in the output.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
