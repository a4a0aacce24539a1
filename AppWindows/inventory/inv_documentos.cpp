/*
 * Saves, replaces, rewrites and cancels inventory movement documents, and runs the queries behind
 * the movement list and window. A save reads its settings, locks and takes a folio, deletes the
 * document it replaces, writes header and lines, and advances the folio, all in one transaction.
 * Desktop saves commit it themselves; an upload works in the caller's transaction and leaves the
 * commit to it. Statements come from q, which caches them by SQL text and chooses their
 * transaction, with m_subida overriding that choice during an upload. Refusals come back as a
 * ResultadoInventario holding the message.
 */
#include "inv_documentos.h"

#include "inv_conteos.h"
#include "inv_existencia.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/folios.h"
#include "base/registro.h"

#include <QDateTime>
#include <cmath>
#include <stdexcept>

namespace conceptos_in {
const QString TraspasoSalida = QStringLiteral("Traspaso (salida)");
const QString AjusteEntrada = QStringLiteral("Ajuste (entrada)");
const QString AjusteSalida = QStringLiteral("Ajuste (salida)");
const QString InvFisicoEntrada = QStringLiteral("Inv. físico (entrada)");
const QString InvFisicoSalida = QStringLiteral("Inv. físico (salida)");

// Both tests compare the whole name exactly, accents included, with the short name that
// NombreConcepto reads. The empty name it gives for an unknown concept matches neither group.
bool EsAjuste(const QString& n) {
    return n == AjusteEntrada || n == AjusteSalida;
}
bool EsInvFisico(const QString& n) {
    return n == InvFisicoEntrada || n == InvFisicoSalida;
}
} // namespace conceptos_in

const QString InvDocumentos::MsgSinFolio =
    QStringLiteral("El concepto seleccionado no tiene un folio automatico.");
const QString InvDocumentos::MsgEditarInvFisico =
    QStringLiteral("No es posible editar un movimiento de inventario físico.");
const QString InvDocumentos::MsgCancelarInvFisico =
    QStringLiteral("No es posible cancelar un movimiento de entrada o salida de inventario físico.");
const QString InvDocumentos::MsgGuardarCancelado =
    QStringLiteral("No es posible guardar un inventario cancelado");
const QString InvDocumentos::MsgYaCancelado = QStringLiteral("El documento ya está cancelado.");
const QString InvDocumentos::MsgNoExiste =
    QStringLiteral("El documento ya no existe, vuelva a cargar la información");
const QString InvDocumentos::PrefijoCancelar =
    QStringLiteral("No se pudo cancelar el inventario correctamente ");
const QString InvDocumentos::MsgReemplazarOtroOrigen =
    QStringLiteral("El documento no es un movimiento de inventario y no se puede reemplazar.");
const QString InvDocumentos::MsgAjusteSinPromedio = QStringLiteral(
    "El concepto no es válido, Este concepto sólo se permite cuando se está manejando el método "
    "de costeo \"Costo promedio\"");

namespace {

constexpr int LargoFolio = 9;
constexpr int EscalaUnidades = 5; // UNIDADES numeric(18,5)

ResultadoInventario aviso(const QString& texto, const QString& titulo = TituloAviso) {
    return ResultadoAviso<ResultadoInventario>(texto, titulo);
}

// Used when tomaFolio finds no number to give. Unlike the other refusals it is built without
// aviso, and it sets plano.
ResultadoInventario sinFolio() {
    ResultadoInventario r;
    r.texto = InvDocumentos::MsgSinFolio;
    r.plano = true;
    return r;
}

// A failed save: the database's texts under "Error de datos", anything else under "Error".
ResultadoInventario falloGuardar(const std::exception& e) { return ResultadoFallo<ResultadoInventario>(e); }

// what() is read as UTF-8 because unidades builds its exception text with toStdString, which
// encodes that way. The accents in the message survive the round trip.
QString textoDe(const std::exception& e) {
    if (const auto* fe = dynamic_cast<const fb::Error*>(&e)) return fe->text();
    return QString::fromUtf8(e.what());
}

// Turns a quantity into an integer count of 1/100000 units: 2.5 becomes 250000 at scale 5. The
// limit of 1e13 keeps the scaled value under 1e18, which fits both the 18 digits of the column and
// a qint64. NaN and infinities are refused first, since llround has no defined result for them.
fb::Decimal unidades(double cantidad) {
    if (!std::isfinite(cantidad) || std::fabs(cantidad) >= 1e13)
        throw std::invalid_argument(QStringLiteral("Cantidad no válida: %1").arg(cantidad).toStdString());
    return fb::Decimal{qint64(std::llround(cantidad * 100000.0)), EscalaUnidades};
}

// A desktop save takes no quantity of TopeCantidad or more (a bar code scanned into the quantity);
// the refusal names the line.
std::optional<ResultadoInventario> cantidadRechazada(const DocumentoInventario& d) {
    // Lines without an article are passed over, as escribe does not store them. NaN needs the
    // isfinite test because it would compare as false against the limit.
    for (const LineaInventario& l : d.lineas)
        if (l.articuloId > 0 && (!std::isfinite(l.cantidad) || l.cantidad >= TopeCantidad))
            return aviso(TextoCantidadInvalida + QLatin1Char('\r') +
                         QString::fromUtf8("Artículo: ") + l.clave);
    return std::nullopt;
}

// An id below 1 means "none" and is sent as null, so that the column does not hold a 0 that refers
// to no row.
fb::ParamValue idONulo(int id) {
    if (id >= 1) return qint64(id);
    return std::monostate{};
}

} // namespace

InvDocumentos::InvDocumentos(Conexiones& c, AlmacenRegistro& registro) : m_c(c), m_registro(registro) {}

InvDocumentos::~InvDocumentos() = default;

