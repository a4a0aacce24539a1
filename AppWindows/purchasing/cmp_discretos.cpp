/*
 * Finds or creates the stored rows behind batches and serial numbers, and carries captured rows
 * between a dialog and its purchase line. CapturaDeLinea decides what a line asks for,
 * RenglonesDeLinea turns its stored rows into dialog rows, and AplicaLotes or AplicaSeries replace
 * them with the captured ones and work the line out again. The look-ups share the connection's
 * view transaction and let a database failure reach the caller. A creation reports its failure in
 * the Discreto it returns.
 */
#include "purchasing/cmp_discretos.h"

#include "base/conexiones.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"

namespace cmp {

namespace {

// Looks the key up first and inserts only when nothing is found, so asking again for the same key
// gives the same id. A row that already exists keeps its stored date and kind: tipo and fecha
// count only for a new one.
Discreto agrega(Conexiones& c, int articuloId, const QString& clave, QChar tipo, const QDate& fecha = QDate()) {
    Discreto r;
    try {
        // a transaction of its own: the editor's stays as it is, with its lock
        fb::Transaction tr(c.fbDatabase);
        tr.start();
        fb::Statement q(c.fbDatabase, &tr);
        // When a key is stored more than once for the article, the lowest id wins, so repeated
        // calls agree.
        q.setSql(QStringLiteral("SELECT FIRST 1 ART_DISCRETO_ID FROM ARTICULOS_DISCRETOS WHERE CLAVE = :c "
                                "AND ARTICULO_ID = :a ORDER BY ART_DISCRETO_ID"));
        q.setParam(QStringLiteral("c"), clave);
        q.setParam(QStringLiteral("a"), qint64(articuloId));
        q.exec();
        if (q.next()) {
            r.id = q.field(0).asInt();
            q.close();
            tr.commit();
            return r;
        }
        // One statement serves all three queries, so its cursor is closed before it gets the next
        // SQL text.
        q.close();
        // RDB$DATABASE has exactly one row, so the generator advances once. Generators stand
        // outside transactions: a failed insert leaves a gap in the ids, not an id that is handed
        // out again.
        q.setSql(QStringLiteral("SELECT GEN_ID(ID_CATALOGOS, 1) FROM RDB$DATABASE"));
        q.exec();
        q.next();
        const int id = q.field(0).asInt();
        q.close();
        // Only a batch writes FECHA. The CAST gives the parameter a type, and a null one falls
        // through COALESCE to the server's current date.
        q.setSql(tipo == u'L' ? QStringLiteral("INSERT INTO ARTICULOS_DISCRETOS (ART_DISCRETO_ID, CLAVE, ARTICULO_ID, "
                                               "TIPO, FECHA) VALUES (:id, :c, :a, 'L', COALESCE(CAST(:f AS DATE), CURRENT_DATE))")
                              : QStringLiteral("INSERT INTO ARTICULOS_DISCRETOS (ART_DISCRETO_ID, CLAVE, ARTICULO_ID, "
                                               "TIPO) VALUES (:id, :c, :a, 'S')"));
        q.setParam(QStringLiteral("id"), qint64(id));
        q.setParam(QStringLiteral("c"), clave);
        q.setParam(QStringLiteral("a"), qint64(articuloId));
        if (tipo == u'L')
            q.setParam(QStringLiteral("f"), fecha.isValid() ? fb::ParamValue(fecha) : fb::ParamValue(std::monostate{}));
        q.exec();
        tr.commit();
        // Set after the commit, so the caller gets no id for a row that was undone.
        r.id = id;
    } catch (const std::exception& e) {
        // the transaction rolled back as it went out of scope
        r.id = 0;
        r.error = QString::fromLocal8Bit(e.what());
    }
    return r;
}

} // namespace

Discreto AgregaLote(Conexiones& c, int articuloId, const QString& clave, const QDate& fecha) {
    return agrega(c, articuloId, clave, QLatin1Char('L'), fecha);
}

Discreto AgregaSerie(Conexiones& c, int articuloId, const QString& clave) {
    return agrega(c, articuloId, clave, QLatin1Char('S'));
}

std::optional<LoteExistente> BuscaLote(Conexiones& c, int articuloId, int almacenId, const QString& clave) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    // The join with EXISTENCIA > 0 leaves out a batch that is stored but used up, or held only in
    // another warehouse.
    q.setSql(QStringLiteral("SELECT FIRST 1 D.ART_DISCRETO_ID, D.FECHA FROM ARTICULOS_DISCRETOS D JOIN EXIS_DISCRETOS E "
                            "ON E.ART_DISCRETO_ID = D.ART_DISCRETO_ID WHERE D.ARTICULO_ID = :a AND D.CLAVE = :c "
                            "AND D.TIPO = 'L' AND E.ALMACEN_ID = :alm AND E.EXISTENCIA > 0 ORDER BY D.ART_DISCRETO_ID"));
    q.setParam(QStringLiteral("a"), qint64(articuloId));
    q.setParam(QStringLiteral("c"), clave);
    q.setParam(QStringLiteral("alm"), qint64(almacenId));
    q.exec();
    if (!q.next()) return std::nullopt;
    // A batch stored without a date comes back with an invalid QDate, so test the date apart from
    // the optional.
    return LoteExistente{q.field(0).asInt(), q.field(1).isNull() ? QDate() : q.field(1).asDate()};
}

