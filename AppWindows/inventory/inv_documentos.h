#pragma once

// The ERP's inventory documents (entries, exits, transfers out of a warehouse) as the program
// writes them: folio, header in DOCTOS_IN, lines in DOCTOS_IN_DET, costs, applied at once, folio
// counter advanced, all in the company write transaction. No widgets: the movement window, its
// tests and the handhelds' uploads write through here, and each shows the outcome its own way.

#include "base/resultado.h"
#include "base/periodo.h"
#include "fb/currency.h"
#include "fb/statement.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AlmacenRegistro;
class Conexiones;

// Concepts the program recognises by their display text (CONCEPTOS_IN.NOMBRE_ABREV).
namespace conceptos_in {
extern const QString TraspasoSalida;   // "Traspaso (salida)": the destination is stored
extern const QString AjusteEntrada;    // "Ajuste (entrada)"
extern const QString AjusteSalida;     // "Ajuste (salida)"
extern const QString InvFisicoEntrada; // "Inv. físico (entrada)"
extern const QString InvFisicoSalida;  // "Inv. físico (salida)"

bool EsAjuste(const QString& nombreAbrev);
// Documents of these concepts are neither edited nor cancelled.
bool EsInvFisico(const QString& nombreAbrev);
} // namespace conceptos_in

struct LineaInventario {
    int articuloId = 0; // lines of 0 or less are not written
    QString clave;
    double cantidad = 0; // stored with the column's five decimals
    Currency costo;      // typed unit cost; used only with manual cost ("CostoManual" "S")
};

struct DocumentoInventario {
    // Who writes it. An upload from a handheld differs from the desktop: its folio always comes
    // from FOLIOS_CONCEPTOS of `sucursalId` (no head-office rule, no registry folio), SUCURSAL_ID
    // is always written, the destination whenever it is set, and the users are `usuario`.
    enum class Origen { Escritorio, Colectora };

    int id = 0; // DOCTO_IN_ID; after a save, the stored document's (a rewrite gives a new one)
    int almacenId = 0;
    int conceptoId = 0;
    QChar naturaleza; // 'E' entry, 'S' exit
    QDate fecha;
    QString descripcion;      // up to 200 characters
    int almacenDestinoId = 0; // stored for "Traspaso (salida)" only (desktop); 0: none
    int sucursalId = 0;       // the document's branch (SUCURSAL_ID)
    // The folio branch (the window's suc_id): the caller's current value goes in, the one worked
    // out by the save comes back (it keeps the caller's value on a company without branches).
    int sucursalFolio = 0;
    QString folio; // assigned by a new save; for a rewrite the folio shown
    QList<LineaInventario> lineas;

    Origen origen = Origen::Escritorio;
    QString usuario; // Colectora: creator and last modifier; the desktop writes CURRENT_USER
};

// The outcome of an operation. On failure the write transaction was rolled back and nothing of
// the document is stored.
struct ResultadoInventario : ResultadoServicio {};

// One document of the movement list.
struct FilaMovimiento {
    int id = 0;
    QString folio;         // short form
    QString folioCompleto; // as stored
    QString estatus;       // "Cancelado", "Aplicado" or "Pendiente"
    int almacenId = 0;
    QString almacen;
    QDate fecha;
    QString usuario; // the creator
    QString descripcion;
    QString naturaleza; // "Entrada" or "Salida"
    int conceptoId = 0;
    QString concepto; // the concept's NOMBRE
    int almacenDestinoId = 0;
    int sucursalId = 0;
};

// Conditions of the movement list; each empty or 0 means none.
struct FiltroMovimientos {
    RangoFechas periodo;  // on FECHA, both ends included
    QString cancelado;    // "S" the cancelled ones, "N" every one that is not
    int almacenId = 0;    // one warehouse
    QChar naturaleza;     // 'E' or 'S'
};

// An article as the movement window captures it.
struct ArticuloMovimiento {
    int id = 0;
    QString clave; // principal key
    QString nombre;
    QString unidad; // UNIDAD_VENTA
    bool almacenable = true;
    QString estatus;
};

// A stored line as the movement window shows it.
struct LineaMovimiento {
    int lineaId = 0;
    int articuloId = 0;
    QString clave;
    QString nombre;
    QString unidad;
    double cantidad = 0;
    QString tipo;
    Currency costo;
    double existencia = 0; // on hand now in the document's warehouse
};

class InvDocumentos {
public:
    static const QString MsgSinFolio;        // "El concepto seleccionado no tiene un folio automatico."
    static const QString MsgEditarInvFisico; // "No es posible editar un movimiento de inventario físico."
    static const QString MsgCancelarInvFisico;
    static const QString MsgGuardarCancelado; // "No es posible guardar un inventario cancelado"
    static const QString MsgYaCancelado;      // "El documento ya está cancelado."
    static const QString MsgNoExiste;         // the stored document is gone (another user removed it)
    static const QString PrefijoCancelar;     // "No se pudo cancelar el inventario correctamente "
    static const QString MsgReemplazarOtroOrigen; // an upload may replace only a document of this system

    // The store reads its settings through `registro` (own transactions) before its first write.
    InvDocumentos(Conexiones& c, AlmacenRegistro& registro);
    ~InvDocumentos();
    InvDocumentos(const InvDocumentos&) = delete;
    InvDocumentos& operator=(const InvDocumentos&) = delete;