// Returns the cached statement for this text, creating it on first use. Read and write statements
// have separate caches, so the same SQL can exist once in each. The reference is shared: a second
// call with the same text and mode closes the cursor the first caller may still be reading, so
// results must be consumed before asking again.
fb::Statement& InvDocumentos::q(const QString& sql, bool lectura) {
    auto& cache = lectura ? m_lectura : m_escritura;
    auto it = cache.find(sql);
    if (it == cache.end()) {
        auto s =
            std::make_shared<fb::Statement>(m_c.fbDatabase, lectura ? &m_c.fbViewTrans : &m_c.fbUpdateTrans);
        // With automatic commit off, a write stays pending until the method or the upload's caller
        // commits. That is what lets a save of many statements succeed or fail as one.
        s->setAutoStart(true);
        s->setAutoCommit(false);
        s->setTrimChar(true);
        s->setSql(sql);
        it = cache.insert(sql, s);
    }
    fb::Statement& s = *it.value();
    // A method that returned early, for instance on a missing document, may have left its cursor
    // open, so it is closed before the statement is used again.
    s.close();
    // The transaction is set on each call because a cached statement may have last run inside an
    // upload. During an upload reads also go through that transaction, so they see its own
    // uncommitted changes.
    s.setTransaction(m_subida ? m_subida : lectura ? &m_c.fbViewTrans : &m_c.fbUpdateTrans);
    return s;
}

// An unknown concept gives an empty name, not an error.
QString InvDocumentos::NombreConcepto(int conceptoId) {
    fb::Statement& s =
        q(QStringLiteral("SELECT NOMBRE_ABREV FROM CONCEPTOS_IN WHERE CONCEPTO_IN_ID = :id"), true);
    s.setParam(QStringLiteral("id"), qint64(conceptoId));
    s.exec();
    const QString n = s.next() ? s.field(0).asString() : QString();
    s.close();
    return n;
}

// Without a SUCURSAL_ID column in DOCTOS_PV the document's own folio branch is returned unchanged.
// With it that value is ignored: the main branch with the lowest id is taken, or 0 if there is
// none, and the branch chosen in the settings replaces it when the use of branches is switched on.
int InvDocumentos::SucursalFolio(int actual) {
    ObjetosBase ex(m_c);
    if (!ex.ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("SUCURSAL_ID"))) return actual;
    fb::Statement& s = q(QStringLiteral("SELECT FIRST 1 SUCURSAL_ID FROM SUCURSALES WHERE ES_MATRIZ = 'S' "
                                        "ORDER BY SUCURSAL_ID"),
                         true);
    s.exec();
    int suc = s.next() ? s.field(0).asInt() : 0;
    s.close();
    if (ajustes::LeeSiNo(m_registro, ajustes::UsarSucursales)) {
        if (const std::optional<int> elegida = ajustes::LeeEntero(m_registro, ajustes::Sucursal))
            suc = *elegida;
    }
    return suc;
}

// Only the value "C" counts as average costing. A missing setting gives false.
bool InvDocumentos::CosteoPromedio() {
    fb::Statement& s = q(
        QStringLiteral("SELECT VALOR FROM REGISTRY WHERE PADRE_ID = 276 AND NOMBRE = 'METODO_COSTEO'"), true);
    s.exec();
    const bool promedio = s.next() && s.field(0).asString() == QLatin1String("C");
    s.close();
    return promedio;
}

// Everything a save needs from settings and the catalogue, read before its first write.
InvDocumentos::Ajustes InvDocumentos::leeAjustes(const DocumentoInventario& d) {
    Ajustes a;
    a.costoManual = ajustes::LeeSiNo(m_registro, ajustes::CostoManual);
    a.foliosConceptos = ObjetosBase(m_c).ExisteTabla(QStringLiteral("FOLIOS_CONCEPTOS"));
    // An upload brings the branch it numbers under, so the settings of this installation are not
    // consulted for it.
    a.sucursalFolio =
        d.origen == DocumentoInventario::Origen::Colectora ? d.sucursalId : SucursalFolio(d.sucursalFolio);
    a.concepto = NombreConcepto(d.conceptoId);
    return a;
}

// The folio source row is locked as it is read, so that a second session asking at the same
// time waits for this one's commit (here: fails at once, the transactions being nowait) instead
// of reading the same number.
InvDocumentos::Folio InvDocumentos::tomaFolio(const DocumentoInventario& d, const Ajustes& a) {
    Folio f;
    // The presence of the table decides the source for good. If it exists but has no row for this
    // concept and branch, f.ok stays false and the save is refused, with no fallback to the
    // general folio in REGISTRY.
    if (a.foliosConceptos) {
        f.deConceptos = true;
        fb::Statement& s = q(QStringLiteral("SELECT SERIE, CONSECUTIVO FROM FOLIOS_CONCEPTOS "
                                            "WHERE CONCEPTO_ID = :c AND SUCURSAL_ID = :s WITH LOCK"));
        s.setParam(QStringLiteral("c"), qint64(d.conceptoId));
        s.setParam(QStringLiteral("s"), qint64(a.sucursalFolio));
        s.exec();
        if (s.next() && !s.field(1).isNull()) {
            const QString serie = s.field(0).asString().trimmed();
            const QString numero = QString::number(s.field(1).asInt64());
            // A series of "@" means no series: with a counter of 57 it gives "57", while series
            // "A" gives "A57". The result then goes to FolioCompleto with the folio length of 9.
            f.folio = FolioCompleto(serie == QLatin1String("@") ? numero : serie + numero, LargoFolio);
            f.ok = true;
        }
        s.close();
        return f;
    }
    if (d.origen == DocumentoInventario::Origen::Colectora) return f; // uploads number per concept only
    fb::Statement& s = q(QStringLiteral("SELECT ELEMENTO_ID, VALOR FROM REGISTRY "
                                        "WHERE NOMBRE = 'SIG_FOLIO_INVFIS' ORDER BY ELEMENTO_ID WITH LOCK"));
    s.exec();
    if (s.next() && !s.field(1).isNull()) {
        // The row's id is kept so that avanzaFolio updates the very row that was locked and read
        // here, in case several carry the same name.
        f.registroId = s.field(0).asInt();
        f.folio = s.field(1).asString();
        // a blank value would number the document with nothing
        f.ok = !Empty(f.folio);
    }
    s.close();
    return f;
}

