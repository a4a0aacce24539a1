/*
 * Stores transfers between warehouses and what happens to them afterwards: checked quantities and
 * changes of status. Everything runs in the caller's transaction and nothing commits here, so a
 * refusal or an exception leaves the commit or rollback to the caller. Saving a new transfer locks
 * the folio counter, writes header and lines, then marks the transfer applied and advances the
 * counter; saving a stored one keeps its folio and replaces its lines. Observations and status
 * changes answer false, with nothing written, when the transfer does not exist.
 */
#include "inv_traspasos.h"

#include "inv_conteos.h"
#include "inv_documentos.h"

#include "base/avisos.h"
#include "base/folios.h"
#include "fb/decimal.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QMap>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int LargoFolio = 9;
constexpr int EscalaUnidades = 5; // UNIDADES numeric(18,5)
constexpr double PorUnidad = 100000.0;                 // 10 to the scale
constexpr qint64 MaxEscaladas = 999999999999999999LL; // its 18 digits

// Units as the integer the column holds, rounded to the nearest 1/100000: 2.5 becomes 250000 and
// 0.000004 becomes 0. The limit of 1e13 units is 1e18 once scaled, one more than MaxEscaladas, so
// a value that passes fits the 18 digits. NaN and infinity throw too, since llround has no usable
// result for them.
qint64 escaladas(double cantidad) {
    if (!std::isfinite(cantidad) || std::fabs(cantidad) >= 1e13)
        throw std::invalid_argument(QStringLiteral("Cantidad no válida: %1").arg(cantidad).toStdString());
    return qint64(std::llround(cantidad * PorUnidad));
}

// Ids below 1 stand for "none chosen" and go to the database as null, not as 0.
fb::ParamValue idONulo(int id) {
    if (id >= 1) return qint64(id);
    return std::monostate{};
}

} // namespace

const QString InvTraspasos::MsgSinFolio = QStringLiteral("El concepto seleccionado no tiene un folio automatico.");

QString InvTraspasos::MsgNoExiste(int id) {
    return QStringLiteral("El traspaso %1 no existe.").arg(id);
}

InvTraspasos::InvTraspasos(fb::Database& db) : m_db(db) {}

bool InvTraspasos::existe(fb::Transaction& tr, int id) {
    fb::Statement q(m_db, &tr);
    q.setSql(QStringLiteral("select 1 from traspasos_in where traspaso_in_id = :id"));
    q.setParam(QStringLiteral("id"), qint64(id));
    q.exec();
    const bool r = q.next();
    q.close();
    return r;
}

