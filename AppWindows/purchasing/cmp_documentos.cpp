/*
 * Loads stored purchase documents, checks whether they may be changed or saved, cancels them, and
 * stores their amount in words and their CFDI. Carga turns a folio into an id for CargaId, which
 * reads the header, the lines, their batches and the links, and notes the version that LeeVersion
 * can later be compared with. The checks and Cancelar answer with a ResultadoCompra, while loads,
 * SaveCantLetra and GuardaXml let exceptions through. Writes go to the transaction escritura
 * gives, and none of these methods commits it, so the caller must end it.
 */
#include "cmp_documentos.h"
#include "cmp_documentos_apoyo.h"

#include "purchasing/cmp_folios.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/error.h"
#include "fb/transaction.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

const QString CmpDocumentos::MsgModificadoOtro =
    QStringLiteral("El documento fue modificado por otro usuario. Ciérrelo y vuelva a abrirlo.");
const QString CmpDocumentos::MsgSinAlmacen =
    QStringLiteral("Debe configurar un Almacén para compras en el apartado de Configuración");
const QString CmpDocumentos::MsgFolioExiste = QStringLiteral("Ya existe un documento con el mismo folio.");
const QString CmpDocumentos::MsgCreditos =
    QStringLiteral("El documento tiene creditos aplicados, No es posible modificarlo.");
const QString CmpDocumentos::MsgNoEncontrado = QStringLiteral("No se encontró la compra con folio: ");

namespace cmpdoc {

const QString TituloError = QStringLiteral("Error");

ResultadoCompra resultado(const QString& texto, const QString& titulo, int flags, ResultadoCompra::Foco foco) {
    ResultadoCompra r;
    r.texto = texto;
    r.titulo = titulo;
    r.flags = flags;
    r.foco = foco;
    return r;
}

ResultadoCompra aviso(const QString& texto) {
    return ResultadoAviso<ResultadoCompra>(texto);
}

ResultadoCompra bien() {
    ResultadoCompra r;
    r.ok = true;
    return r;
}

// Turns an exception into the message shown to the user. A database error keeps its code and goes
// through TextoErrorDatos with the texts prepared here; the program's own exceptions give their
// text as it is, and the rest give what().
ResultadoCompra falloGuardar(const std::exception& e, const QString& folioProv) {
    ResultadoCompra r;
    r.flags = mb::IconError;
    if (const auto* db = dynamic_cast<const fb::Error*>(&e)) {
        r.codigo = db->code();
        r.titulo = TituloErrorDatos;
        QHash<qint64, QString> propios;
        propios.insert(fb::gds::foreign_key,
                       QStringLiteral("No fue posible encontrar un valor\r\r") + db->text());
        // One error code stands for two failures, so the exception's name in the text tells them
        // apart: with EX_DOCTO_IN_DUPLICADO the document is already in inventories, otherwise it
        // is reported as already in accounts payable under the supplier's folio.
        if (db->text().contains(QLatin1String("EX_DOCTO_IN_DUPLICADO")))
            propios.insert(335544517,
                           QStringLiteral("El documento ya existe en inventarios, verifique el consecutivo"));
        else
            propios.insert(335544517, QStringLiteral("El documento con folio: ") + folioProv +
                                          QStringLiteral(", ya existe en cuentas por pagar.\r\r") +
                                          db->text());
        r.texto = TextoErrorDatos(*db, propios);
        return r;
    }
    r.titulo = TituloError;
    if (const auto* c = dynamic_cast<const cmp::ErrorCompra*>(&e))
        r.texto = c->texto();
    else if (const auto* g = dynamic_cast<const ErrorRegistro*>(&e))
        r.texto = g->texto();
    else
        r.texto = QString::fromUtf8(e.what());
    return r;
}

fb::ParamValue textoONulo(const QString& t) {
    // An empty text is stored as NULL. Blanks are not empty, so a caller that wants them as NULL
    // must trim first.
    if (t.isEmpty()) return std::monostate{};
    return t;
}

// Sets a savepoint that lasts as long as the object: leaving the scope without libera undoes what
// was done since, and keeps the earlier work of the transaction. The name is fixed, and Firebird
// lets a second savepoint of the same name replace the first, so do not nest two in one
// transaction.
Punto::Punto(fb::Database& db, fb::Transaction& tr) : m_db(db), m_tr(tr) {
    ejecuta(QStringLiteral("SAVEPOINT KVO_CMP"));
}

Punto::~Punto() {
    if (m_hecho) return;
    // Often runs while another exception is on its way out, and an exception leaving a destructor
    // would end the program, so a failure here is swallowed.
    try {
        ejecuta(QStringLiteral("ROLLBACK TO SAVEPOINT KVO_CMP"));
    } catch (const std::exception&) {
        // a lost connection has nothing left to undo
    }
}

void Punto::libera() {
    // ONLY drops this savepoint and no later one. The work stays pending in the transaction:
    // releasing is not committing.
    ejecuta(QStringLiteral("RELEASE SAVEPOINT KVO_CMP ONLY"));
    // Marked only after the release has worked, so if it throws the destructor still rolls back.
    m_hecho = true;
}

void Punto::ejecuta(const QString& sql) {
    fb::Statement s(m_db, &m_tr);
    s.setSql(sql);
    s.exec();
}

} // namespace cmpdoc

