#pragma once

// Sending a count to the ERP: the stored count becomes one unapplied physical-inventory document
// (DOCTOS_INVFIS and its lines), one line per article with the counted total corrected by the
// applied inventory movements of the warehouse since the article was first captured. Also the
// preview of that computation, which writes nothing, and the rewrite of a sent count's document.
// No widgets: the count editor calls it and shows what it answers.
//
// Writes run in the company write transaction (TStart/TCommit/TRollback) and end with their own
// commit or rollback; a failed send leaves nothing behind.

#include "inventory/inv_conteos.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class AlmacenRegistro;
class Conexiones;
namespace fb {
class Transaction;
}

// What a send, preview or rewrite answers; on a successful send texto is the success message.
struct ResultadoEnvio : ResultadoConteo {
    bool guardado = false; // the count was stored first (its own commit), whatever the send did
    qint64 docto = 0;      // the ERP document written or rewritten
    QString folioDocto;
};

// One row of "Previsualización".
struct FilaPrevio {
    int articuloId = 0;
    QString clave;
    QString nombre;
    double cantidad = 0;   // counted total
    double existencia = 0; // quantity on hand now
    double entradas = 0;
    double salidas = 0;
    double total = 0; // what the ERP document would get
};

struct Previo {
    ResultadoEnvio resultado; // a database failure keeps the rows computed before it
    QList<FilaPrevio> filas;
};

// The combining window as JuntarDetalles loads it.
struct Combinacion {
    ResultadoEnvio resultado; // on failure: "No fue posible combinar los elementos seleccionados: " ...
    QList<qint64> ids;        // the combined counts, in the order given
    QString IDs;              // their keys joined by ","
    QString folios;           // their short folios joined by ",", for the folio field
    int almacenId = 0;        // their common warehouse
    QString almacen;
    bool escritorio = false; // the chosen count was saved on the desktop
    // Every stored line of the combined counts, by capture time, each with its count
    // (idInventario), folio, capturing user and quantity on hand in its warehouse. The grid
    // numbers them from 1 in this order.
    QList<LineaConteo> lineas;
    LineasVistas cargadas; // the same lines, for the send's check
};

// What the combined send and its preview take from the combining window.
struct ConteoCombinado {
    QList<qint64> ids;    // the combined counts
    qint64 idElegido = 0; // the list's current count (ID_Elegido)
    int almacenId = 0;    // the warehouse choice
    int sucursalId = 0;   // the window's branch: selects the folio series and is the document's
    QString descripcion;  // the description field
    // The grid's lines in grid order; a line captured in the combining window has no count
    // (idInventario 0) and no folio.
    QList<LineaConteo> lineas;
    // The combined counts' stored lines as the window loaded them: the send is refused with
    // TextoModificadoMientras when the counts hold other lines now.
    LineasVistas cargadas;
};

class EnvioConteos {
public:
    static const QString TextoExito;              // "El inventario físico se envió con exito"
    static const QString TextoYaEnviado;          // "El inventario ya fue enviadó"
    static const QString TextoEnviarCancelado;    // "No es posible enviar un inventario cancelado"
    static const QString TextoEnviarAplicado;     // "No es posible enviar un inventario aplicado"
    static const QString TextoPrimeroGuardar;     // "Primero debe guardar el Inventario."
    static const QString TextoEditarAplicado;     // "No es posible editar un inventario aplicado"
    static const QString TextoEditarCancelado;    // "No es posible editar un inventario cancelado"
    static const QString TextoSinFolio;           // the ERP has no folio to give the document
    static const QString TextoNoCombina;          // "No fue posible combinar los elementos seleccionados: "
    static const QString TextoAlmacenesDistintos; // the counts to combine are of different warehouses
    // The preview window: caption, the three lines of its panel and the grid's captions in order.
    static const QString CaptionPrevio;
    static const QStringList LineasPrevio;
    static const QStringList ColumnasPrevio;

    // usuario: the signed-in user, creator and last modifier of the ERP documents.
    EnvioConteos(Conexiones& c, AlmacenRegistro& registro, ServicioConteos& conteos, const QString& usuario);

    // A count's save as the editor holds it, the store chosen by its status: a sent count's
    // document is rewritten (ActualizarInventarioMicrosip), a new one gets its first save, a
    // pending one is rewritten (ServicioConteos::GuardarInventario, ActualizarInventario).
    ResultadoEnvio Guarda(const Conteo& conteo);

    // The send button. Refuses an applied, cancelled or sent count, one without lines and one
    // whose lines give an article two keys. When edit mode was entered the count is stored first
    // in its own commit (new: first save; pending: rewrite), and conteo then carries the stored
    // key, folio and stored lines (cargadas) even when the send fails; a later send of it
    // rewrites and sends that count.
    // Then InsertarInventario. On success conteo is marked sent with its document.
    ResultadoEnvio Enviar(Conteo& conteo, bool editado);