// Refusals come back as text with ok unset, but a bad quantity throws after the header is written
// and, for a stored transfer, after its old lines are deleted. The caller must roll back then, or
// a transfer without its full lines would remain.
ResultadoTraspaso InvTraspasos::Guarda(fb::Transaction& tr, const TraspasoSubido& t) {
    ResultadoTraspaso r;
    fb::Statement q(m_db, &tr);
    q.setTrimChar(true);
    const bool nuevo = t.id < 1;
    if (nuevo) {
        // The lock holds the counter row until the transaction ends, so two saves of the same
        // branch cannot take the same number. The number is only read here; it is advanced at the
        // end, once the lines are in.
        q.setSql(QStringLiteral("select serie, consecutivo from folios_ventas where sistema = 'IN' and tipo_docto = 't' "
                                "and sucursal_id = :suc with lock"));
        q.setParam(QStringLiteral("suc"), qint64(t.sucursal));
        q.exec();
        if (!q.next() || q.field(1).isNull()) {
            r.texto = MsgSinFolio;
            return r;
        }
        // A series of "@" means no prefix: number 25 gives "25" to FolioCompleto, while series "A"
        // gives "A25".
        const QString serie = q.field(0).asString().trimmed();
        const QString numero = QString::number(q.field(1).asInt64());
        r.folio = FolioCompleto(serie == QLatin1String("@") ? numero : serie + numero, LargoFolio);
        q.close();
    } else {
        // the stored transfer locked: its folio stays, its lines are replaced
        q.setSql(QStringLiteral("select folio from traspasos_in where traspaso_in_id = :id with lock"));
        q.setParam(QStringLiteral("id"), qint64(t.id));
        q.exec();
        if (!q.next()) {
            r.texto = InvDocumentos::MsgNoExiste;
            return r;
        }
        r.folio = q.field(0).asString();
        q.close();
        q.setSql(QStringLiteral("delete from traspasos_in_det where traspaso_in_id = :id"));
        q.setParam(QStringLiteral("id"), qint64(t.id));
        q.exec();
    }

    const QString columnas = QStringLiteral(
        "folio = :folio, fecha = :fecha, fecha_entrega = :entrega, sucursal_origen_id = :suc, "
        "almacen_origen_id = :alm, sucursal_destino_id = :sucdes, almacen_destino_id = :almdes, "
        "via_embarque_id = :via, docto_in_id = null, descripcion = :descr, estatus = :estatus, aplicado = :aplicado, "
        "forma_emitida = 'N', usuario_creador = :usuario, fecha_hora_creacion = current_timestamp");
    // Both statements use the same parameter names, so one set of bindings serves them; only the
    // update also needs the id. Both return the key, which the lines inserted below refer to.
    if (nuevo)
        q.setSql(QStringLiteral(
            "insert into traspasos_in (traspaso_in_id, folio, fecha, fecha_entrega, sucursal_origen_id, "
            "almacen_origen_id, sucursal_destino_id, almacen_destino_id, via_embarque_id, docto_in_id, descripcion, "
            "estatus, aplicado, forma_emitida, usuario_creador, fecha_hora_creacion) values (-1, :folio, :fecha, "
            ":entrega, :suc, :alm, :sucdes, :almdes, :via, null, :descr, :estatus, :aplicado, 'N', :usuario, "
            "current_timestamp) returning traspaso_in_id"));
    else
        q.setSql(QStringLiteral("update traspasos_in set ") + columnas +
                 QStringLiteral(" where traspaso_in_id = :id returning traspaso_in_id"));
    q.setParam(QStringLiteral("folio"), r.folio);
    q.setParam(QStringLiteral("fecha"), t.fecha);
    q.setParam(QStringLiteral("entrega"), t.fechaEntrega.isValid() ? fb::ParamValue(t.fechaEntrega) : std::monostate{});
    q.setParam(QStringLiteral("suc"), qint64(t.sucursal));
    q.setParam(QStringLiteral("alm"), qint64(t.almacen));
    q.setParam(QStringLiteral("sucdes"), qint64(t.sucursalDestino));
    q.setParam(QStringLiteral("almdes"), qint64(t.almacenDestino));
    q.setParam(QStringLiteral("via"), idONulo(t.via));
    q.setParam(QStringLiteral("descr"), t.observaciones);
    q.setParam(QStringLiteral("estatus"), t.estatus);
    // A new header stays at "N" while its lines are inserted and turns "S" after the last one; a
    // stored transfer is written as "S" straight away.
    q.setParam(QStringLiteral("aplicado"), nuevo ? QStringLiteral("N") : QStringLiteral("S"));
    q.setParam(QStringLiteral("usuario"), t.usuario);
    if (!nuevo) q.setParam(QStringLiteral("id"), qint64(t.id));
    q.exec();
    q.next();
    const qint64 id = q.field(0).asInt64();
    q.close();

    // one line per article and key, by article then key, units added as the column keeps them
    QMap<std::pair<qint64, QString>, qint64> grupos;
    for (qsizetype i = 0; i < t.lineas.size(); ++i) {
        const LineaTraspaso& l = t.lineas[i];
        // Lines without an article are left out, yet they still count in the line number an error
        // message gives, which follows the list as received.
        if (l.articuloId <= 0) continue;
        // The first sight of an article and key starts its sum at 0. Article 7 with key A for 1.5,
        // key B for 2 and key A for 0.5 ends as two groups of 200000 each.
        qint64& suma = grupos[{l.articuloId, l.clave}];
        // The check below compares against the limit minus x, so the sum is never formed before it
        // is known to fit. With 6e12 units already added and 5e12 more, suma is 6e17 and the room
        // left 499999999999999999, so it throws.
        const qint64 x = escaladas(l.cantidad);
        // each line is within the column; their sum may not be: refused as the uploads refuse a quantity
        if ((x > 0 && suma > MaxEscaladas - x) || (x < 0 && suma < -MaxEscaladas - x))
            throw std::invalid_argument(
                (TextoCantidadInvalida +
                 QStringLiteral(" (renglón %1, clave %2): %3")
                     .arg(i + 1)
                     .arg(l.clave, QString::number(double(suma) / PorUnidad + l.cantidad, 'g', 15)))
                    .toStdString());
        suma += x;
    }
    q.setSql(QStringLiteral("insert into traspasos_in_det (traspaso_in_det_id, traspaso_in_id, clave_articulo, "
                            "articulo_id, unidades, posicion) values (-1, :id, :clave, :art, :unid, :pos)"));
    int posicion = 0;
    // The map iterates in key order, which gives positions from 1 without gaps. A group whose
    // quantities cancel out still gets its line, with 0 units.
    for (auto it = grupos.cbegin(); it != grupos.cend(); ++it) {
        q.setParam(QStringLiteral("id"), id);
        q.setParam(QStringLiteral("clave"), it.key().second);
        q.setParam(QStringLiteral("art"), it.key().first);
        q.setParam(QStringLiteral("unid"), fb::Decimal{it.value(), EscalaUnidades});
        q.setParam(QStringLiteral("pos"), qint64(++posicion));
        q.exec();
    }
    // The counter holds the next number to give: a transfer that took 25 leaves 26. The row is
    // still locked from the read above, so adding one matches the number used.
    if (nuevo) {
        q.setSql(QStringLiteral("update traspasos_in set aplicado = 'S' where traspaso_in_id = :id"));
        q.setParam(QStringLiteral("id"), id);
        q.exec();
        q.setSql(QStringLiteral("update folios_ventas set consecutivo = consecutivo + 1 where sistema = 'IN' and "
                                "tipo_docto = 't' and sucursal_id = :suc"));
        q.setParam(QStringLiteral("suc"), qint64(t.sucursal));
        q.exec();
    }
    r.ok = true;
    return r;
}