// Must run in the transaction that tomaFolio used, while its lock is still held. Number and
// document are then committed together, so a save that fails before the commit does not use up a
// folio. The counter is raised in SQL, while the REGISTRY value is text and its successor is
// worked out by IncrementaFolio.
void InvDocumentos::avanzaFolio(const Folio& f, const DocumentoInventario& d, const Ajustes& a) {
    if (f.deConceptos) {
        fb::Statement& s = q(QStringLiteral("UPDATE FOLIOS_CONCEPTOS SET CONSECUTIVO = CONSECUTIVO + 1 "
                                            "WHERE CONCEPTO_ID = :c AND SUCURSAL_ID = :s"));
        s.setParam(QStringLiteral("c"), qint64(d.conceptoId));
        s.setParam(QStringLiteral("s"), qint64(a.sucursalFolio));
        s.exec();
    } else {
        fb::Statement& s = q(QStringLiteral("UPDATE REGISTRY SET VALOR = :v WHERE ELEMENTO_ID = :id"));
        s.setParam(QStringLiteral("v"), IncrementaFolio(f.folio, LargoFolio));
        s.setParam(QStringLiteral("id"), qint64(f.registroId));
        s.exec();
    }
}

// Lines first: the header's rows are referenced by them.
void InvDocumentos::borra(int id) {
    fb::Statement& l = q(QStringLiteral("DELETE FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id"));
    l.setParam(QStringLiteral("id"), qint64(id));
    l.exec();
    fb::Statement& h = q(QStringLiteral("DELETE FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"));
    h.setParam(QStringLiteral("id"), qint64(id));
    h.exec();
}

// Writes the document in the current transaction and returns its new id, without committing. The
// order is costs, header, lines, and last the applied mark. The folio must already be decided,
// since this method stores it as given.
int InvDocumentos::escribe(const DocumentoInventario& d, const Ajustes& a, const QString& folio) {
    const bool colectora = d.origen == DocumentoInventario::Origen::Colectora;

    // Every cost is taken before the first line goes in, so that a line already written (its
    // units count at once) never moves the average of the next one.
    QList<Currency> costos;
    // costos runs parallel to d.lineas and has one entry for each line, even for those that are
    // not stored, because the insert loop below uses the same index for both.
    costos.reserve(d.lineas.size());
    if (a.costoManual) {
        for (const LineaInventario& l : d.lineas)
            costos << l.costo;
    } else {
        // The average is asked for once per article. An article on two lines gets the same cost on
        // both, and the procedure runs only once for it.
        QHash<int, Currency> promedio;
        fb::Statement& c = q(QStringLiteral("EXECUTE PROCEDURE KVO_COSTO_ART_ALM :art, :alm"));
        for (const LineaInventario& l : d.lineas) {
            if (l.articuloId <= 0) {
                // A zero cost holds the place of a line without an article, so that the costs
                // after it stay aligned with their lines.
                costos << Currency();
                continue;
            }
            auto it = promedio.constFind(l.articuloId);
            if (it == promedio.constEnd()) {
                c.setParam(QStringLiteral("art"), qint64(l.articuloId));
                c.setParam(QStringLiteral("alm"), qint64(d.almacenId));
                c.exec();
                const Currency costo = c.next() ? c.field(QStringLiteral("COSTO")).asCurrency() : Currency();
                c.close();
                it = promedio.insert(l.articuloId, costo);
            }
            costos << *it;
        }
    }

    // The folio's branch only decides whether the column is written on a desktop save. The value
    // stored is the document's own branch, or null when that is below 1.
    const bool conSucursal = colectora || a.sucursalFolio >= 1;
    // An upload names its user through a parameter, whereas a desktop save records the user of the
    // database connection. The text is inserted twice, for the creator and for the last change.
    const QString usuario = colectora ? QStringLiteral(":usuario") : QStringLiteral("CURRENT_USER");
    QString sql =
        QStringLiteral("INSERT INTO DOCTOS_IN (DOCTO_IN_ID, ALMACEN_ID, CONCEPTO_IN_ID, FOLIO, "
                       "NATURALEZA_CONCEPTO, FECHA, CANCELADO, APLICADO, DESCRIPCION, FORMA_EMITIDA, "
                       "CONTABILIZADO, SISTEMA_ORIGEN, USUARIO_CREADOR, FECHA_HORA_CREACION, "
                       "USUARIO_ULT_MODIF, ALMACEN_DESTINO_ID");
    if (conSucursal) sql += QStringLiteral(", SUCURSAL_ID");
    // The id goes in as -1 and the real one is read from RETURNING. The lines below and the caller
    // depend on that returned value. The header starts with APLICADO at 'N'.
    sql += QStringLiteral(
               ") VALUES (-1, :alm, :conc, :folio, :nat, :fecha, 'N', 'N', :descr, 'N', 'N', 'IN', ") +
           usuario + QStringLiteral(", CURRENT_TIMESTAMP, ") + usuario + QStringLiteral(", :destino");
    if (conSucursal) sql += QStringLiteral(", :suc");
    sql += QStringLiteral(") RETURNING DOCTO_IN_ID");

    // On a desktop save only the outgoing transfer concept has a destination warehouse. For other
    // concepts null is stored, even if the document still carries a destination. An upload's
    // destination is taken as it comes.
    const bool conDestino = colectora || a.concepto == conceptos_in::TraspasoSalida;
    fb::Statement& h = q(sql);
    h.setParam(QStringLiteral("alm"), qint64(d.almacenId));
    h.setParam(QStringLiteral("conc"), qint64(d.conceptoId));
    h.setParam(QStringLiteral("folio"), folio);
    h.setParam(QStringLiteral("nat"), QString(d.naturaleza));
    h.setParam(QStringLiteral("fecha"), d.fecha);
    h.setParam(QStringLiteral("descr"), d.descripcion);
    h.setParam(QStringLiteral("destino"), conDestino ? idONulo(d.almacenDestinoId) : fb::ParamValue{});
    if (conSucursal)
        h.setParam(QStringLiteral("suc"),
                   colectora ? fb::ParamValue(qint64(d.sucursalId)) : idONulo(d.sucursalId));
    if (colectora) h.setParam(QStringLiteral("usuario"), d.usuario);
    h.exec();
    if (!h.next()) throw std::runtime_error("DOCTOS_IN did not return the new document's id");
    const int id = h.field(0).asInt();
    h.close();

    fb::Statement& l = q(QStringLiteral(
        "INSERT INTO DOCTOS_IN_DET (DOCTO_IN_DET_ID, DOCTO_IN_ID, ALMACEN_ID, CONCEPTO_IN_ID, "
        "CLAVE_ARTICULO, "
        "ARTICULO_ID, TIPO_MOVTO, UNIDADES, COSTO_UNITARIO, COSTO_TOTAL, METODO_COSTEO, CANCELADO, APLICADO, "
        "COSTEO_PEND, PEDIMENTO_PEND, ROL, FECHA) VALUES (-1, :docto, :alm, :conc, :clave, :art, :tipo, "
        ":unid, "
        ":costo, :total, 'U', 'N', 'S', 'N', 'N', 'N', CURRENT_TIMESTAMP)"));
    // These values are the same for every line, so they are set once and keep their value through
    // the repeated executions below.
    l.setParam(QStringLiteral("docto"), qint64(id));
    l.setParam(QStringLiteral("alm"), qint64(d.almacenId));
    l.setParam(QStringLiteral("conc"), qint64(d.conceptoId));
    l.setParam(QStringLiteral("tipo"), QString(d.naturaleza));
    for (qsizetype i = 0; i < d.lineas.size(); ++i) {
        const LineaInventario& li = d.lineas[i];
        if (li.articuloId <= 0) continue;
        const fb::Decimal u = unidades(li.cantidad);
        l.setParam(QStringLiteral("clave"), li.clave);
        l.setParam(QStringLiteral("art"), qint64(li.articuloId));
        l.setParam(QStringLiteral("unid"), u);
        l.setParam(QStringLiteral("costo"), costos[i]);
        // The total comes from the scaled quantity that is stored, not from the original double,
        // so it agrees with UNIDADES. For example 2.5 units at 4.00 give 10.00.
        l.setParam(QStringLiteral("total"), Redondea(costos[i] * u));
        l.exec();
    }

    // The header is marked as applied only when all its lines are in.
    fb::Statement& ap = q(QStringLiteral("UPDATE DOCTOS_IN SET APLICADO = 'S' WHERE DOCTO_IN_ID = :id"));
    ap.setParam(QStringLiteral("id"), qint64(id));
    ap.exec();
    return id;
}

