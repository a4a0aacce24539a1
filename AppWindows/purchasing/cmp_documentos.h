#pragma once

// The ERP's purchase documents (orders "O", receptions "R", purchases "C") as the program stores
// them: the load of a stored one, the checks before a save, and the store that writes a document
// already applied into DOCTOS_CM and its dependants, on the reads behind a line's price
// (cmp_precios). No widgets: the purchase editor, the handhelds' upload and the tests use it.
//
// The store writes in its caller's transaction and never ends it: on success the caller commits;
// on failure the store's own writes are undone (a savepoint) and the caller keeps its transaction
// and the row lock its editor holds. Settings are read before the first write.

#include "purchasing/cmp_documento.h"
#include "purchasing/cmp_precios.h"

#include "base/resultado.h"

#include "fb/currency.h"
#include "fb/decimal.h"
#include "fb/statement.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class AlmacenRegistro;
class Conexiones;

namespace fb {
class Transaction;
}

// The outcome of an operation: the text, caption and icon the caller shows when not ok.
struct ResultadoCompra : ResultadoServicio {
    enum class Foco { Ninguno, Proveedor, Folio, Fecha, Lineas, Descuento, Factura, Cantidad };
    Foco foco = Foco::Ninguno;
    int linea = -1;       // the line the focus goes to (Cantidad)
    bool credApl = false; // the document has credits applied: no further save in this editor
};

// The remote upload's differences from the desktop's save (always a new document).
struct SubidaCompra {
    QString usuario;               // creator and last modifier
    std::optional<int> sucursalId; // written when given; none: the column is not written
    QString tipoDscto;             // the extra discount as uploaded
    fb::Decimal dsctoPctje{0, cmp::EscalaPorcentaje};
    Currency dsctoImporte;
    Currency importeNeto;          // the header's net amount as uploaded (lines keep their own)
    QDateTime vencimientosDesde;   // due dates of a purchase count from here
    int condicionVencimientos = 0; // ... by this payment condition's terms
};

class CmpDocumentos : public PreciosCompra {
public:
    static const QString MsgModificadoOtro; // "El documento fue modificado por otro usuario. ..."
    static const QString MsgSinAlmacen;     // "Debe configurar un Almacén para compras en ..."
    static const QString MsgFolioExiste;    // "Ya existe un documento con el mismo folio."
    static const QString MsgCreditos; // "El documento tiene creditos aplicados, No es posible modificarlo."
    static const QString MsgNoEncontrado; // "No se encontró la compra con folio: "

    CmpDocumentos(Conexiones& c, AlmacenRegistro& registro);
    ~CmpDocumentos();
    CmpDocumentos(const CmpDocumentos&) = delete;
    CmpDocumentos& operator=(const CmpDocumentos&) = delete;

    // ---- The document ----
    // The stored document of the kind and folio (padded to nine characters), lines in position
    // order with their batches and serial numbers; none when there is no such document.
    std::optional<DocumentoCompra> Carga(QChar tipo, const QString& folio);
    std::optional<DocumentoCompra> CargaId(int id);
    // The stored document's version, read in the write transaction; none when it is gone.
    std::optional<VersionCompra> LeeVersion(int id);

    // Validates and stores the document in the write transaction (escritura(), started when it is
    // not active), never committing it. On success d.id and d.folio hold the stored document's.
    ResultadoCompra GuardarCompra(DocumentoCompra& d);
    // The remote upload: a new document in `tr`, with the upload's differences.
    ResultadoCompra GuardarSubida(DocumentoCompra& d, const SubidaCompra& s, fb::Transaction& tr);
    // The due dates of the purchase `id` by the terms of the payment condition (none for 0),
    // counted from `desde`, in `tr`.
    void PlazoProveedor(int id, int condicion, const QDate& desde, fb::Transaction& tr);

    // The checks of a stored document before it is modified: credits applied in accounts payable,
    // and the integration modes against what the document generated.
    ResultadoCompra ValidarIntegracion(const DocumentoCompra& d);
    bool RevisarCreditos(int id);
    // The checks of the editor's fields (the invoice check runs in the write transaction).
    ResultadoCompra ValidaCompra(const DocumentoCompra& d);

    // Cancels the document `id` whose status the editor shows: refused when cancelled, invoiced,
    // received or with credits applied; the row changes only while its stored status is still the
    // one shown. Its links go with it. In the write transaction, not committed.
    ResultadoCompra Cancelar(int id, const QString& estatusMostrado);
    // What a status says to a cancellation (cancelled, invoiced, received); empty when it allows one.
    static QString RechazoCancelacion(const QString& estatus);

    // The total in words of the stored document into KVO_CANT_LETRA, in the write transaction
    // (started when needed, not committed). Throws on failure.
    void SaveCantLetra(int id);
    // The CFDI's bytes for the document, as given; tiene_cfd "S". In the write transaction.
    void GuardaXml(int id, const QByteArray& xml);
    // The source document still has the line a destination line came from, of the same article:
    // its id, else 0.
    int EstaEnOrden(int idA, int idDocFte, int idDetFte);

    // The write transaction of the store's writes and checks: the company write transaction unless
    // the caller gives one of its own (an editor that holds its document's lock in it). Started
    // when it is not active; never ended here.
    void usaTransaccion(fb::Transaction* tr) { m_escritura = tr; }
    fb::Transaction& escritura();

