// The purchase store's save: the desktop editor's and the handhelds' upload, by the same steps;
// what differs between them is their Llamante.

#include "cmp_documentos.h"
#include "cmp_documentos_apoyo.h"

#include "purchasing/cmp_folios.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/transaction.h"

using namespace cmpdoc;

namespace {

// A refusal found inside the transaction: the savepoint is undone and the result shown.
struct Rechazo {
    // guarda() returns this result as it stands, so a refusal keeps its own text, icon and focus
    // instead of going through falloGuardar() like other exceptions.
    ResultadoCompra r;
};

// The same default is used twice in a save, for the inserted ESTATUS and for the status handed
// back in the document, so the editor and the row agree when the document came without one.
QString estatusInicial(QChar tipo) {
    return tipo == QLatin1Char('C') ? QStringLiteral("N") : QStringLiteral("P");
}

// A link read before a re-save, with its line links.
struct LigaLeida {
    // ReponeLigas() inserts the link again under this same id, so a re-save does not renumber it.
    int id = 0;
    int fte = 0;
    int dest = 0;
    // A pair of line ids. Which of the two belongs to the document being saved depends on the side
    // of the link it is on.
    struct Det {
        int fte = 0;
        int dest = 0;
    };
    QList<Det> det;
};

} // namespace

struct CmpDocumentos::Ajustes {
    // Also stays empty for a re-save and for an upload, since neither goes through LeeSerie().
    QString serie;               // of the kind; empty: the folio is typed
    std::optional<int> sucursal; // a new desktop document's branch
};

struct CmpDocumentos::Guardado {
    // Set before the folio's length is checked, so guarda() can hand the folio back even when the
    // save is refused or fails later.
    QString folio;
};

// What the header's write leaves to the lines' write and to the due dates.
struct CmpDocumentos::Encabezado {
    int ligaNueva = 0;      // the elaboration's new link from its source
    QList<LigaLeida> ligas; // a re-save's links as read before the delete
    // Has to be read before BorraGuardado(), which deletes those rows; Vencimientos() uses it
    // after the lines are written.
    bool teniaVencimientos = false;
    int ligasEscritas = 0; // links the lines' write stored
};

// What a re-save carries over the delete of the stored header. A new document starts the ERP's
// charges, withholdings, prompt-payment discount and accounting mark as below.
struct CmpDocumentos::Anterior {
    QString creador;
    QDateTime creacion;
    // A re-save writes this warehouse back and not the document's almacenId; a stored NULL stays
    // NULL.
    std::optional<int> almacen;
    std::optional<int> sucursal;
    // These are parameter values and not plain amounts so that a stored NULL goes back as NULL and
    // does not turn into zero.
    fb::ParamValue fletes = Currency(), otrosCargos = Currency(), retenciones = Currency(),
                   aduanales = Currency(), otrosGastos = Currency();
    fb::ParamValue pctjeDsctoPpag = fb::Decimal{0, 0};
    fb::ParamValue contabilizado = QStringLiteral("N");
    fb::ParamValue fechaDsctoPpag;
    struct Cfd {
        int id = 0;
        QDate fecha;
        QByteArray xml;
    };
    // None when the stored document had no CFDI. It decides TIENE_CFD when the editor left the
    // CFDI untouched.
    std::optional<Cfd> cfd;
};

// With no usuario and no cifras, the header is signed by the connection's user and its amounts
// come from the document itself.
CmpDocumentos::Llamante CmpDocumentos::Llamante::Editor() {
    Llamante ll;
    ll.revisa = true;
    ll.folioDeSerie = true;
    ll.conAnexos = true;
    return ll;
}

// Keeps a pointer to the upload's figures, not a copy, so `s` must outlive the save. The three
// flags stay false: no editor checks, the folio as sent, and no CFDI, batches or source link.
CmpDocumentos::Llamante CmpDocumentos::Llamante::Subida(const SubidaCompra& s) {
    Llamante ll;
    ll.usuario = s.usuario;
    ll.cifras = &s;
    return ll;
}

// escritura() may have to start the transaction, and a failure there is turned into a result just
// like a failure inside guarda().
ResultadoCompra CmpDocumentos::GuardarCompra(DocumentoCompra& d) {
    fb::Transaction* tr = nullptr;
    try {
        tr = &escritura();
    } catch (const std::exception& e) {
        return falloGuardar(e, d.folioProv);
    }
    return guarda(d, Llamante::Editor(), *tr);
}

// Forcing a new document with id 0 keeps an upload away from the re-save branch, which deletes a
// stored header, whatever the caller had left in those two fields.
ResultadoCompra CmpDocumentos::GuardarSubida(DocumentoCompra& d, const SubidaCompra& s, fb::Transaction& tr) {
    d.nuevo = true;
    d.id = 0;
    return guarda(d, Llamante::Subida(s), tr);
}

