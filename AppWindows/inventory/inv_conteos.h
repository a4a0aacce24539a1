#pragma once

// Physical counts in the program's own tables (KVO_INVENTARIO_FISICO and its lines), without any
// window: the list with the status derived from the ERP document, loading a count, the checks of a
// captured article, the first save with its folio, the rewrite, cancel, delete and the articles not
// counted yet. The count editor and list call it, and so do the handheld uploads.
//
// Writes run in the company write transaction (fbUpdateTrans, TStart/TCommit/TRollback) and end
// with their own commit or rollback; reads run in the read transaction and never end the write one.

#include "base/resultado.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

class AlmacenRegistro;
class Conexiones;
namespace fb {
class Database;
class Statement;
class Transaction;
} // namespace fb

// Stored letters "P", "E", "C"; "A" is only derived.
namespace estatus_conteo {
inline const QString Pendiente = QStringLiteral("P");
inline const QString Enviado = QStringLiteral("E");
inline const QString Cancelado = QStringLiteral("C");
inline const QString Aplicado = QStringLiteral("A");
} // namespace estatus_conteo

// "Pendiente", "Enviado", "Cancelado", "Aplicado"; any other letter as it is stored.
QString TextoEstatusConteo(const QString& letra);

// Conditions of the count list; each one empty means no condition.
struct FiltroConteos {
    std::optional<std::pair<QDate, QDate>> periodo; // on FECHA, both ends included
    QString estatus;                                // derived letter
    std::optional<int> almacenId;
};

// The list's period: code 0 all, 1 last months, 2 range, 3 last days, 4 the company's capture
// period, 5 today. Answers the bounds for the list's condition, none for "all" (and for an unknown
// code).
struct PeriodoConteos {
    int codigo = 0;
    int meses = 0;
    int dias = 0;
    QDate fecha1, fecha2;     // range (code 2)
    QDate captura1, captura2; // capture period (code 4)
};
std::optional<std::pair<QDate, QDate>> LimitesPeriodo(const PeriodoConteos& p, const QDate& hoy);

// One row of the count list.
struct FilaConteo {
    qint64 id = 0;
    QString folio;         // short form
    QString folioCompleto; // as stored
    QString letra;         // derived status letter
    QString estatus;       // its text
    int almacenId = 0;
    QString almacen;
    QDateTime fecha;  // FECHA_CREACION
    QDate fechaConteo; // FECHA
    QString vacio;
    QString usuario;
    QString descripcion;
    std::optional<qint64> idMicrosip;
    QString folioMicrosip; // short form; empty without an ERP document
    bool doctoCancelado = false;
    int sucursalId = 0; // 0 for a count without branch
    QString sucursal;   // empty for a count without branch
    bool escritorio = false;
};

// One captured line, as the editor holds it.
struct LineaConteo {
    qint64 id = 0;           // stored line, or ERP document line; 0 for a new one
    qint64 idInventario = 0; // count (or ERP document) it comes from
    int articuloId = 0;      // 0: an empty grid row, never stored
    QString clave;           // principal key at capture time
    QString nombre;
    QString unidad;
    double cantidad = 0; // NaN when what was typed is not a number
    double existencia = 0;
    QDateTime fechaHora; // capture time, to the second
    QString folio;
    QString usuario;
    std::optional<double> existenciaEnvio; // stored EXISTENCIA (quantity on hand at the send)
};

// A stored line as a window loaded it, or as that window's own last save stored it: a rewrite
// compares these with the lines stored now and refuses when they differ, so a line uploaded or
// saved by someone else meanwhile is never replaced by the window's lines.
struct LineaVista {
    qint64 id = 0; // count line, or ERP document line
    double cantidad = 0;
    bool operator==(const LineaVista&) const = default;
};
using LineasVistas = QList<LineaVista>;

// The lines as a window holds them, for the check above.
LineasVistas VistasDe(const QList<LineaConteo>& lineas);
// Both lists name the same lines with the same quantities, in any order.
bool MismasLineas(LineasVistas a, LineasVistas b);

// A line from a query whose columns begin: line id, count (or ERP document) id, article, key,
// name, sale unit, quantity; with conCaptura also capture time, folio and user, which only the
// count's own lines have.
LineaConteo LineaConteoLeida(const fb::Statement& q, bool conCaptura);

// A count as the editor shows and saves it.
struct Conteo {
    qint64 id = 0;  // 0 while new
    QString folio;  // as stored; empty while new
    QString letra = estatus_conteo::Pendiente;
    QString estatus = TextoEstatusConteo(estatus_conteo::Pendiente);
    int almacenId = 0;
    int sucursalId = 0;
    QString descripcion;
    QDate fecha;            // the date field
    QDateTime fechaCreacion; // when the count was started
    std::optional<qint64> idMicrosip;
    bool escritorio = true;
    bool lineasDelErp = false; // the lines are the ERP document's
    QList<LineaConteo> lineas;
    // The stored lines as loaded (or as the window's last save stored them), apart from `lineas`.
    LineasVistas cargadas;
};