// The desktop save, complete with its own transaction and error messages. A positive reemplazar is
// the id of a document to delete in the same step, and the new document takes a fresh folio.
ResultadoInventario InvDocumentos::GuardarInventario(DocumentoInventario& d, int reemplazar) {
    if (const auto r = cantidadRechazada(d)) return *r;
    try {
        const Ajustes a = leeAjustes(d);
        AccionEscritura tr(m_c);
        m_c.TStart();
        const Folio f = tomaFolio(d, a);
        // Nothing has been written at this point, and the return comes before the commit.
        if (!f.ok) return sinFolio();
        // The optional callback runs while the folio row is locked and before any write. Another
        // session that needs the same folio source is kept out for as long as it takes.
        if (alTomarFolio) alTomarFolio();
        // The deletion and the new document belong to one commit, so other sessions never see the
        // moment in which neither exists.
        if (reemplazar > 0) borra(reemplazar);
        const int id = escribe(d, a, f.folio);
        avanzaFolio(f, d, a);
        tr.commit();
        // The caller's document is changed only after the commit, so a failed save leaves its id
        // and folio as they were.
        d.id = id;
        d.folio = f.folio;
        d.sucursalFolio = a.sucursalFolio;
    } catch (const std::exception& e) {
        return falloGuardar(e);
    }
    ResultadoInventario r;
    r.ok = true;
    return r;
}