using namespace cmpdoc;

namespace {

// Gives the plain text of a failure, without the translation by error code that falloGuardar
// makes.
QString textoDe(const std::exception& e) {
    if (const auto* db = dynamic_cast<const fb::Error*>(&e)) return db->text();
    if (const auto* c = dynamic_cast<const cmp::ErrorCompra*>(&e)) return c->texto();
    return QString::fromUtf8(e.what());
}

} // namespace

// ---- The store ----

CmpDocumentos::CmpDocumentos(Conexiones& c, AlmacenRegistro& registro) : PreciosCompra(c, registro) {}

CmpDocumentos::~CmpDocumentos() = default;

// Gives the store's own write transaction when there is one, else the connection's shared one, and
// starts it when idle. An active one is joined as it is, so new work is committed or undone
// together with what is already pending there.
fb::Transaction& CmpDocumentos::escritura() {
    if (m_escritura) {
        if (!m_escritura->active()) m_escritura->start();
        return *m_escritura;
    }
    if (!m_c.fbUpdateTrans.active()) m_c.TStart();
    return m_c.fbUpdateTrans;
}

// ---- Load ----

std::optional<DocumentoCompra> CmpDocumentos::Carga(QChar tipo, const QString& folio) {
    fb::Statement& s = lectura(
        QStringLiteral("SELECT FIRST 1 DOCTO_CM_ID FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f "
                       "ORDER BY DOCTO_CM_ID"));
    s.setParam(QStringLiteral("t"), QString(tipo));
    // The column is compared with the full form of the folio, so what was typed is trimmed and
    // completed first. CargaId goes the other way with FolioCorto.
    s.setParam(QStringLiteral("f"), FolioCompleto(Trim(folio), cmp::LargoFolio));
    s.exec();
    const int id = s.next() ? s.field(0).asInt() : 0;
    s.close();
    if (id <= 0) return std::nullopt;
    return CargaId(id);
}