// What an action answers: on failure, the message to show; on success of a save, the count's key
// and folio.
struct ResultadoConteo : ResultadoServicio {
    int linea = -1; // the refused line, index into the lines given
    qint64 id = 0;
    QString folio;
    LineasVistas guardadas; // a successful save: the lines as it stored them
};

// An article ready to become a line.
struct ArticuloConteo {
    int id = 0;
    QString clave; // principal key
    QString nombre;
    QString unidad;
    double existencia = 0; // in the chosen warehouse
};

// The checks of an article about to be captured.
struct ValidacionArticulo {
    enum Resultado {
        Acepta,
        Rechaza,  // texto empty: refused without a message
        Pregunta, // no quantity on hand: ask texto under titulo; Yes accepts
    };
    Resultado resultado = Rechaza;
    QString titulo;
    QString texto;
    int flags = 0;
    ArticuloConteo articulo;
};

// A typed or scanned key: the article, or the message to show.
struct ClaveCapturada {
    int articuloId = 0; // 0 when not found, or for an empty text (then nothing to say)
    QString titulo;
    QString texto;
};

// The count settings the editor reads when it is created.
struct AjustesConteo {
    bool ordenarAlf = false;         // "OrdenarArticulosAlf"
    bool noArtSinExistencia = false; // "NoArtSinExistencia"
    bool usarSucursales = false;     // "UsarSucursales"
    std::optional<int> sucursal;     // "Sucursal"
};

// Which articles not counted yet are added.
struct FiltroNoContados {
    enum Tipo { Todos, Linea, Grupo, Clasificador };
    Tipo tipo = Todos;
    int id = 0; // the line, group or classifier
};

using ListaCatalogo = QList<std::pair<int, QString>>;

// SQL over a count's header (alias i) left-joined to its ERP document (alias d): the derived
// status letter, and the condition that the header alone is still pending (the conditional
// updates of cancel, delete, rewrite and send).
namespace sql_conteo {
extern const char* const LetraDerivada;
extern const char* const SigPendiente;
} // namespace sql_conteo

// A count header as a handheld uploads it; dates and times arrive as text and the database
// converts them (a text it cannot convert fails the upload).
struct EncabezadoSubido {
    QString folio;
    int almacenId = 0;
    QString fechaHoraCreacion; // FECHA_CREACION, when the count was started
    QString fechaCreacion;     // FECHA, the count's date
    QString fechaEnvio;
    QString vacio;
    QString usuario;
    int sucursalId = 0; // 0: no branch
};

// One uploaded capture.
struct LineaSubida {
    qint64 articuloId = 0;
    QString fechaCaptura; // converted by the database
    QString clave;
    QString usuario;
    int almacenId = 0;
    QString folio;
    double cantidad = 0;
};

class ServicioConteos {
public:
    static constexpr int LargoFolio = 9;

    // usuario: the signed-in user, written as the author of every change.
    ServicioConteos(Conexiones& c, AlmacenRegistro& registro, const QString& usuario);

    AjustesConteo LeeAjustes();

    // ---- The list ----
    QList<FilaConteo> Lista(const FiltroConteos& f = {});
    // The list row of one count; none when the list would not show it.
    std::optional<FilaConteo> Fila(qint64 id);

    // ---- Loading ----
    // Header from the list row, lines by status: a pending count's own lines, a sent or applied
    // count's ERP document lines, a cancelled count's ERP document lines when it has any, else its
    // own. The date is the row's creation date, which a later rewrite stores unless changed.
    Conteo Carga(const FilaConteo& fila, bool ordenarAlf);
    std::optional<Conteo> Carga(qint64 id, bool ordenarAlf);
    // The stored lines with their quantity on hand at the send ("Toma Original").
    QList<LineaConteo> TomaOriginal(qint64 id, bool ordenarAlf);

    // ---- Capture ----
    // Looks the text up, without blanks, among the keys of every role.
    ClaveCapturada BuscaClave(const QString& texto);
    // The checks of AgregaArt, in their order; an accepted (or asked) article comes with its
    // principal key, unit and quantity on hand in almacenId.
    ValidacionArticulo ValidaArticulo(int articuloId, int almacenId, bool enEdicion, bool sinExistenciaPregunta);
    // Quantity on hand of an article in a warehouse (LeeExistencia); 0 when none is read.
    double Existencia(int articuloId, int almacenId);
    // A line of an accepted article; an invalid fechaHora means now. Times keep whole seconds.
    static LineaConteo NuevaLinea(const ArticuloConteo& a, double cantidad, const QDateTime& fechaHora = {});
    // What a quantity cell holds: NaN when it is not a number.
    static double LeeCantidad(const QString& texto);

