#pragma once

// The ERP's purchase documents (orders "O", receptions "R", purchases "C") as the program keeps
// them: the document value with its lines, the load of a stored one, the reads behind a new line,
// and the store that writes a document already applied into DOCTOS_CM and its dependants. No
// widgets: the purchase editor, the handhelds' upload and the tests use it.
//
// The store writes in its caller's transaction and never ends it: on success the caller commits;
// on failure the store's own writes are undone (a savepoint) and the caller keeps its transaction
// and the row lock its editor holds. Settings are read before the first write.

#include "purchasing/cmp_calculos.h"

#include "fb/currency.h"
#include "fb/decimal.h"
#include "fb/statement.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>
#include <optional>

class AlmacenRegistro;
class Conexiones;

namespace fb {
class Transaction;
}

// One batch or serial number of a line (an ARTICULOS_DISCRETOS row).
struct DiscretoCompra {
    int idNum = 0; // ART_DISCRETO_ID; rows of 0 or less are not written
    fb::Decimal unidades{0, cmp::EscalaCantidad};
    QString clave;
    QChar tipo; // 'L' batch, 'S' serial number
    QDate fecha; // a batch's date (its expiry) as captured or stored; the breakdown writes none
};

struct LineaCompra {
    int articuloId = 0;
    QString clave;
    QString articulo; // the article's name; a line without one is no line
    fb::Decimal cantidad{0, cmp::EscalaCantidad};
    QString unidad;
    Currency precio; // per unit, in the document's currency (the column "Precio")
    fb::Decimal descuento{0, cmp::EscalaPorcentaje};
    fb::Decimal pctjeDsctoErp{0, cmp::EscalaPorcentaje}; // the ERP's discount proposed at addition
    fb::Decimal porcImpuesto{0, cmp::EscalaPorcentaje};
    Currency neto;      // Neto of the line (an upload brings its own)
    Currency impuestos; // Impuestos of the line
    fb::Decimal recibido{0, cmp::EscalaCantidad};
    fb::Decimal contenido{1, 0};
    int partida = 0; // its position, unique in the document
    QString nota;
    QChar seguimiento; // 'L' batches, 'S' serial numbers, else none
    int idDet = 0;     // stored line id (a new document elaborated from another: the source line's)
    Currency costoInicial;
    int monedaId = 0;
    bool almacenable = true;
    bool juego = false;
    QList<DiscretoCompra> discretos; // this line's batches or serial numbers

    bool esLinea() const { return !articulo.trimmed().isEmpty(); }
    // Neto and Impuestos of its price, quantity, discount and rate.
    void Calcula();
};

// What another user's work changes in a stored document: every save of this program sets the time
// of the last change; a status change or a reception made in the ERP changes the status or the
// lines' received units.
struct VersionCompra {
    QString estatus;
    QDateTime ultModif;
    QMap<int, qint64> recibidos; // received units at EscalaCantidad, by line id
    bool operator==(const VersionCompra&) const = default;
};

struct DocumentoCompra {
    QChar tipo = QLatin1Char('C');
    bool nuevo = true; // never stored (also while elaborated from another document)
    int id = 0;        // FolioX: the stored id; 0 for a new document. After a save, the stored id
    QString folio;     // typed (manual series) or shown; a save puts the settled folio here
    int proveedorId = 0;
    QString claveProv;
    int plazoProv = 0; // the supplier's payment condition
    int almacenId = 0;
    int monedaId = 0;
    QDate fecha;
    QTime horaCreacion; // of a stored document, as its editor shows it
    QString folioProv; // the supplier's invoice or delivery note, as typed
    QString descripcion;
    cmp::TipoDescuento tipoDescuento = cmp::TipoDescuento::Porcentaje;
    Currency descuentoExtra; // as typed
    QString estatus;         // "P" new order or reception, "N" new purchase, else as loaded
    QList<LineaCompra> lineas;
    VersionCompra version; // as loaded, or as the last save stored it
    // The ERP's header charges as loaded (freight, other charges, customs, other expenses, less
    // withholdings): a re-save keeps them, so the total shown counts them; a new document has none.
    Currency cargosErp;
    int siguientePartida = 1; // the next new line's position (continues into the next new document)

    // The supplier's CFDI: kept as stored, replaced by imported bytes, or deleted in the edit.
    enum class Cfd { Conservar, Importado, Borrado };
    Cfd cfd = Cfd::Conservar;
    QByteArray cfdXml; // the bytes of an imported one (a new document stores them when not empty)