// Works in two phases. The first only checks and reads settings, and returns at the first refusal.
// The second writes a copy of the document under a savepoint. Refusals and standard exceptions
// both come out as results.
ResultadoCompra CmpDocumentos::guarda(DocumentoCompra& d, const Llamante& ll, fb::Transaction& tr) {
    Ajustes a;
    try {
        if (ll.revisa && !d.nuevo) {
            ResultadoCompra r = ValidarIntegracion(d);
            if (!r.ok) return r;
        }
        // settings first: their own transactions never touch the caller's
        if (d.nuevo && ll.folioDeSerie) {
            ResultadoCompra r = LeeSerie(d, a);
            if (!r.ok) return r;
        }
        // An upload brings its own branch, or none, in its figures, so the settings are not
        // consulted for it.
        if (d.nuevo && !ll.cifras) a.sucursal = SucursalNueva();
        if (ll.revisa) {
            ResultadoCompra r = ValidaCompra(d);
            if (!r.ok) return r;
        }
        if (d.nuevo) {
            // Only a new document needs this, because a re-save writes the stored warehouse back.
            // It is the one check in this phase that an upload also goes through.
            fb::Statement& w = q(QStringLiteral("SELECT 1 FROM ALMACENES WHERE ALMACEN_ID = :a"), tr);
            w.setParam(QStringLiteral("a"), qint64(d.almacenId));
            w.exec();
            const bool hay = w.next();
            w.close();
            if (!hay) return resultado(MsgSinAlmacen, TituloAviso, mb::IconInformation);
        }
    } catch (const std::exception& e) {
        return falloGuardar(e, d.folioProv);
    }

    Guardado g;
    // escribe() changes line ids, status and amounts as it goes. Working on a copy means that
    // after a failure the editor's document still holds the line ids that match the stored rows.
    DocumentoCompra trabajo = d;
    try {
        if (!tr.active()) tr.start();
        // The savepoint needs an active transaction, hence the start just before. If escribe()
        // throws, this object is destroyed before a handler below runs, so the writes are already
        // undone when the result is built.
        Punto punto(m_c.fbDatabase, tr);
        escribe(trabajo, ll, a, g, tr);
        // From here the writes belong to the caller's transaction, and only its commit makes them
        // permanent.
        punto.libera();
    } catch (const Rechazo& r) {
        // The folio is the one thing that changes in the caller's document on failure. When
        // g.folio is empty the save stopped before settling it, and the text the user typed is
        // kept.
        if (!g.folio.isEmpty()) d.folio = g.folio;
        return r.r;
    } catch (const std::exception& e) {
        if (!g.folio.isEmpty()) d.folio = g.folio;
        return falloGuardar(e, d.folioProv);
    }
    d = trabajo;
    return bien();
}

ResultadoCompra CmpDocumentos::LeeSerie(const DocumentoCompra& d, Ajustes& a) {
    a.serie = cmp::SerieDe(m_registro, d.tipo);
    // an elaborated document takes no typed folio: it needs its kind's series
    if (a.serie.isEmpty() && d.idAnterior > 0)
        return resultado(cmp::MsgSinSeries, TituloError, mb::IconError);
    // With a series the typed folio is not looked at, since AsientaFolio() takes the next one, so
    // it is validated only when there is no series.
    if (a.serie.isEmpty()) {
        const QString txt = cmp::ValidaFolio(d.folio, a.serie);
        if (!txt.isEmpty())
            return resultado(txt, TituloAviso, mb::IconInformation, ResultadoCompra::Foco::Folio);
    }
    return bien();
}

std::optional<int> CmpDocumentos::SucursalNueva() {
    // Stays empty when no branch is marked as head office and the settings give none; the header
    // then stores NULL.
    std::optional<int> sucursal;
    fb::Statement& m = lectura(QStringLiteral(
        "SELECT FIRST 1 SUCURSAL_ID FROM SUCURSALES WHERE ES_MATRIZ = 'S' ORDER BY SUCURSAL_ID"));
    m.exec();
    if (m.next()) sucursal = m.field(0).asInt();
    m.close();
    // The configured branch replaces the head office only when the use of branches is switched on
    // and the setting holds a value; otherwise the head office stands.
    if (ajustes::LeeSiNo(m_registro, ajustes::UsarSucursales)) {
        if (const std::optional<int> suc = ajustes::LeeEntero(m_registro, ajustes::Sucursal)) sucursal = suc;
    }
    return sucursal;
}

// idDet holds the source's line id in a newly elaborated document and the stored line's id in a
// re-save. If a purchase is elaborated from an order, its lines are all removed and two are typed
// by hand (idDet 0), it is saved as a plain purchase: no link is inserted and it gets its own due
// dates.
void CmpDocumentos::AunRelacion(DocumentoCompra& d) {
    bool conLineaGuardada = false;
    for (const LineaCompra& l : d.lineas)
        if (l.esLinea() && l.idDet != 0) conLineaGuardada = true;
    if (!conLineaGuardada) {
        d.tieneLigas = false;
        d.idAnterior = 0;
    }
}

// The order matters: the folio comes before the header that carries it, the header gives the id
// the lines need, the due dates depend on how many links the lines' write stored, and the totals
// are computed once the rows are in place.
void CmpDocumentos::escribe(DocumentoCompra& d, const Llamante& ll, const Ajustes& a, Guardado& g,
                            fb::Transaction& tr) {
    // Runs first because idAnterior later decides whether LigaOrigen() writes a link, and
    // tieneLigas whether a new purchase gets due dates.
    AunRelacion(d);
    if (!ll.conAnexos) d.idAnterior = 0;
    // a handheld's positions may repeat, and what it sends is a new document
    if (ll.cifras) {
        d.NormalizaPartidas();
        // An empty status makes the header take the initial one of its kind, whatever the handheld
        // sent.
        d.estatus.clear();
    }

    const QString folio = AsientaFolio(d, ll, a, tr);
    // Recorded before the length check below, so a folio refused for being too long is still given
    // back to the caller.
    g.folio = FolioCorto(folio);
    if (folio.size() > cmp::LargoFolio)
        throw Rechazo{resultado(cmp::TextoFolioLargo(folio), TituloError, mb::IconError)};
    if (alTomarFolio) alTomarFolio();

    Encabezado enc;
    const int id = GuardaEncabezado(d, folio, ll, a, enc, tr);
    GuardaDetalle(d, id, ll, enc, tr);
    Vencimientos(d, id, ll, enc, tr);
    CalculaTotales(id, tr);

    // The document is brought up to date only after all the writes, so that a next save from the
    // same editor takes the re-save path with this id.
    d.id = id;
    d.folio = FolioCorto(folio);
    d.nuevo = false;
    // Mirrors the default InsertaEncabezado() wrote for an empty status.
    if (d.estatus.isEmpty()) d.estatus = estatusInicial(d.tipo);
    // what this save stored is what the editor's next edit compares with
    if (ll.revisa)
        if (std::optional<VersionCompra> v = leeVersion(id, tr)) d.version = *v;
}