// Does the same work as GuardarInventario inside a transaction the caller owns. It neither commits
// nor catches exceptions, so on a refusal or an exception the caller must decide what happens to
// tr. The settings are read before m_subida is set and so come through the ordinary read
// transaction.
ResultadoInventario InvDocumentos::GuardarSubida(fb::Transaction& tr, DocumentoInventario& d, int reemplazar) {
    const Ajustes a = leeAjustes(d);
    m_subida = &tr;
    // Clears m_subida on every way out, exceptions included. If it stayed set, q would go on
    // binding statements to a transaction the caller may already have ended.
    struct Restablece {
        fb::Transaction*& t;
        ~Restablece() { t = nullptr; }
    } restablece{m_subida};
    // The document to replace is locked as it is read, so its state cannot change between these
    // checks and its deletion. It must exist, not be cancelled, have 'IN' as its origin and not
    // belong to a physical inventory. These checks come before the folio is taken.
    if (reemplazar > 0) {
        fb::Statement& s = q(QStringLiteral("SELECT CONCEPTO_IN_ID, CANCELADO, SISTEMA_ORIGEN FROM DOCTOS_IN "
                                            "WHERE DOCTO_IN_ID = :id WITH LOCK"));
        s.setParam(QStringLiteral("id"), qint64(reemplazar));
        s.exec();
        if (!s.next()) return aviso(MsgNoExiste);
        const int concepto = s.field(0).asInt();
        const bool cancelado = s.field(1).asString() == QLatin1String("S");
        const bool propio = s.field(2).asString() == QLatin1String("IN");
        s.close();
        if (cancelado) return aviso(MsgGuardarCancelado);
        if (!propio) return aviso(MsgReemplazarOtroOrigen);
        if (conceptos_in::EsInvFisico(NombreConcepto(concepto))) return aviso(MsgEditarInvFisico);
    }
    const Folio f = tomaFolio(d, a);
    if (!f.ok) return sinFolio();
    if (alTomarFolio) alTomarFolio();
    if (reemplazar > 0) borra(reemplazar);
    const int id = escribe(d, a, f.folio);
    avanzaFolio(f, d, a);
    // These values are filled in before the caller commits, so the new id is good only if tr is
    // committed afterwards.
    d.id = id;
    d.folio = f.folio;
    d.sucursalFolio = a.sucursalFolio;
    ResultadoInventario r;
    r.ok = true;
    return r;
}

// Rewrites a stored document by deleting it and inserting it again, so it gets a new id, which
// d.id receives after the commit. An id kept elsewhere from before the call no longer finds it. No
// folio is taken or advanced here, because the document keeps a number it already has.
ResultadoInventario InvDocumentos::ActualizarInventario(DocumentoInventario& d) {
    if (const auto r = cantidadRechazada(d)) return *r;
    try {
        Ajustes a = leeAjustes(d);
        AccionEscritura tr(m_c);
        m_c.TStart();
        // the stored document, locked: a second editor of it waits for this rewrite
        fb::Statement& s = q(QStringLiteral("SELECT CONCEPTO_IN_ID, CANCELADO, FOLIO FROM DOCTOS_IN "
                                            "WHERE DOCTO_IN_ID = :id WITH LOCK"));
        s.setParam(QStringLiteral("id"), qint64(d.id));
        s.exec();
        if (!s.next()) return aviso(MsgNoExiste);
        const int conceptoAnterior = s.field(0).asInt();
        const bool cancelado = s.field(1).asString() == QLatin1String("S");
        const QString folioAnterior = s.field(2).asString();
        s.close();
        if (cancelado) return aviso(MsgGuardarCancelado);
        // The concept tested is the stored one, not that of d, so changing the concept in the
        // editor does not open a physical-inventory movement to editing.
        if (conceptos_in::EsInvFisico(NombreConcepto(conceptoAnterior))) return aviso(MsgEditarInvFisico);

        // The folio in d wins when it has one; a blank one falls back to the stored folio, which
        // therefore has to be read before the deletion.
        const QString folio = FolioCompleto(Empty(d.folio) ? folioAnterior : d.folio, LargoFolio);
        borra(d.id);
        const int id = escribe(d, a, folio);
        tr.commit();
        d.id = id;
        d.folio = folio;
        d.sucursalFolio = a.sucursalFolio;
    } catch (const std::exception& e) {
        return falloGuardar(e);
    }
    ResultadoInventario r;
    r.ok = true;
    return r;
}

// Cancelling only marks the header: the document and its lines remain, with the user and time of
// the cancellation. The row is locked first, so of two sessions cancelling the same document only
// one can go through.
ResultadoInventario InvDocumentos::CancelarInventario(int id, const QString& usuario) {
    try {
        AccionEscritura tr(m_c);
        m_c.TStart();
        fb::Statement& s = q(QStringLiteral("SELECT CONCEPTO_IN_ID, CANCELADO FROM DOCTOS_IN "
                                            "WHERE DOCTO_IN_ID = :id WITH LOCK"));
        s.setParam(QStringLiteral("id"), qint64(id));
        s.exec();
        if (!s.next()) return aviso(PrefijoCancelar + MsgNoExiste);
        const int concepto = s.field(0).asInt();
        const bool cancelado = s.field(1).asString() == QLatin1String("S");
        s.close();
        if (cancelado) return aviso(MsgYaCancelado, QStringLiteral("Aviso"));
        if (conceptos_in::EsInvFisico(NombreConcepto(concepto))) return aviso(MsgCancelarInvFisico);

        // to the minute, as the ERP keeps it
        const QDateTime ahora = QDateTime::currentDateTime();
        // Seconds and milliseconds are dropped, so 14:35:48 is stored as 14:35:00.
        const QDateTime minuto(ahora.date(), QTime(ahora.time().hour(), ahora.time().minute()));
        fb::Statement& u =
            q(QStringLiteral("UPDATE DOCTOS_IN SET USUARIO_CANCELACION = :u, "
                             "FECHA_HORA_CANCELACION = :t, CANCELADO = 'S' WHERE DOCTO_IN_ID = :id"));
        u.setParam(QStringLiteral("u"), usuario);
        u.setParam(QStringLiteral("t"), minuto);
        u.setParam(QStringLiteral("id"), qint64(id));
        u.exec();
        tr.commit();
    } catch (const std::exception& e) {
        // A failure is shown as a warning that starts with the cancellation prefix, not through
        // falloGuardar as in the saving methods.
        return aviso(PrefijoCancelar + textoDe(e));
    }
    ResultadoInventario r;
    r.ok = true;
    return r;
}