    // Link state of the editor: the loaded document has links; a document elaborated from
    // another carries the source's id (its lines keep the source lines' ids and positions).
    bool tieneLigas = false;
    int idAnterior = 0;

    // A new line at the next free position, above every position in the document.
    LineaCompra& AgregaLinea(const LineaCompra& l);
    // Positions 1, 2, 3 ... in order when any repeats; siguientePartida above all of them.
    void NormalizaPartidas();
    // Every line's amounts and the document totals.
    cmp::Totales Totales();
};

// The outcome of an operation: the text, caption and icon the caller shows when not ok.
struct ResultadoCompra {
    enum class Foco { Ninguno, Proveedor, Folio, Fecha, Lineas, Descuento, Factura, Cantidad };
    bool ok = false;
    QString texto;
    QString titulo;
    int flags = 0;
    qint64 codigo = 0; // the server's error code of a database failure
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

// A line as the reads of a new line give it (article, price source, ERP discount).
struct ArticuloCompra {
    int id = 0;
    QString clave; // principal key
    QString nombre;
    bool almacenable = true;
    QString estatus;
    Currency costoUltimaCompra;
    QString unidad;
    QChar seguimiento;
    fb::Decimal porcImpuesto{0, cmp::EscalaPorcentaje}; // the highest of its taxes
    fb::Decimal contenido{1, 0};
    QString capturaNotas;
    bool juego = false;
};

class CmpDocumentos {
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

    // ---- Reads behind a new line (read transaction) ----
    std::optional<ArticuloCompra> Articulo(int articuloId);
    // The article of a typed key (trimmed, any role); 0 when none.
    int BuscaClave(const QString& clave);
    // The price of a new line by the setting "PrecioCompra/UltCosto" as stored: "1" the last
    // purchase cost (KVO_CMP_ART_UNO), anything else the supplier's price (GET_PRECIO_ARTPRO_MON).
    Currency PrecioNuevaLinea(int articuloId, int proveedorId, int monedaId);
    // The ERP's discount for the supplier, the article, today and the quantity.
    fb::Decimal CalDesc(int proveedorId, int articuloId, const fb::Decimal& cantidad);
    // Every line's price converted to the currency (convierte_precio_unit, today); the line's
    // MonedaID becomes it. Nothing changes for "no currency" (0 or less).
    void CambioCostos(DocumentoCompra& d, int monedaId);
    // The supplier's price for the variation check's reference.
    Currency PrecioProveedor(int articuloId, int proveedorId, int monedaId);
    // The price-variation check as the company's registry sets it (RECHAZAR_VAR_COSTO,
    // PCTJE_VAR_COSTO); a line whose reference is 0 takes the supplier's price first.
    cmp::Variacion RevisaPrecio(LineaCompra& l, Currency nuevo, int proveedorId, int monedaId);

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
    ResultadoCompra guarda(DocumentoCompra& d, const SubidaCompra* s, fb::Transaction& tr);
    // The folio settled, then header, lines, due dates and the ERP's totals.
    void escribe(DocumentoCompra& d, const SubidaCompra* s, const Ajustes& a, Guardado& g,
                 fb::Transaction& tr);
    // A document whose lines keep no stored or source line id has no links.
    static void AunRelacion(DocumentoCompra& d);
    // The header under the settled folio (a stored document deleted first, with what it carries
    // over), its CFDI and an elaboration's link; the document's id.
    int GuardaEncabezado(DocumentoCompra& d, const QString& folio, const SubidaCompra* s, const Ajustes& a,
                         Encabezado& enc, fb::Transaction& tr);
    // The lines with their batches, serial numbers and line links, the links a re-save carries
    // over, and the ERP's last purchase prices.
    void GuardaDetalle(DocumentoCompra& d, int id, const SubidaCompra* s, Encabezado& enc, fb::Transaction& tr);
    // The stored breakdown of the loaded lines into their batches and serial numbers.
    void CargaNumLotes(DocumentoCompra& d);
    void guardaXml(int id, const QByteArray& xml, fb::Transaction& tr);
    std::optional<VersionCompra> leeVersion(int id, fb::Transaction& tr);
    // The received units of each stored line, into `v`.
    void leeRecibidos(int id, fb::Transaction& tr, VersionCompra& v);
    QString registroErp(const QString& nombre);
    fb::Statement& q(const QString& sql, fb::Transaction& tr);
    fb::Statement& lectura(const QString& sql);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    QHash<QString, std::shared_ptr<fb::Statement>> m_cache;
    fb::Transaction* m_escritura = nullptr;
};