// Re-saves, uploads and typed folios take the last path: trimmed and widened to full length. That
// is the form the folio is stored in, and the duplicate search in ApartaNuevo() compares it for
// equality, so a short form would not find its match.
QString CmpDocumentos::AsientaFolio(const DocumentoCompra& d, const Llamante& ll, const Ajustes& a,
                                    fb::Transaction& tr) {
    if (d.nuevo && ll.folioDeSerie && !a.serie.isEmpty())
        return cmp::LeeFolioCmp(m_c.fbDatabase, tr, d.tipo, a.serie, true);
    return FolioCompleto(Trim(d.folio), cmp::LargoFolio);
}

// ---- The header ----

int CmpDocumentos::GuardaEncabezado(DocumentoCompra& d, const QString& folio, const Llamante& ll,
                                    const Ajustes& a, Encabezado& enc, fb::Transaction& tr) {
    // A re-save is a delete and an insert under the same id, not an update, so other rows that
    // refer to the document by its id still find it.
    int id = d.id;
    Anterior ant;
    if (d.nuevo) {
        id = ApartaNuevo(d, folio, a, tr);
    } else {
        // Must come before the delete: it takes the lock, may refuse the save, and is the last
        // chance to read what has to be carried over.
        LeeAnterior(d, ll, ant, enc, tr);
        BorraGuardado(id, tr);
    }
    // For a new document `ant` still holds its defaults: zero charges, "N" as accounting mark and
    // no discount date.
    InsertaEncabezado(d, id, folio, ll, a, ant, tr);
    if (ll.conAnexos) GuardaCfd(d, id, ant, tr);
    // Only a new document gets its source link here. The links of a re-save were read into
    // enc.ligas and go back after its lines.
    enc.ligaNueva = ll.conAnexos && d.nuevo ? LigaOrigen(d, id, tr) : 0;
    return id;
}

