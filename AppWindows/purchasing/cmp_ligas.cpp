/*
 * Reads the links between purchase documents and turns a loaded document into the next one of the
 * chain. DocRelacion asks DOCTOS_CM_LIGAS from one side or the other, according to the kind of the
 * document. Elabora works in memory on the document it is given: it cuts the lines down to what is
 * pending through FiltraDatos, then resets the heading and keeps the old id as the source.
 */
#include "purchasing/cmp_ligas.h"

#include "base/avisos.h"
#include "base/conexiones.h"
#include "base/folios.h"
#include "fb/statement.h"

namespace cmp {

QString Relacion::documento() const {
    if (tipo == u'C') return QStringLiteral("Compra");
    if (tipo == u'O') return QStringLiteral("Orden de Compra");
    if (tipo == u'R') return QStringLiteral("Recepción");
    return QString();
}

namespace {

// The links with the document on one side, and the other side's kind, folio and date.
QList<Relacion> ligas(Conexiones& c, int id, bool comoFuente, bool conId = true) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    // The id is matched on one side of the link and the join brings the document on the other
    // side. Both queries give their columns in the same order, so one loop reads either.
    q.setSql(comoFuente ? QStringLiteral("SELECT L.DOCTO_CM_LIGA_ID, D.TIPO_DOCTO, D.FOLIO, D.FECHA, L.DOCTO_CM_FTE_ID, "
                                         "L.DOCTO_CM_DEST_ID FROM DOCTOS_CM_LIGAS L JOIN DOCTOS_CM D ON "
                                         "D.DOCTO_CM_ID = L.DOCTO_CM_DEST_ID WHERE L.DOCTO_CM_FTE_ID = :id "
                                         "ORDER BY L.DOCTO_CM_LIGA_ID")
                        : QStringLiteral("SELECT L.DOCTO_CM_LIGA_ID, D.TIPO_DOCTO, D.FOLIO, D.FECHA, L.DOCTO_CM_FTE_ID, "
                                         "L.DOCTO_CM_DEST_ID FROM DOCTOS_CM_LIGAS L JOIN DOCTOS_CM D ON "
                                         "D.DOCTO_CM_ID = L.DOCTO_CM_FTE_ID WHERE L.DOCTO_CM_DEST_ID = :id "
                                         "ORDER BY L.DOCTO_CM_LIGA_ID"));
    q.setParam(QStringLiteral("id"), qint64(id));
    q.exec();
    QList<Relacion> r;
    while (q.next()) {
        Relacion x;
        x.ligaId = conId ? q.field(0).asInt() : 0;
        const QString t = q.field(1).asString();
        x.tipo = t.isEmpty() ? QChar() : t.at(0);
        x.folio = FolioCorto(q.field(2).asString());
        x.fecha = q.field(3).asDate();
        x.fuenteId = q.field(4).asInt();
        x.destinoId = q.field(5).asInt();
        r.append(x);
    }
    return r;
}

} // namespace

QList<Relacion> DocRelacion(Conexiones& c, int id, QChar tipo) {
    // A purchase is looked up as the destination, other kinds as the source.
    const bool compra = tipo == u'C';
    QList<Relacion> r = ligas(c, id, !compra);
    // A purchase has already been asked from the destination side, so an empty answer is final; an
    // order or reception with no destinations is asked again from that side.
    if (r.isEmpty()) return compra ? r : ligas(c, id, false);
    // a reception with purchases made from it also lists what it was made from
    if (tipo == u'R') r += ligas(c, id, false, false);
    return r;
}

void FiltraDatos(DocumentoCompra& d) {
    QList<LineaCompra> pendientes;
    // Each line is a copy, so the changes below reach the document only through pendientes.
    for (LineaCompra l : d.lineas) {
        if (!l.esLinea() || l.cantidad <= l.recibido) continue;
        // Both quantities are brought to the same scale so that their raw values can be
        // subtracted: 10 ordered with 4 received leaves 6 pending. Lines received in full or in
        // excess were dropped above, so the rest is positive.
        const fb::Decimal resta{l.cantidad.rescaled(EscalaCantidad).value - l.recibido.rescaled(EscalaCantidad).value,
                                EscalaCantidad};
        l.cantidad = resta;
        l.recibido = fb::Decimal{0, EscalaCantidad};
        l.discretos.clear();
        // Runs after the new quantity is in place, so that the line is calculated on the pending
        // units.
        l.Calcula();
        pendientes.append(l);
    }
    d.lineas = pendientes;
}

ResultadoCompra Elabora(DocumentoCompra& fuente, QChar destino) {
    ResultadoCompra r;
    if (destino == u'R' && (fuente.tipo == u'C' || fuente.tipo == u'R')) {
        r.texto = fuente.tipo == u'C' ? QStringLiteral("Este documento ya es un compra")
                                      : QStringLiteral("Este documento ya es una recepción");
        r.titulo = QStringLiteral("Aviso");
        r.flags = mb::IconInformation;
        return r;
    }
    FiltraDatos(fuente);
    // The old kind is kept because tipo is overwritten before the test on receptions further down;
    // for the same reason idAnterior takes the id before it is set to 0.
    const QChar anterior = fuente.tipo;
    fuente.idAnterior = fuente.id;
    fuente.id = 0;
    fuente.nuevo = true;
    fuente.tipo = destino;
    fuente.folio.clear();
    fuente.fecha = QDate::currentDate();
    fuente.estatus = destino == u'C' ? QStringLiteral("N") : QStringLiteral("P");
    fuente.cfd = DocumentoCompra::Cfd::Conservar;
    fuente.cfdXml.clear();
    if (destino == u'C') {
        fuente.folioProv.clear();
        if (anterior == u'R') fuente.tieneLigas = false;
    }
    r.ok = true;
    return r;
}

} // namespace cmp