    // ---- Saves ----
    // First save of a new count: folio from "Folio Inventario", header, lines and the advanced
    // folio in one commit.
    ResultadoConteo GuardarInventario(const Conteo& conteo);
    // Rewrite of a pending count: header, lines replaced, status kept; refused with
    // TextoModificadoMientras, nothing written, when the stored lines are no longer conteo.cargadas.
    ResultadoConteo ActualizarInventario(const Conteo& conteo);
    ResultadoConteo Cancela(qint64 id);
    ResultadoConteo Elimina(qint64 id);
    // What a save or a send accepts: one line with an article at least, every quantity a number
    // not below 0, and the count's warehouse.
    ResultadoConteo VerificaLineas(const Conteo& conteo) const { return verificaLineas(conteo); }
    // The count's derived status letter as `tr` sees it; none when the count is gone.
    std::optional<QString> LetraActual(fb::Transaction& tr, qint64 id);
    // The lines stored now under the counts, as `tr` sees them.
    LineasVistas Guardadas(fb::Transaction& tr, const QList<qint64>& ids);

    // ---- Articles not counted ----
    // Storable, non-kit articles of status A, C, V or S with a principal key, not among lines, as
    // lines of quantity 0 captured now; with sinExistencia those without quantity on hand above 0
    // in almacenId are left out.
    QList<LineaConteo> NoContados(const FiltroNoContados& f, int almacenId, const QList<LineaConteo>& lineas,
                                  bool sinExistencia);
    ListaCatalogo Lineas();
    ListaCatalogo Grupos();
    ListaCatalogo Clasificadores();

    // ---- Branches and warehouses of the editor ----
    ListaCatalogo Sucursales();
    std::optional<int> SucursalMatriz();
    // Every warehouse, or those of one branch, by name; with the default's id.
    ListaCatalogo Almacenes(std::optional<int> sucursal = std::nullopt, std::optional<int>* predeterminado = nullptr);

    // ---- Handheld uploads ----
    // Writes in the transaction its caller passes (a remote call's own) and never ends it; a
    // refusal throws its text. The statements stay prepared from one call to the next.
    class Subida {
    public:
        explicit Subida(fb::Database& db);
        ~Subida();
        Subida(const Subida&) = delete;
        Subida& operator=(const Subida&) = delete;

        // Stored: inventoried and not a kit; Omitido: a line the upload leaves out.
        enum class Articulo { Inventariable, Omitido, NoExiste };
        Articulo PruebaArticulo(fb::Transaction& tr, qint64 articuloId);
        // Removes the count stored under the folio while its derived status is pending (its
        // lines by its key); a sent, applied or cancelled one is kept and the upload refused.
        void ReemplazaFolio(fb::Transaction& tr, const QString& folio);
        // The pending header of an upload; refused when the ERP does not know its warehouse or
        // its branch. Answers the new key.
        qint64 InsertaEncabezado(fb::Transaction& tr, const EncabezadoSubido& e);
        // Locks the header while it is pending, before a line goes in: a line never lands in a
        // count sent, cancelled, deleted or replaced meanwhile (refused with TextoYaNoPendiente),
        // and a desktop send holding the header fails it at once.
        void BloqueaPendiente(fb::Transaction& tr, qint64 idConteo, const QString& folio);
        void InsertaLinea(fb::Transaction& tr, qint64 idConteo, const LineaSubida& l);

        static QString TextoConteoGuardado(const QString& folio, const QString& letra);
        static QString TextoArticuloNoExiste(qint64 articuloId);
        static QString TextoAlmacenNoExiste(int almacenId);
        static QString TextoSucursalNoExiste(int sucursalId);
        static QString TextoYaNoPendiente(const QString& folio);

    private:
        fb::Statement& sentencia(std::unique_ptr<fb::Statement>& s, fb::Transaction& tr, const char* sql);
        fb::Database& m_db;
        std::unique_ptr<fb::Statement> m_articulo, m_linea, m_encabezado, m_almacen, m_sucursal, m_folio,
            m_pendiente;
    };

    // Texts of the refusals that have none of their own elsewhere.
    static const QString TextoEliminadoMientras;
    static const QString TextoEnviadoMientras;
    static const QString TextoModificadoMientras;
    static const QString TextoSinAlmacen; // "Debe seleccionar un almacén"

private:
    enum class Accion { Reescribe, Cancela, Elimina };
    ResultadoConteo rechazoPorEstatus(Accion a, const std::optional<QString>& letra) const;
    ResultadoConteo verificaLineas(const Conteo& conteo) const;
    LineasVistas insertaLineas(qint64 id, const Conteo& conteo, const QString& folio);
    QList<LineaConteo> lineasPropias(qint64 id, bool ordenarAlf, bool conExistenciaEnvio);
    QList<LineaConteo> lineasErp(qint64 idDocto, bool ordenarAlf);
    void llenaExistencias(QList<LineaConteo>& lineas, int almacenId);
    ListaCatalogo catalogo(const QString& sql);
    QList<FilaConteo> consulta(const FiltroConteos& f, std::optional<qint64> id);

    Conexiones& m_c;
    AlmacenRegistro& m_reg;
    QString m_usuario;
};