int CmpDocumentos::ApartaNuevo(const DocumentoCompra& d, const QString& folio, const Ajustes& a,
                               fb::Transaction& tr) {
    // two writers of one folio at once: the second fails here instead of missing the first's document
    cmp::ApartaFolio(m_c.fbDatabase, tr, d.tipo, folio);
    // The kind is part of the search, so an order and a purchase may carry the same folio; two
    // documents of one kind may not.
    fb::Statement& e =
        q(QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f"), tr);
    e.setParam(QStringLiteral("t"), QString(d.tipo));
    e.setParam(QStringLiteral("f"), folio);
    e.exec();
    const bool existe = e.next();
    e.close();
    // a folio typed by hand is typed again
    if (existe)
        throw Rechazo{
            resultado(MsgFolioExiste, TituloError, mb::IconError,
                      a.serie.isEmpty() ? ResultadoCompra::Foco::Folio : ResultadoCompra::Foco::Ninguno)};
    // The id is taken beforehand because the header is inserted with it, and the CFDI, link and
    // lines refer to it. A sequence does not go back when the savepoint is undone, so a failed
    // save leaves a gap in the ids.
    fb::Statement& n = q(QStringLiteral("SELECT NEXT VALUE FOR ID_DOCTOS FROM RDB$DATABASE"), tr);
    n.exec();
    n.next();
    const int id = n.field(0).asInt();
    n.close();
    return id;
}

void CmpDocumentos::LeeAnterior(const DocumentoCompra& d, const Llamante& ll, Anterior& ant, Encabezado& enc,
                                fb::Transaction& tr) {
    const int id = d.id;
    // WITH LOCK holds the row until the transaction ends, so what is read here cannot be changed
    // by another transaction between this read and the delete.
    fb::Statement& h =
        q(QStringLiteral("SELECT USUARIO_CREADOR, FECHA_HORA_CREACION, ALMACEN_ID, SUCURSAL_ID, "
                         "ESTATUS, FLETES, OTROS_CARGOS, TOTAL_RETENCIONES, GASTOS_ADUANALES, OTROS_GASTOS, "
                         "PCTJE_DSCTO_PPAG, CONTABILIZADO, FECHA_DSCTO_PPAG, FECHA_HORA_ULT_MODIF "
                         "FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id WITH LOCK"),
          tr);
    h.setParam(QStringLiteral("id"), qint64(id));
    h.exec();
    // A document that is gone and one that was cancelled meanwhile are refused with the same
    // message.
    if (!h.next() || h.field(4).asString() == QLatin1String("C")) {
        h.close();
        throw Rechazo{aviso(MsgModificadoOtro)};
    }
    ant.creador = h.field(0).asString();
    ant.creacion = h.field(1).asDateTime();
    if (!h.field(2).isNull()) ant.almacen = h.field(2).asInt();
    if (!h.field(3).isNull()) ant.sucursal = h.field(3).asInt();
    // A NULL amount becomes an empty parameter, so the re-inserted header has NULL where the old
    // one did.
    auto importe = [&h](int i) {
        return h.field(i).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(i).asCurrency());
    };
    ant.fletes = importe(5);
    ant.otrosCargos = importe(6);
    ant.retenciones = importe(7);
    ant.aduanales = importe(8);
    ant.otrosGastos = importe(9);
    ant.pctjeDsctoPpag = h.field(10).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(10).asDecimal());
    ant.contabilizado = h.field(11).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(11).asString());
    ant.fechaDsctoPpag = h.field(12).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(12).asDate());
    // Built field by field to be compared with the version the editor loaded: status, last
    // modification and, further down, each line's received units.
    VersionCompra guardada;
    guardada.estatus = h.field(4).asString();
    if (!h.field(13).isNull()) guardada.ultModif = h.field(13).asDateTime();
    h.close();
    // under the lock, in the transaction that writes: another user's save or a reception since
    // the editor loaded the document (or last saved it) is never written over, whatever became
    // of the lock taken at "Modificar"
    if (ll.revisa) {
        // The lines are written back with the received units the editor loaded. If it loaded 0 of
        // 10 and a reception has since recorded 4, storing the line would put 0 over the 4; the
        // comparison sees the difference and refuses the save. The units must be read before
        // comparing.
        leeRecibidos(id, tr, guardada);
        if (guardada != d.version) throw Rechazo{aviso(MsgModificadoOtro)};
    }

    // Both sides are searched, since a document can be the destination of one link and the source
    // of another, as a reception between its order and its purchase.
    fb::Statement& l =
        q(QStringLiteral("SELECT DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, DOCTO_CM_DEST_ID FROM DOCTOS_CM_LIGAS "
                         "WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id ORDER BY DOCTO_CM_LIGA_ID"),
          tr);
    l.setParam(QStringLiteral("id"), qint64(id));
    l.exec();
    while (l.next())
        enc.ligas.append({l.field(0).asInt(), l.field(1).asInt(), l.field(2).asInt(), {}});
    l.close();
    for (LigaLeida& x : enc.ligas) {
        fb::Statement& ld =
            q(QStringLiteral("SELECT DOCTO_CM_DET_FTE_ID, DOCTO_CM_DET_DEST_ID FROM DOCTOS_CM_LIGAS_DET "
                             "WHERE DOCTO_CM_LIGA_ID = :l ORDER BY DOCTO_CM_LIGA_DET_ID"),
              tr);
        ld.setParam(QStringLiteral("l"), qint64(x.id));
        ld.exec();
        while (ld.next())
            x.det.append({ld.field(0).asInt(), ld.field(1).asInt()});
        ld.close();
    }
    // Read here because GuardaCfd() writes it back when the editor neither replaced nor deleted
    // it.
    fb::Statement& c = q(QStringLiteral("SELECT CFD_RECIBIDO_ID, FECHA, XML FROM CFD_RECIBIDOS "
                                        "WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :id"),
                         tr);
    c.setParam(QStringLiteral("id"), qint64(id));
    c.exec();
    if (c.next()) ant.cfd = Anterior::Cfd{c.field(0).asInt(), c.field(1).asDate(), c.field(2).asBytes()};
    c.close();
    fb::Statement& v =
        q(QStringLiteral("SELECT FIRST 1 1 FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"), tr);
    v.setParam(QStringLiteral("id"), qint64(id));
    v.exec();
    enc.teniaVencimientos = v.next();
    v.close();
}