// Returns an empty string when the document may be saved, or a message naming the first article
// that falls short. Only exits are checked, as an entry cannot use up stock. idAnterior is the
// stored document being edited, or 0 for a new one.
QString InvDocumentos::ChecaExistencias(const DocumentoInventario& d, int idAnterior) {
    if (d.naturaleza != QLatin1Char('S')) return QString();
    fb::Statement& reg =
        q(QStringLiteral("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'ACEPTAR_SIN_EXIS'"), true);
    reg.exec();
    // The value "S" accepts exits without stock and ends the check here. If the setting is
    // missing, the check is made.
    const bool sinExistencia = reg.next() && reg.field(0).asString() == QLatin1String("S");
    reg.close();
    if (sinExistencia) return QString();

    // units per article, in the order the articles first appear
    QList<int> orden;
    // Quantities are added as integers, so 0.1 and 0.2 make exactly 30000, without binary
    // rounding. Lines of the same article are added together, because two exits of 3 and 4 may
    // each fit a stock of 5 while their sum does not.
    QHash<int, qint64> pedidas; // 1/100000 units
    for (const LineaInventario& l : d.lineas) {
        if (l.articuloId <= 0) continue;
        if (!pedidas.contains(l.articuloId)) orden << l.articuloId;
        pedidas[l.articuloId] += unidades(l.cantidad).value;
    }

    // The three statements are held across the loop. Their texts differ, so each has its own cache
    // entry and running one does not close another.
    fb::Statement& exis = q(SqlExistencia(), true);
    // what the stored document (and the entry a transfer generated from it) did to the warehouse
    fb::Statement& propio =
        q(QStringLiteral("SELECT COALESCE(SUM(IIF(D.TIPO_MOVTO = 'E', D.UNIDADES, -D.UNIDADES)), 0) "
                         "FROM DOCTOS_IN_DET D JOIN DOCTOS_IN H ON H.DOCTO_IN_ID = D.DOCTO_IN_ID "
                         "WHERE (H.DOCTO_IN_ID = :id OR H.DOCTO_IN_ORIGEN_ID = :id) AND D.ARTICULO_ID = :art "
                         "AND D.ALMACEN_ID = :alm AND D.APLICADO = 'S' AND D.CANCELADO = 'N'"),
          true);
    fb::Statement& nombre = q(QStringLiteral("SELECT NOMBRE FROM ARTICULOS WHERE ARTICULO_ID = :art"), true);
    for (int art : orden) {
        qint64 hay = LeeExistencia(exis, art, d.almacenId).value_or(fb::Decimal{}).rescaled(EscalaUnidades).value;
        if (idAnterior > 0) {
            propio.setParam(QStringLiteral("id"), qint64(idAnterior));
            propio.setParam(QStringLiteral("art"), qint64(art));
            propio.setParam(QStringLiteral("alm"), qint64(d.almacenId));
            propio.exec();
            // Takes the stored document's effect out of the stock. With 5 on hand after a stored
            // exit of 3, the sum is -3 and 5 - (-3) leaves 8 available, so changing the exit to 8
            // passes and 9 does not.
            if (propio.next()) hay -= propio.field(0).asDecimal().rescaled(EscalaUnidades).value;
            propio.close();
        }
        if (pedidas.value(art) > hay) {
            nombre.setParam(QStringLiteral("art"), qint64(art));
            nombre.exec();
            const QString n = nombre.next() ? nombre.field(0).asString() : QString();
            nombre.close();
            return QStringLiteral("El artículo ") + n + QStringLiteral(" no tiene sufiente existencia.");
        }
    }
    return QString();
}

// ---- Reads of the movement list and window ----

QList<FilaMovimiento> InvDocumentos::Lista(const FiltroMovimientos& f) {
    // The text grows with the filters in use, and each combination becomes a separate cached
    // statement. The parameters below are set under the same conditions that added their names to
    // the text.
    QString sql = QStringLiteral(
        "SELECT D.DOCTO_IN_ID, D.ALMACEN_ID, A.NOMBRE, D.NATURALEZA_CONCEPTO, D.FECHA, D.FOLIO, D.CANCELADO, "
        "D.APLICADO, D.DESCRIPCION, D.USUARIO_CREADOR, D.CONCEPTO_IN_ID, C.NOMBRE, D.ALMACEN_DESTINO_ID, "
        "D.SUCURSAL_ID FROM DOCTOS_IN D JOIN ALMACENES A ON A.ALMACEN_ID = D.ALMACEN_ID "
        "JOIN CONCEPTOS_IN C ON C.CONCEPTO_IN_ID = D.CONCEPTO_IN_ID WHERE 1 = 1");
    if (f.periodo.activo()) sql += QStringLiteral(" AND ") + f.periodo.condicion(QStringLiteral("D.FECHA"));
    // a document the ERP left without the mark counts as not cancelled
    if (f.cancelado == QLatin1String("S"))
        sql += QStringLiteral(" AND D.CANCELADO = 'S'");
    else if (!f.cancelado.isEmpty())
        sql += QStringLiteral(" AND D.CANCELADO IS DISTINCT FROM 'S'");
    if (f.almacenId > 0) sql += QStringLiteral(" AND D.ALMACEN_ID = :alm");
    if (!f.naturaleza.isNull()) sql += QStringLiteral(" AND D.NATURALEZA_CONCEPTO = :nat");
    sql += QStringLiteral(" ORDER BY D.FECHA, D.DOCTO_IN_ID");
    fb::Statement& s = q(sql, true);
    f.periodo.enlaza(s);
    if (f.almacenId > 0) s.setParam(QStringLiteral("alm"), qint64(f.almacenId));
    if (!f.naturaleza.isNull()) s.setParam(QStringLiteral("nat"), QString(f.naturaleza));
    s.exec();
    QList<FilaMovimiento> r;
    while (s.next()) {
        FilaMovimiento m;
        m.id = s.field(0).asInt();
        m.almacenId = s.field(1).asInt();
        m.almacen = s.field(2).asString();
        m.naturaleza = s.field(3).asString() == QLatin1String("E") ? QStringLiteral("Entrada")
                                                                   : QStringLiteral("Salida");
        m.fecha = s.field(4).asDate();
        m.folioCompleto = s.field(5).asString();
        m.folio = FolioCorto(m.folioCompleto);
        // Cancellation is tested first because a cancelled document may still carry the applied
        // mark. It would otherwise show as "Aplicado".
        if (s.field(6).asString() == QLatin1String("S"))
            m.estatus = QStringLiteral("Cancelado");
        else if (s.field(7).asString() == QLatin1String("S"))
            m.estatus = QStringLiteral("Aplicado");
        else
            m.estatus = QStringLiteral("Pendiente");
        m.descripcion = s.field(8).asString();
        m.usuario = s.field(9).asString();
        m.conceptoId = s.field(10).asInt();
        m.concepto = s.field(11).asString();
        m.almacenDestinoId = s.field(12).isNull() ? 0 : s.field(12).asInt();
        m.sucursalId = s.field(13).isNull() ? 0 : s.field(13).asInt();
        r << m;
    }
    s.close();
    return r;
}