// Builds the document in a fixed order: the header first, then the lines, which need the header's
// currency, then their batches, which need the lines, and last the links. An unknown id gives
// nullopt, not an empty document.
std::optional<DocumentoCompra> CmpDocumentos::CargaId(int id) {
    fb::Statement& h = lectura(QStringLiteral(
        "SELECT TIPO_DOCTO, FOLIO, FECHA, CLAVE_PROV, PROVEEDOR_ID, FOLIO_PROV, ALMACEN_ID, MONEDA_ID, "
        "TIPO_DSCTO, DSCTO_PCTJE, DSCTO_IMPORTE, ESTATUS, DESCRIPCION, COND_PAGO_ID, FECHA_HORA_CREACION, "
        "FECHA_HORA_ULT_MODIF, COALESCE(FLETES, 0) + COALESCE(OTROS_CARGOS, 0) + COALESCE(GASTOS_ADUANALES, 0) + "
        "COALESCE(OTROS_GASTOS, 0) - COALESCE(TOTAL_RETENCIONES, 0) FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"));
    h.setParam(QStringLiteral("id"), qint64(id));
    h.exec();
    if (!h.next()) {
        h.close();
        return std::nullopt;
    }
    DocumentoCompra d;
    d.nuevo = false;
    d.id = id;
    d.tipo = h.field(0).asString().at(0);
    d.folio = FolioCorto(h.field(1).asString());
    d.fecha = h.field(2).asDate();
    d.claveProv = h.field(3).asString();
    d.proveedorId = h.field(4).asInt();
    d.folioProv = FolioCorto(h.field(5).asString());
    d.almacenId = h.field(6).asInt();
    d.monedaId = h.field(7).asInt();
    // descuentoExtra holds either a percentage or an amount, so it means nothing without
    // tipoDescuento. Any TIPO_DSCTO other than "P" is read as an amount.
    if (h.field(8).asString() == QLatin1String("P")) {
        d.tipoDescuento = cmp::TipoDescuento::Porcentaje;
        d.descuentoExtra = h.field(9).asCurrency();
    } else {
        d.tipoDescuento = cmp::TipoDescuento::Importe;
        d.descuentoExtra = h.field(10).asCurrency();
    }
    d.estatus = h.field(11).asString();
    d.descripcion = h.field(12).asString();
    d.plazoProv = h.field(13).asInt();
    if (!h.field(14).isNull()) d.horaCreacion = h.field(14).asDateTime().time();
    // Start of the snapshot that tells whether someone else has changed the document; the received
    // units join it in the line loop. It must be filled the same way as in leeVersion, or an
    // untouched document would compare as changed.
    d.version.estatus = d.estatus;
    if (!h.field(15).isNull()) d.version.ultModif = h.field(15).asDateTime();
    d.cargosErp = h.field(16).asCurrency();
    h.close();

    // "OrdenarArticulosAlf": lines shown by article name; their positions stay as stored
    const bool porNombre = ajustes::LeeSiNo(m_registro, ajustes::OrdenarArticulosAlf);
    // The LEFT JOIN keeps a line whose article row is gone. The subquery gives one tax rate per
    // line, the highest: an article with rates of 0 and 16 gets 16. The line id ends both
    // orderings, so lines with equal positions come out in the same order at each load.
    fb::Statement& l = lectura(QStringLiteral(
        "SELECT D.DOCTO_CM_DET_ID, D.ARTICULO_ID, D.CLAVE_ARTICULO, A.NOMBRE, D.UNIDADES, D.UMED, "
        "D.PRECIO_UNITARIO, D.PCTJE_DSCTO, D.UNIDADES_REC_DEV, D.CONTENIDO_UMED, D.POSICION, D.NOTAS, "
        "A.SEGUIMIENTO, A.ES_ALMACENABLE, A.ES_JUEGO, "
        "(SELECT MAX(I.PCTJE_IMPUESTO) FROM IMPUESTOS_ARTICULOS IA JOIN IMPUESTOS I "
        "ON I.IMPUESTO_ID = IA.IMPUESTO_ID WHERE IA.ARTICULO_ID = D.ARTICULO_ID) "
        "FROM DOCTOS_CM_DET D LEFT JOIN ARTICULOS A ON A.ARTICULO_ID = D.ARTICULO_ID "
        "WHERE D.DOCTO_CM_ID = :id ORDER BY ") +
        (porNombre ? QStringLiteral("A.NOMBRE, D.POSICION, D.DOCTO_CM_DET_ID") : QStringLiteral("D.POSICION, D.DOCTO_CM_DET_ID")));
    l.setParam(QStringLiteral("id"), qint64(id));
    l.exec();
    while (l.next()) {
        LineaCompra x;
        x.idDet = l.field(0).asInt();
        x.articuloId = l.field(1).asInt();
        x.clave = l.field(2).asString();
        x.articulo = l.field(3).asString();
        x.cantidad = cmp::AEscala(l.field(4).asDecimal(), cmp::EscalaCantidad);
        x.unidad = l.field(5).asString();
        x.precio = l.field(6).asCurrency();
        x.descuento = cmp::AEscala(l.field(7).asDecimal(), cmp::EscalaPorcentaje);
        x.recibido = cmp::AEscala(l.field(8).asDecimal(), cmp::EscalaCantidad);
        x.contenido = l.field(9).asDecimal();
        x.partida = l.field(10).asInt();
        x.nota = l.field(11).asString();
        const QString seg = l.field(12).asString();
        x.seguimiento = seg.isEmpty() ? QChar() : seg.at(0);
        // The two flags lean opposite ways: anything but 'N' counts as storable, while only 'S'
        // makes a kit.
        x.almacenable = l.field(13).asString() != QLatin1String("N");
        x.juego = l.field(14).asString() == QLatin1String("S");
        // An article without taxes gives NULL here, and the rate keeps its default of 0.
        if (!l.field(15).isNull())
            x.porcImpuesto = cmp::AEscala(l.field(15).asDecimal(), cmp::EscalaPorcentaje);
        x.costoInicial = x.precio;
        x.monedaId = d.monedaId;
        // Neto and impuestos are not read from the database but worked out from the fields above,
        // so the call has to come after the price, quantity, discount and rate are set.
        x.Calcula();
        // Kept as a raw integer at EscalaCantidad, the form leeRecibidos uses, so the two maps can
        // be compared directly.
        d.version.recibidos.insert(x.idDet, x.recibido.rescaled(cmp::EscalaCantidad).value);
        d.lineas.append(x);
    }
    l.close();
    if (porNombre) {
        // repeated or missing positions are numbered in position order, whatever order shows them
        DocumentoCompra enOrden;
        enOrden.lineas = d.lineas;
        // Lines shown as ids 30, 10, 20 with positions 3, 1, 1 are sorted here to 10, 20, 30 and
        // numbered 1, 2, 3. Copied back by id, the shown lines get 3, 1, 2 and keep their order by
        // name.
        std::stable_sort(enOrden.lineas.begin(), enOrden.lineas.end(), [](const LineaCompra& a, const LineaCompra& b) {
            return a.partida != b.partida ? a.partida < b.partida : a.idDet < b.idDet;
        });
        enOrden.NormalizaPartidas();
        QHash<int, int> partidas;
        for (const LineaCompra& x : enOrden.lineas)
            partidas.insert(x.idDet, x.partida);
        for (LineaCompra& x : d.lineas)
            x.partida = partidas.value(x.idDet, x.partida);
        // Only the sorted copy was numbered, so its next position has to be brought over; in the
        // example above it is 4.
        d.siguientePartida = std::max(d.siguientePartida, enOrden.siguientePartida);
    } else {
        // The query already gave the lines in position order, so they can be numbered in place.
        d.NormalizaPartidas();
    }

    CargaNumLotes(d);

    fb::Statement& g = lectura(QStringLiteral(
        "SELECT FIRST 1 1 FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id"));
    g.setParam(QStringLiteral("id"), qint64(id));
    g.exec();
    d.tieneLigas = g.next();
    g.close();
    return d;
}