// The breakdown of batches and serial numbers is found through the document's lines, so it must be
// deleted before them. A delete that finds nothing is no error. The CFDI is not among these
// tables; GuardaCfd() settles it.
void CmpDocumentos::BorraGuardado(int id, fb::Transaction& tr) {
    // the header, then whatever the ERP left of its dependants
    for (const QString& sql :
         {QStringLiteral("DELETE FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
          QStringLiteral("DELETE FROM DESGLOSE_EN_DISCRETOS_CM WHERE DOCTO_CM_DET_ID IN "
                         "(SELECT DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id)"),
          QStringLiteral("DELETE FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"),
          QStringLiteral("DELETE FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"),
          QStringLiteral(
              "DELETE FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id")}) {
        fb::Statement& x = q(sql, tr);
        x.setParam(QStringLiteral("id"), qint64(id));
        x.exec();
    }
}

fb::Decimal CmpDocumentos::TipoCambio(const DocumentoCompra& d, fb::Transaction& tr) {
    fb::Statement& tc = q(QStringLiteral("EXECUTE PROCEDURE GET_TIPO_CAMBIO :m, :f"), tr);
    tc.setParam(QStringLiteral("m"), qint64(d.monedaId));
    tc.setParam(QStringLiteral("f"), d.fecha);
    tc.exec();
    // The rate is the one for the document's date, not today's. With no row or a NULL rate the
    // header gets 1.
    const fb::Decimal tipoCambio =
        tc.next() && !tc.field(0).isNull() ? tc.field(0).asDecimal() : fb::Decimal{1, 0};
    tc.close();
    return tipoCambio;
}

void CmpDocumentos::InsertaEncabezado(DocumentoCompra& d, int id, const QString& folio, const Llamante& ll,
                                      const Ajustes& a, const Anterior& ant, fb::Transaction& tr) {
    const fb::Decimal tipoCambio = TipoCambio(d, tr);

    // Amounts: as uploaded, or the document's totals (its lines' amounts worked out again)
    QString tipoDscto;
    fb::ParamValue dsctoPctje;
    Currency dsctoImporte;
    Currency importeNeto;
    // An upload's header amounts are stored as received and are not compared with its lines.
    if (ll.cifras) {
        tipoDscto = ll.cifras->tipoDscto;
        dsctoPctje = ll.cifras->dsctoPctje;
        dsctoImporte = ll.cifras->dsctoImporte;
        importeNeto = ll.cifras->importeNeto;
    } else {
        // This also refreshes the net amounts of the lines, which GuardaDetalle() then stores, so
        // the header has to be written before the lines.
        const cmp::Totales t = d.Totales();
        tipoDscto =
            d.tipoDescuento == cmp::TipoDescuento::Porcentaje ? QStringLiteral("P") : QStringLiteral("I");
        dsctoPctje = t.DescPor;
        dsctoImporte = t.DescImp;
        importeNeto = t.SubTotal;
    }

    // Must agree with what GuardaCfd() does next. On a re-save, an imported CFDI gives "S", a
    // deleted one "N", and an untouched one gives "S" only if the stored document had one.
    bool tieneCfd = false;
    if (ll.conAnexos) {
        if (d.nuevo)
            tieneCfd = !d.cfdXml.isEmpty();
        else
            tieneCfd = d.cfd == DocumentoCompra::Cfd::Importado ? true
                       : d.cfd == DocumentoCompra::Cfd::Borrado ? false
                                                                : ant.cfd.has_value();
    }

    // an upload without a branch leaves the column out
    std::optional<int> sucursal;
    bool conSucursal = true;
    if (ll.cifras) {
        sucursal = ll.cifras->sucursalId;
        conSucursal = ll.cifras->sucursalId.has_value();
    } else {
        // Outside an upload the column is always written, with NULL when there is no branch.
        sucursal = d.nuevo ? a.sucursal : ant.sucursal;
    }
    const std::optional<int> almacen = d.nuevo ? std::optional<int>(d.almacenId) : ant.almacen;

    // The row goes in with APLICADO 'N'; CalculaTotales() sets it to 'S' as the last step of the
    // write.
    QString sql = QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, SUBTIPO_DOCTO, FOLIO, FECHA, CLAVE_PROV, "
        "PROVEEDOR_ID, "
        "FOLIO_PROV, ALMACEN_ID, MONEDA_ID, TIPO_CAMBIO, TIPO_DSCTO, DSCTO_PCTJE, DSCTO_IMPORTE, ESTATUS, "
        "APLICADO, "
        "DESCRIPCION, IMPORTE_NETO, FLETES, OTROS_CARGOS, TOTAL_IMPUESTOS, TOTAL_RETENCIONES, "
        "GASTOS_ADUANALES, "
        "OTROS_GASTOS, FORMA_EMITIDA, CONTABILIZADO, ACREDITAR_CXP, SISTEMA_ORIGEN, COND_PAGO_ID, "
        "PCTJE_DSCTO_PPAG, FECHA_DSCTO_PPAG, "
        "CARGAR_SUN, ENVIADO, TIENE_CFD, USUARIO_CREADOR, USUARIO_ULT_MODIF, FECHA_HORA_CREACION, "
        "FECHA_HORA_ULT_MODIF");
    // The column and its value are each added last under the same flag, which keeps the two lists
    // aligned.
    if (conSucursal) sql += QStringLiteral(", SUCURSAL_ID");
    sql += QStringLiteral(") VALUES (:id, :tipo, 'N', :folio, :fecha, :clave_prov, :prov, :folio_prov, :alm, "
                          ":moneda, :tc, :tipo_dscto, "
                          ":pctje, :dscto_imp, :estatus, 'N', :descr, :neto, :fletes, :otros_cargos, 0, "
                          ":retenciones, :aduanales, :otros_gastos, 'N', :contab, "
                          "'S', 'CM', :cond, :pctje_ppag, :fecha_ppag, 'S', 'N', "
                          ":cfd, ");
    // Three ways to sign the header: an upload's user for both columns, the connection's user for
    // a new document, and for a re-save the original creator and creation time with the
    // connection's user as last modifier.
    if (ll.usuario)
        sql += QStringLiteral(":usuario, :usuario, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP");
    else if (d.nuevo)
        sql += QStringLiteral("CURRENT_USER, CURRENT_USER, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP");
    else
        sql += QStringLiteral(":creador, CURRENT_USER, :creacion, CURRENT_TIMESTAMP");
    if (conSucursal) sql += QStringLiteral(", :suc");
    sql += QLatin1Char(')');
    fb::Statement& h = q(sql, tr);
    h.setParam(QStringLiteral("id"), qint64(id));
    h.setParam(QStringLiteral("tipo"), QString(d.tipo));
    h.setParam(QStringLiteral("folio"), folio);
    h.setParam(QStringLiteral("fecha"), d.fecha);
    h.setParam(QStringLiteral("clave_prov"), d.claveProv);
    h.setParam(QStringLiteral("prov"), qint64(d.proveedorId));
    // the desktop widens the supplier's folio as typed; an upload keeps the handheld's
    h.setParam(QStringLiteral("folio_prov"),
               Empty(d.folioProv) ? fb::ParamValue{}
               : ll.cifras        ? fb::ParamValue(d.folioProv)
                                  : fb::ParamValue(FolioCompleto(Trim(d.folioProv), cmp::LargoFolio)));
    h.setParam(QStringLiteral("alm"), almacen ? fb::ParamValue(qint64(*almacen)) : fb::ParamValue{});
    h.setParam(QStringLiteral("moneda"), qint64(d.monedaId));
    h.setParam(QStringLiteral("tc"), tipoCambio);
    h.setParam(QStringLiteral("tipo_dscto"), textoONulo(tipoDscto));
    h.setParam(QStringLiteral("pctje"), dsctoPctje);
    h.setParam(QStringLiteral("dscto_imp"), dsctoImporte);
    // An upload always gets the initial status here, since escribe() cleared its own; a re-save
    // keeps the status its document holds.
    h.setParam(QStringLiteral("estatus"), d.estatus.isEmpty() ? estatusInicial(d.tipo) : d.estatus);
    h.setParam(QStringLiteral("descr"), d.descripcion);
    h.setParam(QStringLiteral("neto"), importeNeto);
    h.setParam(QStringLiteral("cond"),
               d.plazoProv > 0 ? fb::ParamValue(qint64(d.plazoProv)) : fb::ParamValue{});
    h.setParam(QStringLiteral("cfd"), tieneCfd ? QStringLiteral("S") : QStringLiteral("N"));
    h.setParam(QStringLiteral("fletes"), ant.fletes);
    h.setParam(QStringLiteral("otros_cargos"), ant.otrosCargos);
    h.setParam(QStringLiteral("retenciones"), ant.retenciones);
    h.setParam(QStringLiteral("aduanales"), ant.aduanales);
    h.setParam(QStringLiteral("otros_gastos"), ant.otrosGastos);
    h.setParam(QStringLiteral("contab"), ant.contabilizado);
    h.setParam(QStringLiteral("pctje_ppag"), ant.pctjeDsctoPpag);
    h.setParam(QStringLiteral("fecha_ppag"), ant.fechaDsctoPpag);
    // These conditions must match the ones that built the SQL above, because each parameter exists
    // only in its own variant of the text.
    if (ll.usuario) {
        h.setParam(QStringLiteral("usuario"), *ll.usuario);
    } else if (!d.nuevo) {
        h.setParam(QStringLiteral("creador"), textoONulo(ant.creador));
        h.setParam(QStringLiteral("creacion"),
                   ant.creacion.isValid() ? fb::ParamValue(ant.creacion) : fb::ParamValue{});
    }
    if (conSucursal)
        h.setParam(QStringLiteral("suc"), sucursal ? fb::ParamValue(qint64(*sucursal)) : fb::ParamValue{});
    h.exec();
}