// Gives 0 both for a blank key and for one that is not found, so callers need to test for a single
// value.
int InvDocumentos::BuscaClave(const QString& clave) {
    const QString t = Trim(clave);
    if (t.isEmpty()) return 0;
    fb::Statement& s =
        q(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c"), true);
    ParametroBusqueda(s, QStringLiteral("c"), t);
    s.exec();
    const int id = s.next() ? s.field(0).asInt() : 0;
    s.close();
    return id;
}

// The key comes from a role whose name contains "CLAVE PRINCIPAL", and the lowest key id wins if
// there are several. An article counts as stockable unless it is marked 'N', so a null does too.
// An unknown id gives no value.
std::optional<ArticuloMovimiento> InvDocumentos::Articulo(int articuloId) {
    fb::Statement& s = q(
        QStringLiteral("SELECT A.ARTICULO_ID, A.NOMBRE, A.ES_ALMACENABLE, A.ESTATUS, A.UNIDAD_VENTA, "
                       "(SELECT FIRST 1 K.CLAVE_ARTICULO FROM CLAVES_ARTICULOS K JOIN ROLES_CLAVES_ARTICULOS R "
                       "ON R.ROL_CLAVE_ART_ID = K.ROL_CLAVE_ART_ID WHERE K.ARTICULO_ID = A.ARTICULO_ID "
                       "AND UPPER(R.NOMBRE) LIKE '%CLAVE PRINCIPAL%' ORDER BY K.CLAVE_ARTICULO_ID) "
                       "FROM ARTICULOS A WHERE A.ARTICULO_ID = :id"),
        true);
    s.setParam(QStringLiteral("id"), qint64(articuloId));
    s.exec();
    std::optional<ArticuloMovimiento> r;
    if (s.next()) {
        ArticuloMovimiento a;
        a.id = s.field(0).asInt();
        a.nombre = s.field(1).asString();
        a.almacenable = s.field(2).asString() != QLatin1String("N");
        a.estatus = s.field(3).asString();
        a.unidad = s.field(4).asString();
        a.clave = s.field(5).asString();
        r = a;
    }
    s.close();
    return r;
}

// An article with no stock figure in the warehouse counts as 0.
double InvDocumentos::Existencia(int articuloId, int almacenId) {
    return LeeExistencia(q(SqlExistencia(), true), articuloId, almacenId).value_or(fb::Decimal{}).toDouble();
}

// Calls the same procedure as escribe, but as a read outside the write transaction. No row or a
// null cost gives zero.
Currency InvDocumentos::CostoPromedio(int articuloId, int almacenId) {
    fb::Statement& s = q(QStringLiteral("EXECUTE PROCEDURE KVO_COSTO_ART_ALM :art, :alm"), true);
    s.setParam(QStringLiteral("art"), qint64(articuloId));
    s.setParam(QStringLiteral("alm"), qint64(almacenId));
    s.exec();
    const Currency c = s.next() && !s.field(1).isNull() ? s.field(1).asCurrency() : Currency();
    s.close();
    return c;
}

QList<LineaMovimiento> InvDocumentos::Lineas(int id, int almacenId) {
    fb::Statement& s =
        q(QStringLiteral("SELECT L.DOCTO_IN_DET_ID, L.ARTICULO_ID, L.CLAVE_ARTICULO, L.UNIDADES, L.TIPO_MOVTO, "
                         "L.COSTO_UNITARIO, A.NOMBRE, A.UNIDAD_VENTA FROM DOCTOS_IN_DET L "
                         "JOIN ARTICULOS A ON A.ARTICULO_ID = L.ARTICULO_ID WHERE L.DOCTO_IN_ID = :id "
                         "ORDER BY L.DOCTO_IN_DET_ID"),
          true);
    s.setParam(QStringLiteral("id"), qint64(id));
    s.exec();
    QList<LineaMovimiento> r;
    while (s.next()) {
        LineaMovimiento l;
        l.lineaId = s.field(0).asInt();
        l.articuloId = s.field(1).asInt();
        l.clave = s.field(2).asString();
        l.cantidad = s.field(3).isNull() ? 0.0 : s.field(3).asDecimal().toDouble();
        l.tipo = s.field(4).asString();
        l.costo = s.field(5).isNull() ? Currency() : s.field(5).asCurrency();
        l.nombre = s.field(6).asString();
        l.unidad = s.field(7).asString();
        r << l;
    }
    s.close();
    // The stock is looked up after the cursor is closed, with one query per line. It is the figure
    // for the warehouse passed in, which need not be the one stored on the lines.
    for (LineaMovimiento& l : r)
        l.existencia = Existencia(l.articuloId, almacenId);
    return r;
}

QList<std::pair<int, QString>> InvDocumentos::Sucursales() {
    fb::Statement& s = q(QStringLiteral("SELECT SUCURSAL_ID, NOMBRE FROM SUCURSALES ORDER BY SUCURSAL_ID"), true);
    s.exec();
    QList<std::pair<int, QString>> r;
    while (s.next())
        r.append({s.field(0).asInt(), s.field(1).asString()});
    s.close();
    return r;
}

// With a branch, only the warehouses assigned to it in the branch catalogue are listed; without
// one, all of them. predeterminado may be null. It receives 0 when no listed warehouse is marked
// as default, and the last one by name when several are.
QList<std::pair<int, QString>> InvDocumentos::Almacenes(std::optional<int> sucursal, int* predeterminado) {
    QList<std::pair<int, QString>> r;
    int predet = 0;
    if (sucursal) {
        fb::Statement& s =
            q(QStringLiteral("SELECT D.ELEMENTO_ID, A.NOMBRE, A.ES_PREDET FROM SUCURSALES_CATALOGOS S "
                             "JOIN SUCURSALES_CATALOGOS_DET D ON D.SUCURSAL_CATALOGO_ID = S.SUCURSAL_CATALOGO_ID "
                             "JOIN ALMACENES A ON A.ALMACEN_ID = D.ELEMENTO_ID "
                             "WHERE S.SUCURSAL_ID = :suc AND S.NOM_TABLA = 'ALMACENES' ORDER BY A.NOMBRE"),
              true);
        s.setParam(QStringLiteral("suc"), qint64(*sucursal));
        s.exec();
        while (s.next()) {
            r.append({s.field(0).asInt(), s.field(1).asString()});
            if (s.field(2).asString() == QLatin1String("S")) predet = s.field(0).asInt();
        }
        s.close();
    } else {
        fb::Statement& s =
            q(QStringLiteral("SELECT ALMACEN_ID, NOMBRE, ES_PREDET FROM ALMACENES ORDER BY NOMBRE"), true);
        s.exec();
        while (s.next()) {
            r.append({s.field(0).asInt(), s.field(1).asString()});
            if (s.field(2).asString() == QLatin1String("S")) predet = s.field(0).asInt();
        }
        s.close();
    }
    if (predeterminado) *predeterminado = predet;
    return r;
}

// A warehouse assigned to several branches gives the one with the lowest id, and one assigned to
// none gives no value.
std::optional<int> InvDocumentos::SucursalDeAlmacen(int almacenId) {
    fb::Statement& s = q(QStringLiteral("SELECT FIRST 1 S.SUCURSAL_ID FROM SUCURSALES_CATALOGOS S "
                                        "JOIN SUCURSALES_CATALOGOS_DET D ON D.SUCURSAL_CATALOGO_ID = "
                                        "S.SUCURSAL_CATALOGO_ID WHERE S.NOM_TABLA = 'ALMACENES' AND "
                                        "D.ELEMENTO_ID = :alm ORDER BY S.SUCURSAL_ID"),
                         true);
    s.setParam(QStringLiteral("alm"), qint64(almacenId));
    s.exec();
    std::optional<int> r;
    if (s.next()) r = s.field(0).asInt();
    s.close();
    return r;
}

QString InvDocumentos::NombreAlmacen(int almacenId) {
    fb::Statement& s = q(QStringLiteral("SELECT NOMBRE FROM ALMACENES WHERE ALMACEN_ID = :alm"), true);
    s.setParam(QStringLiteral("alm"), qint64(almacenId));
    s.exec();
    QString r;
    if (s.next()) r = s.field(0).asString();
    s.close();
    return r;
}

// The same test that leeAjustes makes, so a window can tell beforehand which source a save will
// number from.
bool InvDocumentos::FoliosPorConcepto() {
    return ObjetosBase(m_c).ExisteTabla(QStringLiteral("FOLIOS_CONCEPTOS"));
}

// Adds the row that marks the document for printing and returns its RDB$DB_KEY, which QuitaMarca
// uses to find it again. Nothing is committed here. In Firebird such a key is by default only
// guaranteed within the transaction that obtained it.
QByteArray InvDocumentos::MarcaImpresion(int id) {
    m_c.TStart();
    fb::Statement& s = q(QStringLiteral("INSERT INTO BOOKMARKS_REPORTES (REPORTE_ID, OBJETO_ID, FECHA, "
                                        "ORDEN_SELECCION) VALUES (1, :id, CURRENT_DATE, 1) RETURNING RDB$DB_KEY"));
    // q turned trimming on when it created the statement. Trimming could cut a key that ends in
    // bytes that look like blanks, and the shortened key would match no row.
    s.setTrimChar(false); // the key's bytes as they are
    s.setParam(QStringLiteral("id"), qint64(id));
    s.exec();
    QByteArray marca;
    if (s.next()) marca = s.field(0).asBytes();
    s.close();
    // An empty key is treated as a failure here, because QuitaMarca would skip the deletion for
    // it.
    if (marca.isEmpty()) throw std::runtime_error("BOOKMARKS_REPORTES did not return the row's key");
    return marca;
}

// The commit also runs for an empty key, so a call without a mark still ends the write action.
void InvDocumentos::QuitaMarca(const QByteArray& marca) {
    AccionEscritura tr(m_c);
    if (!marca.isEmpty()) {
        fb::Statement& s = q(QStringLiteral("DELETE FROM BOOKMARKS_REPORTES WHERE RDB$DB_KEY = :k"));
        s.setParam(QStringLiteral("k"), marca);
        s.exec();
    }
    tr.commit();
}