// Unlike ExisteSerie, it needs stock in the warehouse: a serial number that is stored but has
// EXISTENCIA 0 gives 0 here and its id there.
int SerieEnExistencia(Conexiones& c, int articuloId, int almacenId, const QString& clave) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setSql(QStringLiteral("SELECT FIRST 1 D.ART_DISCRETO_ID FROM ARTICULOS_DISCRETOS D JOIN EXIS_DISCRETOS E "
                            "ON E.ART_DISCRETO_ID = D.ART_DISCRETO_ID WHERE D.ARTICULO_ID = :a AND D.CLAVE = :c "
                            "AND D.TIPO = 'S' AND E.ALMACEN_ID = :alm AND E.EXISTENCIA > 0 ORDER BY D.ART_DISCRETO_ID"));
    q.setParam(QStringLiteral("a"), qint64(articuloId));
    q.setParam(QStringLiteral("c"), clave);
    q.setParam(QStringLiteral("alm"), qint64(almacenId));
    q.exec();
    return q.next() ? q.field(0).asInt() : 0;
}

int ExisteSerie(Conexiones& c, int articuloId, const QString& clave) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setSql(QStringLiteral("SELECT FIRST 1 ART_DISCRETO_ID FROM ARTICULOS_DISCRETOS WHERE ARTICULO_ID = :a "
                            "AND CLAVE = :c AND TIPO = 'S' ORDER BY ART_DISCRETO_ID"));
    q.setParam(QStringLiteral("a"), qint64(articuloId));
    q.setParam(QStringLiteral("c"), clave);
    q.exec();
    return q.next() ? q.field(0).asInt() : 0;
}

QStringList SeriesDelArticulo(Conexiones& c, int articuloId) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setSql(QStringLiteral("SELECT CLAVE FROM ARTICULOS_DISCRETOS WHERE ARTICULO_ID = :a AND TIPO = 'S' ORDER BY CLAVE"));
    q.setParam(QStringLiteral("a"), qint64(articuloId));
    q.exec();
    QStringList r;
    while (q.next())
        r << q.field(0).asString();
    return r;
}

Captura CapturaDeLinea(QChar tipoDocumento, const LineaCompra& l, bool integracionInventarios) {
    // The first test settles orders and lines without an article name, whatever their tracking.
    // After it, a reception line with 'S' gives Series with integration on and Ninguna with it
    // off, while one with 'L' gives Lotes either way.
    if (tipoDocumento == u'O' || !l.esLinea()) return Captura::Ninguna;
    if (l.seguimiento == u'L') return Captura::Lotes;
    if (l.seguimiento == u'S' && integracionInventarios) return Captura::Series;
    return Captura::Ninguna;
}

// The numbers returned are indexes into d.lineas, not positions (partida), so they hold only until
// lines are added, removed or sorted.
QList<int> LineasPorCapturar(const DocumentoCompra& d, bool integracionInventarios) {
    QList<int> r;
    for (int i = 0; i < d.lineas.size(); ++i)
        if (CapturaDeLinea(d.tipo, d.lineas[i], integracionInventarios) != Captura::Ninguna) r << i;
    return r;
}

bool SerieEnOtraLinea(const DocumentoCompra& d, int partida, const QString& clave) {
    for (const LineaCompra& l : d.lineas) {
        // The line being captured is known by its position, so positions must be unique: a second
        // line with the same number would be skipped too.
        if (l.partida == partida) continue;
        for (const DiscretoCompra& x : l.discretos)
            if (x.tipo == u'S' && x.clave == clave) return true;
    }
    return false;
}

void AplicaLotes(LineaCompra& l, const QList<RenglonDiscreto>& renglones) {
    l.discretos.clear();
    qint64 total = 0;
    for (const RenglonDiscreto& r : renglones) {
        // A row whose key was never settled has id 0 and adds neither a batch nor units.
        if (r.id <= 0) continue;
        // Raw values can be added only at one scale, so each row is rescaled first. Rows of 2 and
        // 3.5 units make a line of 5.5, and no usable rows make it 0.
        const fb::Decimal u = r.unidades.rescaled(EscalaCantidad);
        l.discretos.append({r.id, u, r.clave, QLatin1Char('L'), r.fecha});
        total += u.value;
    }
    l.cantidad = fb::Decimal{total, EscalaCantidad};
    l.Calcula();
}

// Each serial number counts as one unit, whatever units its row carries. Three rows of which one
// has id 0 leave two serial numbers and a quantity of 2.
void AplicaSeries(LineaCompra& l, const QList<RenglonDiscreto>& renglones) {
    l.discretos.clear();
    for (const RenglonDiscreto& r : renglones)
        if (r.id > 0) l.discretos.append({r.id, fb::Decimal{1, 0}.rescaled(EscalaCantidad), r.clave, QLatin1Char('S')});
    l.cantidad = fb::Decimal{qint64(l.discretos.size()), 0}.rescaled(EscalaCantidad);
    l.Calcula();
}

QList<RenglonDiscreto> RenglonesDeLinea(const LineaCompra& l) {
    QList<RenglonDiscreto> r;
    int cons = 0;
    for (const DiscretoCompra& x : l.discretos) {
        RenglonDiscreto k;
        k.id = x.idNum;
        k.clave = x.clave;
        k.unidades = x.unidades;
        k.fecha = x.fecha;
        // Numbered from 1 in the line's own order, as the stored rows keep no order of capture.
        k.cons = ++cons;
        r << k;
    }
    return r;
}

} // namespace cmp