// Records the check of one article and then sets the transfer's own units to the accepted
// quantity, whether or not the observation is resolved. Both writes belong together in the
// caller's transaction.
bool InvTraspasos::Observacion(fb::Transaction& tr, const ObservacionTraspaso& o) {
    if (!existe(tr, o.traspasoId)) return false;
    fb::Statement q(m_db, &tr);
    q.setSql(QStringLiteral(
        "insert into observaciones_verif_art (observacion_verif_art_id, nom_tabla, docto_id, articulo_id, accion, "
        "unid_esperadas, unid_capturadas, unid_aceptadas, dif_en_discretos, resuelta, observaciones, "
        "usuario_resuelve, fecha_hora_resuelta) values (-1, 'TRASPASOS_IN', :docto, :art, :accion, :esperadas, "
        ":capturadas, :aceptadas, 'N', :resuelta, :obs, :usuario, :fecha)"));
    q.setParam(QStringLiteral("docto"), qint64(o.traspasoId));
    q.setParam(QStringLiteral("art"), o.articuloId);
    q.setParam(QStringLiteral("accion"), o.accion);
    q.setParam(QStringLiteral("esperadas"), fb::Decimal{escaladas(o.esperadas), EscalaUnidades});
    q.setParam(QStringLiteral("capturadas"), fb::Decimal{escaladas(o.capturadas), EscalaUnidades});
    q.setParam(QStringLiteral("aceptadas"), fb::Decimal{escaladas(o.aceptadas), EscalaUnidades});
    q.setParam(QStringLiteral("resuelta"), o.resuelta ? QStringLiteral("S") : QStringLiteral("N"));
    q.setParam(QStringLiteral("obs"), o.observaciones);
    q.setParam(QStringLiteral("usuario"), o.usuarioResuelve);
    // An unset date is stored as null.
    q.setParam(QStringLiteral("fecha"),
               o.fechaHoraResuelta.isValid() ? fb::ParamValue(o.fechaHoraResuelta) : std::monostate{});
    q.exec();
    // an article scanned under several keys has a line per key: the accepted units go once, on
    // one line (the lowest position, lines the ERP wrote without one after, then the first written),
    // and its other lines are left at none
    q.setSql(
        QStringLiteral("update traspasos_in_det d set unidades = iif(d.traspaso_in_det_id = (select first 1 "
                       "x.traspaso_in_det_id from traspasos_in_det x where x.traspaso_in_id = :docto and "
                       "x.articulo_id = :art order by x.posicion nulls last, x.traspaso_in_det_id), "
                       ":aceptadas, 0) where d.traspaso_in_id = :docto and d.articulo_id = :art"));
    // With 3 accepted and the article on positions 2 and 5, position 2 gets 3 and position 5 gets
    // 0. If the transfer has no line of the article nothing is updated, but the observation stays
    // and the answer is still true.
    q.setParam(QStringLiteral("aceptadas"), fb::Decimal{escaladas(o.aceptadas), EscalaUnidades});
    q.setParam(QStringLiteral("docto"), qint64(o.traspasoId));
    q.setParam(QStringLiteral("art"), o.articuloId);
    q.exec();
    return true;
}

// A via of 0 or less keeps the stored one, unlike Guarda, which writes null for it.
bool InvTraspasos::Estatus(fb::Transaction& tr, int id, const QString& estatus, const QString& usuario, int via) {
    if (!existe(tr, id)) return false;
    fb::Statement q(m_db, &tr);
    if (via > 0) {
        q.setSql(QStringLiteral("update traspasos_in set via_embarque_id = :via where traspaso_in_id = :id"));
        q.setParam(QStringLiteral("via"), qint64(via));
        q.setParam(QStringLiteral("id"), qint64(id));
        q.exec();
    }
    q.setSql(QStringLiteral("update traspasos_in set estatus = :estatus where traspaso_in_id = :id"));
    q.setParam(QStringLiteral("estatus"), estatus);
    q.setParam(QStringLiteral("id"), qint64(id));
    q.exec();
    // Any status but "P" adds a row to the user's actions with the status as its action, one more
    // each time it is set again. Going back to "P" removes the transfer's "A" rows, whoever made
    // them, and keeps those of other actions.
    if (estatus != QLatin1String("P")) {
        q.setSql(QStringLiteral("insert into acciones_usuarios (accion_usuario_id, nom_tabla, elem_id, accion, usuario, "
                                "fecha_hora) values (-1, 'TRASPASOS_IN', :id, :accion, :usuario, current_timestamp)"));
        q.setParam(QStringLiteral("id"), qint64(id));
        q.setParam(QStringLiteral("accion"), estatus);
        q.setParam(QStringLiteral("usuario"), usuario);
    } else {
        q.setSql(QStringLiteral("delete from acciones_usuarios where nom_tabla = 'TRASPASOS_IN' and elem_id = :id and "
                                "accion = 'A'"));
        q.setParam(QStringLiteral("id"), qint64(id));
    }
    // Runs whichever of the two statements the branch above set up.
    q.exec();
    return true;
}
