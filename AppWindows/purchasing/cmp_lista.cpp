/*
 * Builds and runs the query behind the purchase list and turns each record into a row ready to
 * show. SqlListaCompras writes the conditions a filter needs and EnlazaListaCompras gives values
 * to the same conditions, so the two must change together. ListaCompras runs both and adds the
 * texts for status and kind. A filter that leaves no valid kind gives an empty list, not an
 * unfiltered one.
 */
#include "cmp_lista.h"

#include "base/accesos.h"
#include "base/conexiones.h"
#include "base/folios.h"
#include "fb/statement.h"

QString TiposConsultables(quint32 acceso) {
    QString r;
    // A word with none of these bits gives an empty text, which SqlListaCompras answers with no
    // rows.
    if (acceso & acceso::compras::ConsultaCompra) r += QLatin1Char('C');
    if (acceso & acceso::compras::ConsultarOrden) r += QLatin1Char('O');
    if (acceso & acceso::compras::ConsultaRecepcion) r += QLatin1Char('R');
    return r;
}

// The list window finds the letter again by comparing these texts, so each letter needs a text of
// its own.
QString TextoEstatusCompra(QChar letra) {
    switch (letra.unicode()) {
    case 'P': return QStringLiteral("Pendiente");
    case 'R': return QStringLiteral("Recibida");
    case 'C': return QStringLiteral("Cancelada");
    case 'F': return QStringLiteral("Facturada");
    case 'D': return QStringLiteral("Devuelta");
    case 'N': return QStringLiteral("Normal");
    default: return QString();
    }
}

QString TextoTipoCompra(QChar letra) {
    switch (letra.unicode()) {
    case 'C': return QStringLiteral("Compra");
    case 'O': return QStringLiteral("Orden de compra");
    case 'R': return QStringLiteral("Recepción");
    default: return QString();
    }
}

namespace {

bool tipoValido(QChar t) {
    return t == QLatin1Char('C') || t == QLatin1Char('O') || t == QLatin1Char('R');
}

} // namespace

QString SqlListaCompras(const FiltroCompras& f) {
    // The outer joins keep documents whose supplier or warehouse is not found; their names come
    // back null.
    QString sql = QStringLiteral(
        "SELECT D.DOCTO_CM_ID, D.FOLIO, D.FECHA, P.NOMBRE, A.NOMBRE, D.ESTATUS, D.TIPO_DOCTO, D.TIENE_CFD, "
        "D.FECHA_HORA_ULT_MODIF FROM DOCTOS_CM D "
        "LEFT JOIN PROVEEDORES P ON P.PROVEEDOR_ID = D.PROVEEDOR_ID "
        "LEFT JOIN ALMACENES A ON A.ALMACEN_ID = D.ALMACEN_ID WHERE ");
    // kinds are letters of the code, never typed text
    QStringList tipos;
    // A single kind is not compared with consultables, so the caller must have checked the access
    // to it; consultables counts only for 'T'.
    if (f.tipo != QLatin1Char('T')) {
        if (tipoValido(f.tipo)) tipos << QString(f.tipo);
    } else {
        for (QChar t : f.consultables)
            if (tipoValido(t)) tipos << QString(t);
    }
    if (tipos.isEmpty()) {
        // A condition that is always false keeps the statement valid, since the parts below begin
        // with AND or ORDER BY.
        sql += QStringLiteral("1 = 0");
    } else {
        QStringList c;
        for (const QString& t : tipos)
            c << QStringLiteral("D.TIPO_DOCTO = '%1'").arg(t);
        // The parentheses are needed because AND binds tighter than OR: without them, in "CO", the
        // period, status and warehouse would limit the orders but not the purchases.
        sql += QLatin1Char('(') + c.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    if (f.periodo.activo()) sql += QStringLiteral(" AND ") + f.periodo.condicion(QStringLiteral("D.FECHA"));
    if (f.estatus != QLatin1Char('T')) sql += QStringLiteral(" AND D.ESTATUS = :estatus");
    if (f.almacenId > 0) sql += QStringLiteral(" AND D.ALMACEN_ID = :almacen");
    sql += QStringLiteral(" ORDER BY D.FOLIO");
    return sql;
}

void EnlazaListaCompras(fb::Statement& s, const FiltroCompras& f) {
    f.periodo.enlaza(s);
    // Set under the same test that wrote :estatus into the query; the warehouse below follows the
    // same rule.
    if (f.estatus != QLatin1Char('T')) s.setParam(QStringLiteral("estatus"), QString(f.estatus));
    if (f.almacenId > 0) s.setParam(QStringLiteral("almacen"), qint64(f.almacenId));
}

QList<FilaCompra> ListaCompras(Conexiones& c, const FiltroCompras& f) {
    fb::Statement s(c.fbDatabase, &c.fbViewTrans);
    s.setAutoStart(true);
    s.setAutoCommit(false);
    s.setTrimChar(true);
    s.setSql(SqlListaCompras(f));
    EnlazaListaCompras(s, f);
    s.exec();
    QList<FilaCompra> r;
    while (s.next()) {
        FilaCompra m;
        m.id = s.field(0).asInt();
        m.folio = FolioCorto(s.field(1).asString());
        const QDate fecha = s.field(2).asDate();
        // A document dated 05/01 and last changed on 09/01 at 14:30 shows 05/01 14:30; one with no
        // recorded change shows midnight.
        const QTime hora = s.field(8).isNull() ? QTime(0, 0) : s.field(8).asDateTime().time();
        m.fecha = QDateTime(fecha, hora);
        m.proveedor = s.field(3).isNull() ? QString() : s.field(3).asString();
        m.almacen = s.field(4).isNull() ? QString() : s.field(4).asString();
        const QString e = s.field(5).asString();
        // An empty status gives a null letter, which TextoEstatusCompra turns into an empty text.
        m.letraEstatus = e.isEmpty() ? QChar() : e.at(0);
        m.estatus = TextoEstatusCompra(m.letraEstatus);
        const QString t = s.field(6).asString();
        m.letraTipo = t.isEmpty() ? QChar() : t.at(0);
        m.tipo = TextoTipoCompra(m.letraTipo);
        m.cfd = s.field(7).asString() == QLatin1String("S");
        r << m;
    }
    s.close();
    return r;
}

QList<std::pair<int, QString>> AlmacenesCompras(Conexiones& c) {
    fb::Statement s(c.fbDatabase, &c.fbViewTrans);
    s.setAutoStart(true);
    s.setAutoCommit(false);
    s.setTrimChar(true);
    s.setSql(QStringLiteral("SELECT ALMACEN_ID, NOMBRE FROM ALMACENES ORDER BY NOMBRE"));
    s.exec();
    QList<std::pair<int, QString>> r;
    while (s.next())
        r.append({s.field(0).asInt(), s.field(1).asString()});
    s.close();
    return r;
}