// A new document has no earlier CFDI, so only its bytes count. For a re-save the editor's mark
// decides: replace, delete, or put back what LeeAnterior() read.
void CmpDocumentos::GuardaCfd(const DocumentoCompra& d, int id, const Anterior& ant, fb::Transaction& tr) {
    if (d.nuevo) {
        if (!d.cfdXml.isEmpty()) guardaXml(id, d.cfdXml, tr);
    } else if (d.cfd == DocumentoCompra::Cfd::Importado) {
        guardaXml(id, d.cfdXml, tr);
    } else if (d.cfd == DocumentoCompra::Cfd::Borrado) {
        fb::Statement& x =
            q(QStringLiteral("DELETE FROM CFD_RECIBIDOS WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :id"), tr);
        x.setParam(QStringLiteral("id"), qint64(id));
        x.exec();
    } else if (ant.cfd) {
        // Matching by system and document makes this work whether or not the old row outlived the
        // header's delete: it is updated if there and inserted with its old id if not.
        fb::Statement& x =
            q(QStringLiteral("UPDATE OR INSERT INTO CFD_RECIBIDOS (CFD_RECIBIDO_ID, CLAVE_SISTEMA, "
                             "DOCTO_ID, FECHA, XML) VALUES (:cid, 'CM', :id, :f, :x) "
                             "MATCHING (CLAVE_SISTEMA, DOCTO_ID)"),
              tr);
        x.setParam(QStringLiteral("cid"), qint64(ant.cfd->id));
        x.setParam(QStringLiteral("id"), qint64(id));
        x.setParam(QStringLiteral("f"),
                   ant.cfd->fecha.isValid() ? fb::ParamValue(ant.cfd->fecha) : fb::ParamValue{});
        x.setParam(QStringLiteral("x"), ant.cfd->xml);
        x.exec();
    }
}

int CmpDocumentos::LigaOrigen(const DocumentoCompra& d, int id, fb::Transaction& tr) {
    if (d.idAnterior == 0) return 0;
    // The -1 stands in for an id not yet known; RETURNING brings back the stored one, which the
    // line links need.
    fb::Statement& x = q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS (DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, "
                                        "DOCTO_CM_DEST_ID) VALUES (-1, :f, :d) RETURNING DOCTO_CM_LIGA_ID"),
                         tr);
    x.setParam(QStringLiteral("f"), qint64(d.idAnterior));
    x.setParam(QStringLiteral("d"), qint64(id));
    x.exec();
    x.next();
    const int liga = x.field(0).asInt();
    x.close();
    return liga;
}

// ---- The lines ----