    // Test hooks, called inside the transaction: right after the folio is settled, and right
    // before CALC_TOTALES_DOCTO_CM (the header then holds the program's own figures).
    std::function<void()> alTomarFolio;
    std::function<void(int id)> antesDeTotales;

private:
    struct Ajustes;
    struct Guardado;
    struct Encabezado;
    struct Anterior;
    // Who saves, and all that follows from it: the desktop editor (its document, new or stored)
    // or a handheld's upload (always a new document, checked on the handheld). Both go through
    // the same steps below.
    struct Llamante {
        // who writes: the creator and last modifier given (the handheld's user); none: the
        // connection's user, and a re-save keeps the creator it read
        std::optional<QString> usuario;
        // which checks run: the editor's before the write (integration, fields), its version under
        // the lock, and the version read back after the write
        bool revisa = false;
        // how the folio is settled: a new document of a kind with a series takes the series' next
        // one (the series read from the settings); else the folio as given
        bool folioDeSerie = false;
        // what the document brings beyond its lines: the supplier's CFDI, batches and serial
        // numbers, the document it is elaborated from
        bool conAnexos = false;
        // the header's figures as uploaded (discount, net amount, branch, due dates), the
        // supplier's folio as typed on the handheld and the lines' positions as sent; none: worked
        // out from the document and the settings
        const SubidaCompra* cifras = nullptr;

        static Llamante Editor();
        static Llamante Subida(const SubidaCompra& s);
    };

    ResultadoCompra guarda(DocumentoCompra& d, const Llamante& ll, fb::Transaction& tr);
    // A new editor document's series; refused when it needs one and has none, or its typed folio
    // is not valid.
    ResultadoCompra LeeSerie(const DocumentoCompra& d, Ajustes& a);
    // A new editor document's branch: the head office, or the one the settings give.
    std::optional<int> SucursalNueva();
    // The folio settled, then header, lines, due dates and the ERP's totals.
    void escribe(DocumentoCompra& d, const Llamante& ll, const Ajustes& a, Guardado& g, fb::Transaction& tr);
    // A document whose lines keep no stored or source line id has no links.
    static void AunRelacion(DocumentoCompra& d);
    // The folio the document is written under, at its full length.
    QString AsientaFolio(const DocumentoCompra& d, const Llamante& ll, const Ajustes& a, fb::Transaction& tr);
    // The header under the settled folio (a stored document deleted first, with what it carries
    // over), its CFDI and an elaboration's link; the document's id.
    int GuardaEncabezado(DocumentoCompra& d, const QString& folio, const Llamante& ll, const Ajustes& a,
                         Encabezado& enc, fb::Transaction& tr);
    // A new document's folio reserved, refused when taken; its new id.
    int ApartaNuevo(const DocumentoCompra& d, const QString& folio, const Ajustes& a, fb::Transaction& tr);
    // A stored document's header under the lock, its links, CFDI and due dates: what its re-save
    // carries over the delete. Refused when it is gone, cancelled or (when the caller checks)
    // changed since it was loaded.
    void LeeAnterior(const DocumentoCompra& d, const Llamante& ll, Anterior& ant, Encabezado& enc,
                     fb::Transaction& tr);
    // The stored header and whatever the ERP left of its dependants.
    void BorraGuardado(int id, fb::Transaction& tr);
    fb::Decimal TipoCambio(const DocumentoCompra& d, fb::Transaction& tr);
    void InsertaEncabezado(DocumentoCompra& d, int id, const QString& folio, const Llamante& ll,
                           const Ajustes& a, const Anterior& ant, fb::Transaction& tr);
    // The supplier's CFDI as the editor left it: imported, deleted or kept as read.
    void GuardaCfd(const DocumentoCompra& d, int id, const Anterior& ant, fb::Transaction& tr);
    // A document elaborated from another: its link from the source; the link's id, else 0.
    int LigaOrigen(const DocumentoCompra& d, int id, fb::Transaction& tr);
    // The lines with their batches, serial numbers and line links, the links a re-save carries
    // over, and the ERP's last purchase prices.
    void GuardaDetalle(DocumentoCompra& d, int id, const Llamante& ll, Encabezado& enc, fb::Transaction& tr);
    // A re-save's links as read, with the line links whose line remains; how many it wrote.
    int ReponeLigas(const Encabezado& enc, int id, const QSet<int>& idsQueQuedan, fb::Transaction& tr);
    // The ERP records the lines' prices.
    void AfectaPrecios(const QList<int>& lineas, fb::Transaction& tr);
    // The due dates of a purchase, when it gets them: after the lines, since a re-save keeps them
    // only while its links do.
    void Vencimientos(const DocumentoCompra& d, int id, const Llamante& ll, const Encabezado& enc,
                      fb::Transaction& tr);
    // The ERP computes the totals; the document is applied.
    void CalculaTotales(int id, fb::Transaction& tr);
    // The stored breakdown of the loaded lines into their batches and serial numbers.
    void CargaNumLotes(DocumentoCompra& d);
    void guardaXml(int id, const QByteArray& xml, fb::Transaction& tr);
    std::optional<VersionCompra> leeVersion(int id, fb::Transaction& tr);
    // The received units of each stored line, into `v`.
    void leeRecibidos(int id, fb::Transaction& tr, VersionCompra& v);

    fb::Transaction* m_escritura = nullptr;
};