    // The stored count conteo.id, of warehouse conteo.almacenId and branch conteo.sucursalId, as
    // one ERP document, in one transaction: only while its derived status is pending.
    ResultadoEnvio InsertarInventario(const Conteo& conteo);

    // "Previsualización" of a stored pending count: the same computation up to now, nothing
    // written.
    Previo Previsualizacion(const Conteo& conteo);

    // Replaces the lines of a sent count's ERP document (conteo.idMicrosip) by the editor's lines
    // as they stand and updates its header; only while the document is neither applied nor
    // cancelled, and its lines are still conteo.cargadas. The count's own rows stay as they were
    // sent.
    ResultadoEnvio ActualizarInventarioMicrosip(const Conteo& conteo);

    // ---- Combining counts ----

    // Loads the combining window: the counts `ids` (all of one warehouse) and their lines.
    Combinacion JuntarDetalles(const QList<qint64>& ids, qint64 idElegido);

    // The combined send: the window's lines go through the scratch table as one ERP document;
    // every combined count becomes "E" with that document, only while each is still pending.
    // With a branch the document takes the number the folio procedure gives (a single send
    // takes that number plus one). One transaction; the scratch rows never outlive it. On
    // success texto is the success message.
    ResultadoEnvio InsertarInventarioCombinado(const ConteoCombinado& combinado);

    // "Previsualización" of the combination: the same computation from the scratch rows up to
    // now; the write transaction is rolled back before it answers, nothing stays.
    Previo PrevisualizacionCombinada(const ConteoCombinado& combinado);

    // The key check over the editor's lines: the first article found on lines of different keys.
    static ResultadoEnvio VerificaClaves(const QList<LineaConteo>& lineas);

    // The moment of the send (and of the preview); now when unset.
    std::function<QDateTime()> reloj;

    // Called inside the send's transaction after each of its steps (tests make a step fail here).
    // Copia: the combined send's scratch rows are written (it comes before Folio).
    enum class Paso { Folio, Encabezado, Lineas, FolioAvanzado, Estatus, Copia };
    std::function<void(Paso)> alPaso;

private:
    // The document folio and the counter it came from, locked until the transaction ends.
    struct FolioErp {
        bool ok = false;
        QString folio;
        int registroId = 0; // without a branch: the REGISTRY row
        QString serie;      // with a branch: the FOLIOS_VENTAS series
        qint64 numero = 0;  // and the document's number
    };
    struct Articulo {
        int id = 0;
        QString clave;
        QString nombre;
        qint64 cantidad = 0; // 1/100000 of a unit, as UNIDADES keeps them
        qint64 entradas = 0;
        qint64 salidas = 0;
        qint64 total() const;
    };
    // Where the articles are read from: a count's stored lines, or the scratch rows of this
    // transaction (keys desde..hasta).
    struct Origen {
        bool combinado = false;
        qint64 id = 0;
        qint64 desde = 0, hasta = -1;
    };
    // One send, single or combined: ids are the counts marked sent.
    struct Envio {
        QList<qint64> ids;
        const QList<LineaConteo>* lineas = nullptr; // combined: the window's lines
        const LineasVistas* cargadas = nullptr;     // combined: the counts' lines as the window loaded them
        int almacenId = 0;
        int sucursalId = 0;
        QString descripcion;
        QString folio; // the single count's own folio, answered back
    };
    static ResultadoEnvio rechazo(const std::optional<QString>& letra);
    ResultadoEnvio verifica(const Conteo& conteo) const;
    ResultadoEnvio verificaCombinado(const ConteoCombinado& c) const;
    FolioErp tomaFolio(int sucursalId, bool combinado);
    void avanzaFolio(const FolioErp& f);
    ResultadoEnvio envia(const Envio& e);
    std::pair<qint64, qint64> copiaLineas(const QList<LineaConteo>& lineas, int almacenId);
    void borraCopia(const std::pair<qint64, qint64>& rango);
    QList<Articulo> articulos(fb::Transaction& tr, const Origen& o, int almacenId, const QDateTime& ahora,
                              bool ordenarAlf);
    void filasPrevio(fb::Transaction& tr, const Origen& o, int almacenId, bool ordenarAlf, Previo& p);
    std::optional<QString> claveRepetida(qint64 id);
    QDateTime ahora() const;
    void paso(Paso p) const;

    Conexiones& m_c;
    AlmacenRegistro& m_reg;
    ServicioConteos& m_conteos;
    QString m_usuario;
};