void CmpDocumentos::GuardaDetalle(DocumentoCompra& d, int id, const Llamante& ll, Encabezado& enc,
                                  fb::Transaction& tr) {
    const int ligaNueva = enc.ligaNueva;

    // Lines, their batches and serial numbers, the elaboration's line links
    fb::Statement& l =
        q(QStringLiteral(
              "UPDATE OR INSERT INTO DOCTOS_CM_DET (DOCTO_CM_DET_ID, DOCTO_CM_ID, CLAVE_ARTICULO, "
              "ARTICULO_ID, UNIDADES, "
              "UNIDADES_REC_DEV, UNIDADES_A_REC, UMED, CONTENIDO_UMED, PRECIO_UNITARIO, PCTJE_DSCTO, "
              "PCTJE_DSCTO_PRO, "
              "PCTJE_DSCTO_VOL, PCTJE_DSCTO_PROMO, PRECIO_TOTAL_NETO, PCTJE_ARANCEL, POSICION, NOTAS) VALUES "
              "(:det, :id, "
              ":clave, :art, :unid, :rec, 0, :umed, :cont, :precio, :dscto, 0, 0, 0, :neto, 0, :pos, :notas) "
              "MATCHING (DOCTO_CM_DET_ID) RETURNING DOCTO_CM_DET_ID"),
          tr);
    // These two statements are prepared at the first line that needs them, so a document without
    // batches, serial numbers or a source never prepares them.
    fb::Statement* desglose = nullptr;
    fb::Statement* ligaDet = nullptr;
    QList<int> lineasEscritas;
    QSet<int> idsQueQuedan;
    // The document's id is the same for all the lines, so it is set once, outside the loop.
    l.setParam(QStringLiteral("id"), qint64(id));
    for (LineaCompra& x : d.lineas) {
        if (!x.esLinea()) continue;
        const int det = d.nuevo || x.idDet <= 0 ? -1 : x.idDet;
        l.setParam(QStringLiteral("det"), qint64(det));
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
        l.setParam(QStringLiteral("notas"), textoONulo(x.nota));
        l.exec();
        l.next();
        const int lineaId = l.field(0).asInt();
        l.close();
        // Only lines that kept their stored id are noted. A line added in this edit cannot appear
        // in a link read before it.
        if (det > 0) idsQueQuedan.insert(det);
        lineasEscritas.append(lineaId);

        // Only articles followed by batch ("L") or serial number ("S") have a breakdown, and
        // uploads do not bring one.
        if (ll.conAnexos && (x.seguimiento == QLatin1Char('L') || x.seguimiento == QLatin1Char('S'))) {
            for (const DiscretoCompra& n : x.discretos) {
                // An entry without a stored batch or serial number id has nothing to refer to and
                // is skipped.
                if (n.idNum <= 0) continue;
                if (!desglose) {
                    desglose =
                        &q(QStringLiteral(
                               "INSERT INTO DESGLOSE_EN_DISCRETOS_CM (DESGLOSE_DISCRETO_CM_ID, "
                               "DOCTO_CM_DET_ID, ART_DISCRETO_ID, UNIDADES) VALUES (-1, :det, :n, :u)"),
                           tr);
                }
                desglose->setParam(QStringLiteral("det"), qint64(lineaId));
                desglose->setParam(QStringLiteral("n"), qint64(n.idNum));
                desglose->setParam(QStringLiteral("u"), n.unidades);
                desglose->exec();
            }
        }
        if (ligaNueva != 0) {
            // idDet still holds the source line's id here, so this has to come before it is
            // replaced at the end of the loop. A line typed by hand, or whose article no longer
            // matches the source's line, gets 0 and is stored without a line link.
            const int fte = EstaEnOrden(x.articuloId, d.idAnterior, x.idDet);
            if (fte > 0) {
                if (!ligaDet) {
                    ligaDet =
                        &q(QStringLiteral(
                               "INSERT INTO DOCTOS_CM_LIGAS_DET (DOCTO_CM_LIGA_DET_ID, DOCTO_CM_LIGA_ID, "
                               "DOCTO_CM_DET_FTE_ID, DOCTO_CM_DET_DEST_ID) VALUES (-1, :l, :f, :d)"),
                           tr);
                }
                ligaDet->setParam(QStringLiteral("l"), qint64(ligaNueva));
                ligaDet->setParam(QStringLiteral("f"), qint64(fte));
                ligaDet->setParam(QStringLiteral("d"), qint64(lineaId));
                ligaDet->exec();
            }
        }
        // From now on the line carries its own stored id, which the next re-save uses to keep it.
        x.idDet = lineaId;
    }

    // Waits until the loop is over, because a link can be judged only when all the remaining lines
    // are known. The count includes the new elaboration link and later decides on the due dates.
    enc.ligasEscritas = (ligaNueva != 0 ? 1 : 0) + ReponeLigas(enc, id, idsQueQuedan, tr);
    AfectaPrecios(lineasEscritas, tr);
}