    // A new document with a new folio, applied; the folio counter advances. `reemplazar` (the
    // handhelds' replacement) names a stored document deleted in the same transaction first.
    // Fills d.id, d.folio and d.sucursalFolio.
    ResultadoInventario GuardarInventario(DocumentoInventario& d, int reemplazar = 0);
    // The handhelds' upload (origin Colectora): the same writes in the caller's transaction `tr`,
    // which it neither starts nor ends. `reemplazar` >= 1 names a stored document deleted first:
    // only an uncancelled one of origin "IN" whose concept is not an "Inv. físico" one. A refusal
    // answers its text (the caller rolls back); a database error throws.
    ResultadoInventario GuardarSubida(fb::Transaction& tr, DocumentoInventario& d, int reemplazar = 0);
    // Replaces the stored document d.id by d under the same folio: new id, creator and creation
    // time, costs worked out again; the counter is neither read nor advanced.
    ResultadoInventario ActualizarInventario(DocumentoInventario& d);
    // Marks the document cancelled by `usuario` now (to the minute); its lines follow in the ERP.
    ResultadoInventario CancelarInventario(int id, const QString& usuario);

    // The stock check of "Guardar y cerrar": for an exit, unless the ERP's "ACEPTAR_SIN_EXIS" is
    // "S", each article's units summed over all lines against its quantity on hand in the
    // warehouse, plus what the stored document `idAnterior` (a rewrite) took out of it. Empty when
    // it passes, else the refusal's text for the first article short of stock, in line order.
    QString ChecaExistencias(const DocumentoInventario& d, int idAnterior = 0);

    // The ERP's costing method is the average cost (REGISTRY "METODO_COSTEO" = "C"), which the
    // adjustment concepts need.
    bool CosteoPromedio();
    static const QString MsgAjusteSinPromedio;

    // The folio branch worked out as every save does it (the caller's `actual` when the company
    // has no branches).
    int SucursalFolio(int actual);
    // NOMBRE_ABREV of a concept; empty when there is none.
    QString NombreConcepto(int conceptoId);

    // ---- Reads of the movement list and window (read transaction) ----
    // Every document whose warehouse and concept exist, by date.
    QList<FilaMovimiento> Lista(const FiltroMovimientos& f);
    // The article of a typed or scanned key (any role, compared exactly); 0 when none.
    int BuscaClave(const QString& clave);
    // The article with its principal key; none when there is no such article.
    std::optional<ArticuloMovimiento> Articulo(int articuloId);
    // Quantity on hand (LeeExistencia) and average cost (KVO_COSTO_ART_ALM).
    double Existencia(int articuloId, int almacenId);
    Currency CostoPromedio(int articuloId, int almacenId);
    // The stored lines of a document in order, with the quantity on hand in almacenId.
    QList<LineaMovimiento> Lineas(int id, int almacenId);
    // Branches (id, name) in the order of their ids; warehouses by name, all of them or those of
    // a branch (SUCURSALES_CATALOGOS), with the default warehouse's id (0 when none).
    QList<std::pair<int, QString>> Sucursales();
    QList<std::pair<int, QString>> Almacenes(std::optional<int> sucursal = std::nullopt, int* predeterminado = nullptr);
    // The first branch (by id) whose warehouses list the warehouse; none when no branch does.
    std::optional<int> SucursalDeAlmacen(int almacenId);
    // The warehouse's name; empty when there is no such warehouse.
    QString NombreAlmacen(int almacenId);
    // Whether the company numbers inventory documents per concept (FOLIOS_CONCEPTOS).
    bool FoliosPorConcepto();

    // ---- The print's mark in BOOKMARKS_REPORTES, a table every user of the ERP shares ----
    // Inserts this print's row in the company write transaction (started when needed, not
    // committed) and answers its db key; QuitaMarca deletes that row alone and commits.
    QByteArray MarcaImpresion(int id);
    void QuitaMarca(const QByteArray& marca);

    // Called inside the transaction right after the folio is taken (tests put a second session here).
    std::function<void()> alTomarFolio;

private:
    struct Folio {
        bool ok = false;
        QString folio;
        bool deConceptos = false;
        int registroId = 0; // the REGISTRY row of "SIG_FOLIO_INVFIS"
    };
    struct Ajustes {
        bool costoManual = false;
        bool foliosConceptos = false;
        int sucursalFolio = 0;
        QString concepto; // NOMBRE_ABREV of the document's concept
    };

    Ajustes leeAjustes(const DocumentoInventario& d);
    Folio tomaFolio(const DocumentoInventario& d, const Ajustes& a);
    void avanzaFolio(const Folio& f, const DocumentoInventario& d, const Ajustes& a);
    void borra(int id);
    // Header, lines and the mark of applied; answers the new document's id.
    int escribe(const DocumentoInventario& d, const Ajustes& a, const QString& folio);
    // A statement of the write (or read) transaction, prepared once per text and kept: a
    // document of thousands of lines runs the same few statements.
    fb::Statement& q(const QString& sql, bool lectura = false);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    fb::Transaction* m_subida = nullptr; // while GuardarSubida runs, every statement's transaction
    QHash<QString, std::shared_ptr<fb::Statement>> m_escritura;
    QHash<QString, std::shared_ptr<fb::Statement>> m_lectura;
};