std::optional<VersionCompra> CmpDocumentos::LeeVersion(int id) {
    // Read in the write transaction, so the answer includes what that transaction has itself
    // changed and not yet committed. It also starts the transaction when idle.
    return leeVersion(id, escritura());
}

// Reads again just the parts of a document that VersionCompra compares. nullopt means that the
// document no longer exists, which a caller must tell apart from a changed version.
std::optional<VersionCompra> CmpDocumentos::leeVersion(int id, fb::Transaction& tr) {
    fb::Statement& h =
        q(QStringLiteral("SELECT ESTATUS, FECHA_HORA_ULT_MODIF FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), tr);
    h.setParam(QStringLiteral("id"), qint64(id));
    h.exec();
    if (!h.next()) {
        h.close();
        return std::nullopt;
    }
    VersionCompra v;
    v.estatus = h.field(0).asString();
    if (!h.field(1).isNull()) v.ultModif = h.field(1).asDateTime();
    h.close();
    leeRecibidos(id, tr, v);
    return v;
}

void CmpDocumentos::leeRecibidos(int id, fb::Transaction& tr, VersionCompra& v) {
    // Takes in each line of the document, received or not, so a line added or deleted by someone
    // else also makes the versions differ. Bringing the units to one scale makes 2 and 2.00 the
    // same integer.
    fb::Statement& l = q(
        QStringLiteral("SELECT DOCTO_CM_DET_ID, UNIDADES_REC_DEV FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"), tr);
    l.setParam(QStringLiteral("id"), qint64(id));
    l.exec();
    while (l.next())
        v.recibidos.insert(l.field(0).asInt(),
                           cmp::AEscala(l.field(1).asDecimal(), cmp::EscalaCantidad).value);
    l.close();
}

// Reads the batches of the whole document in one query and hands them to their lines through a map
// from line id to index. The lines must be loaded already with their stored ids. Rows are appended
// and nothing is cleared, so a second call on the same document would double them.
void CmpDocumentos::CargaNumLotes(DocumentoCompra& d) {
    QHash<int, int> porId; // line id -> index
    for (int i = 0; i < d.lineas.size(); ++i)
        porId.insert(d.lineas[i].idDet, i);
    fb::Statement& b = lectura(QStringLiteral(
        "SELECT G.DOCTO_CM_DET_ID, G.ART_DISCRETO_ID, G.UNIDADES, AD.CLAVE, AD.TIPO, AD.FECHA "
        "FROM DESGLOSE_EN_DISCRETOS_CM G JOIN DOCTOS_CM_DET D ON D.DOCTO_CM_DET_ID = G.DOCTO_CM_DET_ID "
        "JOIN ARTICULOS_DISCRETOS AD ON AD.ART_DISCRETO_ID = G.ART_DISCRETO_ID "
        "WHERE D.DOCTO_CM_ID = :id ORDER BY AD.CLAVE, G.DESGLOSE_DISCRETO_CM_ID"));
    b.setParam(QStringLiteral("id"), qint64(d.id));
    b.exec();
    while (b.next()) {
        const auto it = porId.constFind(b.field(0).asInt());
        // A row whose line is not in d is passed over.
        if (it == porId.constEnd()) continue;
        DiscretoCompra x;
        x.idNum = b.field(1).asInt();
        x.unidades = cmp::AEscala(b.field(2).asDecimal(), cmp::EscalaCantidad);
        x.clave = b.field(3).asString();
        const QString t = b.field(4).asString();
        // An empty kind becomes a null QChar, which matches neither 'L' nor 'S'.
        x.tipo = t.isEmpty() ? QChar() : t.at(0);
        if (!b.field(5).isNull()) x.fecha = b.field(5).asDate();
        d.lineas[*it].discretos.append(x);
    }
    b.close();
}

// ---- Checks ----

bool CmpDocumentos::RevisarCreditos(int id) {
    // Follows the link from the purchase to its accounts payable document and asks whether any
    // amount of type 'R' is applied to that one. CANCELADO may be 'N' or 'S', so a cancelled
    // amount blocks the document as well.
    fb::Statement& s = lectura(
        QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_ENTRE_SIS E JOIN IMPORTES_DOCTOS_CP I ON "
                       "I.DOCTO_CP_ACR_ID = E.DOCTO_DEST_ID "
                       "WHERE E.CLAVE_SIS_DEST = 'CP' AND E.CLAVE_SIS_FTE = 'CM' AND E.DOCTO_FTE_ID = :id "
                       "AND I.TIPO_IMPTE = 'R' AND I.CANCELADO IN ('N', 'S')"));
    s.setParam(QStringLiteral("id"), qint64(id));
    s.exec();
    const bool hay = s.next();
    s.close();
    return hay;
}

// Compares the integration settings in force with the inventory and accounts payable documents
// that this one really has. Applied credits refuse it first, whatever its kind or lines; then the
// links decide whose inventory documents count, and only then are the modes compared. An exception
// on the way also comes back as a result.
ResultadoCompra CmpDocumentos::ValidarIntegracion(const DocumentoCompra& d) {
    try {
        const QString modoIn = registroErp(QStringLiteral("INTEG_IN_CM"));
        const QString modoCp = registroErp(QStringLiteral("INTEG_CP_CM"));
        auto cuenta = [&](int id, const QString& destino) {
            fb::Statement& s = lectura(QStringLiteral(
                "SELECT COUNT(*) FROM DOCTOS_ENTRE_SIS WHERE CLAVE_SIS_FTE = 'CM' AND DOCTO_FTE_ID = :id "
                "AND CLAVE_SIS_DEST = :d"));
            s.setParam(QStringLiteral("id"), qint64(id));
            s.setParam(QStringLiteral("d"), destino);
            s.exec();
            const qint64 n = s.next() ? s.field(0).asInt64() : 0;
            s.close();
            return n;
        };
        // Not const, unlike nCp: the links below may replace it with the count of the source
        // reception.
        qint64 nIn = cuenta(d.id, QStringLiteral("IN"));
        const qint64 nCp = cuenta(d.id, QStringLiteral("CP"));

        if (RevisarCreditos(d.id)) {
            ResultadoCompra r = aviso(MsgCreditos);
            // Lets the caller tell this refusal from the others without comparing texts.
            r.credApl = true;
            return r;
        }

        // The links as the editor reads them: orders and receptions from the source side, purchases
        // (and documents without destinations) from the destination side; the last one read counts.
        const bool desdeFuente = d.tipo != QLatin1Char('C');
        auto ligas = [&](bool comoFuente) {
            fb::Statement& s = lectura(
                comoFuente ? QStringLiteral(
                                 "SELECT L.DOCTO_CM_FTE_ID, L.DOCTO_CM_DEST_ID, C.TIPO_DOCTO FROM "
                                 "DOCTOS_CM_LIGAS L JOIN DOCTOS_CM C ON C.DOCTO_CM_ID = L.DOCTO_CM_DEST_ID "
                                 "WHERE L.DOCTO_CM_FTE_ID = :id ORDER BY L.DOCTO_CM_LIGA_ID")
                           : QStringLiteral(
                                 "SELECT L.DOCTO_CM_FTE_ID, L.DOCTO_CM_DEST_ID, C.TIPO_DOCTO FROM "
                                 "DOCTOS_CM_LIGAS L JOIN DOCTOS_CM C ON C.DOCTO_CM_ID = L.DOCTO_CM_FTE_ID "
                                 "WHERE L.DOCTO_CM_DEST_ID = :id ORDER BY L.DOCTO_CM_LIGA_ID"));
            s.setParam(QStringLiteral("id"), qint64(d.id));
            s.exec();
            // Each row overwrites the one before, so the last link stands. fteOR is used only when
            // that last type is "R" or "O", and so it belongs to the same row as tipo.
            struct Ultima {
                bool hay = false;
                QString tipo;
                int fteOR = 0;
            } u;
            while (s.next()) {
                u.hay = true;
                u.tipo = s.field(2).asString();
                if (u.tipo == QLatin1String("R") || u.tipo == QLatin1String("O"))
                    u.fteOR = s.field(0).asInt();
            }
            s.close();
            return u;
        };
        auto u = ligas(desdeFuente);
        // A reception with no destinations is looked at again as a destination, which finds the
        // order it came from. A purchase was already read from that side.
        if (!u.hay && desdeFuente) u = ligas(false);
        if (u.hay && (u.tipo == QLatin1String("R") || u.tipo == QLatin1String("O"))) {
            // a purchase made from a reception is judged by the reception's inventory documents
            const bool deRecepcion = d.tipo == QLatin1Char('C') && u.tipo == QLatin1String("R");
            // For purchase 50 made from reception 40 the count is taken for 40. In the other cases
            // the document's own id is counted again.
            nIn = cuenta(deRecepcion ? u.fteOR : d.id, QStringLiteral("IN"));
        }

        // exempt only when no line is storable or a kit
        bool exento = true;
        for (const LineaCompra& l : d.lineas)
            if (l.esLinea() && (l.almacenable || l.juego)) exento = false;
        if (exento) return bien();

        // True when setting and facts disagree: 'N' with documents present, or 'S' with none. Any
        // other value of the setting refuses nothing.
        auto distinto = [](const QString& modo, qint64 n) {
            return (modo == QLatin1String("N") && n > 0) || (modo == QLatin1String("S") && n == 0);
        };
        // Receptions are judged by inventories alone and purchases by inventories and accounts
        // payable; an order reaches the end and is accepted.
        if (d.tipo == QLatin1Char('R') && distinto(modoIn, nIn))
            return aviso(
                QStringLiteral("No es posible modificar la recepción que fue creada en modo de Integración "
                               "con Inventarios diferente al modo que está vigente."));
        if (d.tipo == QLatin1Char('C')) {
            if (distinto(modoIn, nIn))
                return aviso(
                    QStringLiteral("No es posible modificar una compra que fue creada en modo de "
                                   "Integración con Inventarios diferente al modo que está vigente."));
            if (distinto(modoCp, nCp))
                return aviso(
                    QStringLiteral("No es posible modificar una compra que fue creada en modo de "
                                   "Integración con Cuentas por Pagar diferente al modo que está vigente."));
        }
        return bien();
    } catch (const std::exception& e) {
        return falloGuardar(e, d.folioProv);
    }
}

// Runs the checks before a save and stops at the first that fails, so their order decides which
// message the user sees. Most results name the field to go to. Nothing is caught here: a database
// failure in the invoice check reaches the caller.
ResultadoCompra CmpDocumentos::ValidaCompra(const DocumentoCompra& d) {
    using Foco = ResultadoCompra::Foco;
    if (d.proveedorId == 0)
        return resultado(QStringLiteral("Debe seleccionar un proveedor"), TituloError, mb::IconError,
                         Foco::Proveedor);
    // Today is accepted and tomorrow refused, by the clock of the computer running the program.
    if (d.fecha > QDate::currentDate())
        return resultado(
            QStringLiteral("La fecha de la compra es mayor a la fecha actual, favor de verificar."),
            QStringLiteral("ERROR"), mb::IconError, Foco::Fecha);
    int conArticulo = 0;
    for (const LineaCompra& l : d.lineas)
        if (l.esLinea()) ++conArticulo;
    if (conArticulo == 0)
        return resultado(QStringLiteral("No existen artículos agregados a la compra, favor de verificar."),
                         QStringLiteral("ERROR"), mb::IconError, Foco::Lineas);
    // Totales works the lines out again and so changes the document; a copy leaves the caller's as
    // it was.
    DocumentoCompra copia = d;
    const cmp::Totales t = copia.Totales();
    if (cmp::DescuentoExcesivo(d.tipoDescuento, d.descuentoExtra, t.PreSubTotal))
        return resultado(cmp::TextoDescuentoExcesivo(d.tipoDescuento), QStringLiteral("Compras"),
                         mb::IconInformation, Foco::Descuento);
    if (d.tipo == QLatin1Char('C')) {
        if (Empty(d.folioProv))
            return resultado(QStringLiteral("Indique un folio para el documento del proveedor"),
                             QStringLiteral("Factura"), mb::IconInformation, Foco::Factura);
        // Makes the write transaction active even if the check then refuses the document, so the
        // caller has to end it in either case.
        fb::Transaction& tr = escritura();
        fb::Statement& s = q(QStringLiteral("SELECT * FROM KVO_REVISA_FACTURA_PROV(:f, :p, :id)"), tr);
        s.setParam(QStringLiteral("f"), FolioCompleto(Trim(d.folioProv), cmp::LargoFolio));
        s.setParam(QStringLiteral("p"), qint64(d.proveedorId));
        // A new document has no stored id to name, so it passes 0.
        s.setParam(QStringLiteral("id"), qint64(d.nuevo ? 0 : d.id));
        s.exec();
        const qint64 n = s.next() ? s.field(0).asInt64() : 0;
        s.close();
        if (n > 0)
            return resultado(QStringLiteral("La factura ") + d.folioProv +
                                 QStringLiteral(" ya está registrada para este proveedor"),
                             QStringLiteral("Advertencia"), mb::IconError, Foco::Factura);
    }
    // Goes by index because the result tells which line to go to, and blank lines count in that
    // index: a blank line followed by one with quantity 0 gives linea 1. The sign of the raw value
    // is enough, whatever its scale.
    for (qsizetype i = 0; i < d.lineas.size(); ++i) {
        const LineaCompra& l = d.lineas[i];
        if (l.esLinea() && l.cantidad.value <= 0) {
            ResultadoCompra r = resultado(
                QStringLiteral("Debe escribir una cantidad válida para el artículo: \r") + l.articulo,
                TituloError, mb::IconError, Foco::Cantidad);
            r.linea = int(i);
            return r;
        }
    }
    // A total of exactly zero may be saved; only a negative one is refused.
    if (t.Total < Currency())
        return resultado(QStringLiteral("Para guardar el total debe ser mayor o igual que cero"), TituloError,
                         mb::IconError);
    if (t.Partidas == 0)
        return resultado(QStringLiteral("No ha capturado artículos en la compra"), TituloError, mb::IconError,
                         Foco::Lineas);
    return bien();
}
// ---- Cancel, amount in words, CFDI, links ----

QString CmpDocumentos::RechazoCancelacion(const QString& estatus) {
    // An empty answer means that the status allows cancelling, and any status other than these
    // three does, an empty one included.
    if (estatus == QLatin1String("C"))
        return QStringLiteral("No es posible cancelar un documento que ya ha sido cancelado.");
    if (estatus == QLatin1String("F")) return QStringLiteral("No es posible cancelar un documento facturado.");
    if (estatus == QLatin1String("R")) return QStringLiteral("No es posible cancelar un documento recibido.");
    return {};
}

// Judges the status on the screen before touching the database, then the credits, and then relies
// on the UPDATE to prove that the stored status is still the one shown. The caller must commit
// after a good result.
ResultadoCompra CmpDocumentos::Cancelar(int id, const QString& estatusMostrado) {
    auto rechazoDe = [](const QString& e) -> std::optional<ResultadoCompra> {
        const QString txt = RechazoCancelacion(e);
        if (txt.isEmpty()) return std::nullopt;
        return aviso(txt);
    };
    if (auto r = rechazoDe(estatusMostrado)) return *r;
    try {
        if (RevisarCreditos(id)) {
            ResultadoCompra r = aviso(MsgCreditos);
            r.credApl = true;
            return r;
        }
        fb::Transaction& tr = escritura();
        // From here each early return and each exception undoes the work, so the status and the
        // links change together or not at all.
        Punto punto(m_c.fbDatabase, tr);
        // The status in the WHERE is the guard against other users: if it is no longer the one
        // shown, no row matches and nothing is overwritten.
        fb::Statement& u =
            q(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'C' WHERE DOCTO_CM_ID = :id AND ESTATUS = :e"),
              tr);
        u.setParam(QStringLiteral("id"), qint64(id));
        u.setParam(QStringLiteral("e"), estatusMostrado);
        u.exec();
        if (u.rowsAffected() != 1) {
            // Reads the status again to give the real reason. If it is now "F" the user is told
            // that the document is invoiced; if it can still be cancelled, or the row is gone, the
            // general message is given.
            fb::Statement& s = q(QStringLiteral("SELECT ESTATUS FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), tr);
            s.setParam(QStringLiteral("id"), qint64(id));
            s.exec();
            const QString actual = s.next() ? s.field(0).asString() : QString();
            s.close();
            if (auto r = rechazoDe(actual)) return *r;
            return aviso(MsgModificadoOtro);
        }
        // Removes the links on both sides, whether the document was the source or the destination.
        fb::Statement& l =
            q(QStringLiteral(
                  "DELETE FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id"),
              tr);
        l.setParam(QStringLiteral("id"), qint64(id));
        l.exec();
        // Has to stay the last step: anything after it would no longer be undone on failure.
        punto.libera();
    } catch (const std::exception& e) {
        // By now the savepoint has been rolled back, as punto went out of scope before the handler
        // ran.
        return resultado(QStringLiteral("Error: \r") + textoDe(e), TituloError, mb::IconError);
    }
    return bien();
}

// Must run after the document's rows are written in the same transaction, as the total is worked
// out from what that transaction sees.
void CmpDocumentos::SaveCantLetra(int id) {
    fb::Transaction& tr = escritura();
    fb::Statement& t = q(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:docto_id,'S')"), tr);
    t.setParam(QStringLiteral("docto_id"), qint64(id));
    t.exec();
    Currency total;
    // Taken by its place among the columns of SELECT *, so a change in the procedure's output
    // columns would silently pick another amount. With no row the total stays zero and is still
    // written out in words.
    if (t.next()) total = t.field(13).asCurrency();
    t.close();
    const QString letra = QLatin1Char('(') + Num2Letra(total, QLatin1Char('M')) + QLatin1Char(')');
    // MATCHING on id_docto keeps one text per document: a second save replaces the first.
    fb::Statement& u = q(QStringLiteral("UPDATE or INSERT into KVO_CANT_LETRA   (id_docto, cantidad_letra) "
                                        "values(:docto_id, :cant_letra) MATCHING (id_docto)"),
                         tr);
    u.setParam(QStringLiteral("docto_id"), qint64(id));
    u.setParam(QStringLiteral("cant_letra"), letra);
    u.exec();
}

// Entry point for callers outside a save; guardaXml takes the transaction as an argument, so it
// can also be part of work already under way.
void CmpDocumentos::GuardaXml(int id, const QByteArray& xml) {
    guardaXml(id, xml, escritura());
}

void CmpDocumentos::guardaXml(int id, const QByteArray& xml, fb::Transaction& tr) {
    fb::Statement& u = q(QStringLiteral("UPDATE CFD_RECIBIDOS SET FECHA = CURRENT_DATE, XML = :x "
                                        "WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :id"),
                         tr);
    u.setParam(QStringLiteral("x"), xml);
    u.setParam(QStringLiteral("id"), qint64(id));
    u.exec();
    // No row was there to update, so this is the document's first CFDI and it is inserted.
    // Updating first keeps a replaced CFDI from leaving two rows.
    if (u.rowsAffected() == 0) {
        fb::Statement& i = q(
            QStringLiteral("INSERT INTO CFD_RECIBIDOS (CFD_RECIBIDO_ID, CLAVE_SISTEMA, DOCTO_ID, FECHA, XML) "
                           "VALUES (-1, 'CM', :id, CURRENT_DATE, :x)"),
            tr);
        i.setParam(QStringLiteral("id"), qint64(id));
        i.setParam(QStringLiteral("x"), xml);
        i.exec();
    }
    // Marks the document in the same transaction as the bytes, so the flag and the CFDI are
    // committed or undone together.
    fb::Statement& c = q(QStringLiteral("UPDATE DOCTOS_CM SET TIENE_CFD = 'S' WHERE DOCTO_CM_ID = :id"), tr);
    c.setParam(QStringLiteral("id"), qint64(id));
    c.exec();
}

int CmpDocumentos::EstaEnOrden(int idA, int idDocFte, int idDetFte) {
    // by the line's id: positions may have been numbered anew at load
    if (idDetFte <= 0) return 0;
    // The article and the document must match along with the line id, so a line whose article was
    // changed since no longer counts as coming from that source. The answer is the same id, or 0
    // when there is no such line.
    fb::Statement& s =
        lectura(QStringLiteral("SELECT FIRST 1 DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE ARTICULO_ID = :a "
                               "AND DOCTO_CM_DET_ID = :p AND DOCTO_CM_ID = :d"));
    s.setParam(QStringLiteral("a"), qint64(idA));
    s.setParam(QStringLiteral("p"), qint64(idDetFte));
    s.setParam(QStringLiteral("d"), qint64(idDocFte));
    s.exec();
    const int id = s.next() ? s.field(0).asInt() : 0;
    s.close();
    return id;
}