int CmpDocumentos::ReponeLigas(const Encabezado& enc, int id, const QSet<int>& idsQueQuedan,
                               fb::Transaction& tr) {
    int escritas = 0;
    for (const LigaLeida& x : enc.ligas) {
        QList<LigaLeida::Det> quedan;
        for (const LigaLeida::Det& dt : x.det) {
            // The document's own line is the source half of the pair when the document is the
            // link's source, and otherwise the destination half.
            const int propia = x.fte == id ? dt.fte : dt.dest;
            if (idsQueQuedan.contains(propia)) quedan.append(dt);
        }
        // A link is dropped only when it had line pairs and none is left. One that was stored
        // without pairs goes back as it was.
        if (quedan.isEmpty() && !x.det.isEmpty()) continue;
        fb::Statement& li =
            q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS (DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, "
                             "DOCTO_CM_DEST_ID) VALUES (:l, :f, :d)"),
              tr);
        // The link keeps its old id, while its line pairs are inserted with -1 and get new ones.
        li.setParam(QStringLiteral("l"), qint64(x.id));
        li.setParam(QStringLiteral("f"), qint64(x.fte));
        li.setParam(QStringLiteral("d"), qint64(x.dest));
        li.exec();
        ++escritas;
        for (const LigaLeida::Det& dt : quedan) {
            fb::Statement& ld =
                q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS_DET (DOCTO_CM_LIGA_DET_ID, DOCTO_CM_LIGA_ID, "
                                 "DOCTO_CM_DET_FTE_ID, DOCTO_CM_DET_DEST_ID) VALUES (-1, :l, :f, :d)"),
                  tr);
            ld.setParam(QStringLiteral("l"), qint64(x.id));
            ld.setParam(QStringLiteral("f"), qint64(dt.fte));
            ld.setParam(QStringLiteral("d"), qint64(dt.dest));
            ld.exec();
        }
    }
    return escritas;
}

// Runs after all the lines are stored, because the procedure receives nothing but the line's id.
void CmpDocumentos::AfectaPrecios(const QList<int>& lineas, fb::Transaction& tr) {
    fb::Statement& u = q(QStringLiteral("EXECUTE PROCEDURE AFECTA_PRECIO_ULTCOM :det"), tr);
    for (int lineaId : lineas) {
        u.setParam(QStringLiteral("det"), qint64(lineaId));
        u.exec();
    }
}

// ---- Due dates and totals ----

void CmpDocumentos::Vencimientos(const DocumentoCompra& d, int id, const Llamante& ll, const Encabezado& enc,
                                 fb::Transaction& tr) {
    // Due dates belong to purchases; orders and receptions leave here without any.
    if (d.tipo != QLatin1Char('C')) return;
    if (ll.cifras) {
        // An upload brings both the starting date and the payment condition for this, which may
        // differ from the document's own date and plazoProv.
        PlazoProveedor(id, ll.cifras->condicionVencimientos, ll.cifras->vencimientosDesde.date(), tr);
        return;
    }
    // an elaborated purchase keeps its source's; a re-save keeps its own unless they went with its links
    const bool escribir = d.nuevo ? !d.tieneLigas : enc.teniaVencimientos || enc.ligasEscritas == 0;
    // The old rows went with the header, so a re-save that had due dates gets them worked out
    // again from its current condition and date. One that had none gets them only when no link was
    // written: with one link left it stays without, with zero it now has its own.
    if (escribir) PlazoProveedor(id, d.plazoProv, d.fecha, tr);
}

void CmpDocumentos::PlazoProveedor(int id, int condicion, const QDate& desde, fb::Transaction& tr) {
    // A document without a payment condition gets no due dates, and that is not an error.
    if (condicion <= 0) return;
    fb::Statement& p =
        q(QStringLiteral("SELECT P.DIAS_PLAZO, P.PCTJE_VEN FROM CONDICIONES_PAGO_CP C JOIN "
                         "PLAZOS_COND_PAG_CP P ON P.COND_PAGO_ID = C.COND_PAGO_ID WHERE C.COND_PAGO_ID "
                         "= :c ORDER BY C.NOMBRE, P.DIAS_PLAZO, P.PLAZO_COND_PAG_ID"),
          tr);
    p.setParam(QStringLiteral("c"), qint64(condicion));
    p.exec();
    // The terms are read in full and the cursor closed before the inserts begin.
    QList<std::pair<int, fb::Decimal>> plazos;
    while (p.next())
        plazos.append({p.field(0).asInt(), p.field(1).asDecimal()});
    p.close();
    for (const auto& [dias, pctje] : plazos) {
        fb::Statement& v =
            q(QStringLiteral("INSERT INTO VENCIMIENTOS_CARGOS_CM (VENCIMIENTO_CARGO_CM_ID, "
                             "DOCTO_CM_ID, FECHA_VENCIMIENTO, PCTJE_VEN) VALUES (-1, :id, :f, :p)"),
              tr);
        v.setParam(QStringLiteral("id"), qint64(id));
        // Terms of 30 and 60 days at 50 percent each, counted from 1 March, give one row for 31
        // March and one for 30 April.
        v.setParam(QStringLiteral("f"), desde.addDays(dias));
        v.setParam(QStringLiteral("p"), pctje);
        v.exec();
    }
}

void CmpDocumentos::CalculaTotales(int id, fb::Transaction& tr) {
    // Called before the procedure runs, while the header still holds the amounts
    // InsertaEncabezado() wrote.
    if (antesDeTotales) antesDeTotales(id);
    fb::Statement& t = q(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:id, 'N')"), tr);
    t.setParam(QStringLiteral("id"), qint64(id));
    t.exec();
    // A selectable procedure does its work as its rows are fetched, so they are read to the end
    // although their values are not used.
    while (t.next()) {
    }
    t.close();
    // Comes after the totals, so the document is marked as applied only once they have been
    // computed without error.
    fb::Statement& ap = q(QStringLiteral("UPDATE DOCTOS_CM SET APLICADO = 'S' WHERE DOCTO_CM_ID = :id"), tr);
    ap.setParam(QStringLiteral("id"), qint64(id));
    ap.exec();
}
