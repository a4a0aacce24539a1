#pragma once

// The methods a handheld calls, one object per client connection. Calls arrive one at a time
// on the GUI thread; each that touches the company database runs in a transaction of its own,
// ended before it answers, so the desktop's open transactions are never committed, rolled back
// or waited on.

#include "inventory/inv_conteos.h"
#include "memtable/table.h"

#include <QJsonValue>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <variant>

Q_DECLARE_METATYPE(std::shared_ptr<const mt::Table>)

class AlmacenRegistro;
class Conexiones;
class ObjetosBase;
namespace fb {
class Statement;
class Transaction;
struct Timestamp;
}

// What a method needs from the running program.
struct EntornoRemoto {
    Conexiones* c = nullptr;
    std::function<AlmacenRegistro*()> registro; // the settings store, or null
    std::function<void(const QString&)> entrega; // hands a failure text to the desktop
};

// A method's answer: no dataset (null), Boolean, integer, text or a result table of the object.
using ValorRemoto = std::variant<std::monostate, bool, qint64, QString, const mt::Table*>;

// Tabla: a dataset in the wire form results use, decoded into a table before the method runs.
enum class TipoParametro { Texto, Entero, Booleano, FechaHora, Tabla };

// How a dataset argument reaches the method.
using TablaRemota = std::shared_ptr<const mt::Table>;

// Reading an uploaded dataset. A column is found by name ignoring case; a missing column or a
// value not readable as the asked kind throws, failing the method.
int columnaRemota(const mt::Table& t, const QString& nombre);
// Null reads as an empty text; bytes are not text.
QString textoRemoto(const mt::Table& t, int fila, int columna);
// A number, or a text holding one (C locale); null and anything else are not.
double numeroRemoto(const mt::Table& t, int fila, int columna);
// A whole number within 32 bits, read as numeroRemoto reads.
qint64 enteroRemoto(const mt::Table& t, int fila, int columna);
// A date or time for the database to convert: text as it came, a date column as "yyyy-MM-dd"
// and a date-time column as "yyyy-MM-dd HH:mm:ss.zzz".
QString fechaRemota(const mt::Table& t, int fila, int columna);

struct ParametroRemoto {
    QString nombre;
    TipoParametro tipo;
};

class TServerMethods2;

struct MetodoRemoto {
    QString nombre;
    QList<ParametroRemoto> parametros;
    // Arguments already checked and converted: QString, qint64, bool, fb::Timestamp or TablaRemota.
    std::function<ValorRemoto(TServerMethods2&, const QVariantList&)> llama;
};

// The text a failure shows: the server's full text for a database error.
QString textoDeError(const std::exception& e);
// The same for an upload: rows another writer holds answer "Conflicto de datos, vuelva a enviar en un
// momento" ("Bloqueo de datos, ..." for a deadlock), whatever the server said.
QString textoDeSubida(const std::exception& e);

// Every published method, in the order the contract lists them.
const QList<MetodoRemoto>& metodosRemotos();
const MetodoRemoto* buscaMetodo(const QString& nombre);

class TServerMethods2 {
public:
    explicit TServerMethods2(EntornoRemoto entorno);
    ~TServerMethods2();
    TServerMethods2(const TServerMethods2&) = delete;
    TServerMethods2& operator=(const TServerMethods2&) = delete;

    // Per-connection values.
    bool UsuarioValidado = false;
    QString FolioPK;
    QString m_folioConteo; // the folio of FolioPK's header, for the texts of its lines
    int PlazoProv = 0;
    bool CostoM = false;
    bool exstsuc = false;
    int suc_id = 0;

    // User and settings.
    bool Checar_Usuario(const QString& USUARIO, const QString& CONTRASENA);
    ValorRemoto Configuracion();
    bool PrecioEditable();
    bool MostrarExistencia();
    bool BaseLocal();
    bool ServidorTxt();
    QString RevisarRegistro(const QString& Campo);
    ValorRemoto Registry();
    ValorRemoto Emp_RFC_EmpId();
    bool ExisteCampo(const QString& Tabla, const QString& Campo);

    // Reference data.
    ValorRemoto Almacen(int Sucursal);
    ValorRemoto Sucursales();
    ValorRemoto SucursalesPermitidas(const QString& Usuario);
    ValorRemoto Articulos();
    // The statement of Articulos, the price list bound as ":lista".
    static QString sentenciaArticulos();
    ValorRemoto Claves();
    ValorRemoto Claves_Proveedores();
    ValorRemoto Proveedores();
    ValorRemoto Monedas();
    ValorRemoto Precios_Compra();
    ValorRemoto Precios_Compra_Det();
    ValorRemoto Conceptos();
    ValorRemoto ViasEmbarque();

    // Article look-ups and document lists.
    ValorRemoto Articulo(const QString& Clave, int Almacen);
    ValorRemoto BuscarArticulos(const QString& Clave, const QString& Nombre);
    ValorRemoto VerExistencia(const QString& Articulo);
    ValorRemoto Movimientos_Inventario(const fb::Timestamp& Fecha1, const fb::Timestamp& Fecha2, bool Todos,
                                       const QString& Estatus, const QString& Naturaleza, int Almacen);
    ValorRemoto Movimiento_Inventario_Det(int ID, int Almacen);
    ValorRemoto Traspasos_Sucursales(const fb::Timestamp& Fecha1, const fb::Timestamp& Fecha2, bool Todos,
                                     const QString& Estatus, int Almacen, int Envia, int Recibe);
    ValorRemoto Traspasos_Sucursales_Det(int ID);

    // Price checkers and loyalty points (kiosks never sign in).
    ValorRemoto ActualizaParams(const QString& Version);
    bool UltimaActualiza(const fb::Timestamp& Fecha);
    qint64 Version_Precios();
    ValorRemoto ArticulosVerificador();
    ValorRemoto Claves_Verificador();
    ValorRemoto PuntosArticulo(const QString& Clave, bool Puntos);
    ValorRemoto Clientes_Puntos();
    bool ExistePuntos();
    ValorRemoto GetDatosImagenes();
    ValorRemoto GetNombreImagen();

    // Uploads.
    // Count uploads: a header, then its lines one call each on the same connection, or a whole
    // count at once. A pending count of the same folio is replaced.
    void Recibir_Inventario(const QString& FOLIO, const QString& ALMACEN_ID, const QString& FECHA_HORA_CREACION,
                            const QString& FECHA_CREACION, const QString& FECHA_ENVIO, const QString& VACIO,
                            const QString& U_CAPTURA, int Sucursal);
    void Recibir_Inventario_Detalle(const QString& ARTICULO_ID, const QString& F_CAPTURA,
                                    const QString& ARTICULO_CLAVE, const QString& U_CAPTURA, const QString& ALMACEN,
                                    const QString& FOLIO, const QString& CANTIDAD, const QString& SERIE,
                                    const QString& LOTE);
    bool Recibir_Inventario_Fisico(const mt::Table& Maestro, const mt::Table& Detalle);
    QString ChecarEstatusInv(const QString& Folio);
    // An applied ERP inventory document from a handheld, or in place of one the upload names:
    // mResultado with its folio, or with the refusal's text.
    ValorRemoto Recibir_Mov_Inv(const mt::Table& Maestro, const mt::Table& Detalle);
    // A branch transfer, new or rewritten: mResultado as the movement upload answers it.
    ValorRemoto Recibir_Traspaso(const mt::Table& Maestro, const mt::Table& Detalle);
    // One article's check of a transfer; false for a transfer that does not exist.
    bool Recibir_Observacion(const mt::Table& Maestro);
    bool Estatus_Traspaso(int ID, const QString& Estatus, const QString& Usuario, int Via);
    // A new applied purchase document ("O", "R" or "C"); columns by position.
    bool Recibir_Compra(const mt::Table& Maestro, const mt::Table& Detalle);
    // Due dates of the connection's last uploaded document, when it has none yet.
    void PlazoProveedor(int IDDOC);
    static const QString TextoPlazoSinCompra;
    static const QString TextoSinEncabezado;
    // Replaces the uploaded label list with `Claves` (key, quantity by position); whole or not at all.
    void Recibir_Etiquetas(const mt::Table& Claves);
    // Longest key of the label list.
    static constexpr int ClaveEtiquetaMaxima = 30;
    // The statements of ArticulosVerificador and PuntosArticulo: the articles with their first
    // key; the promotion procedure (":clave", ":puntos"); a customer key's balance (":clave").
    static QString sentenciaArticulosVerificador();
    static QString sentenciaPromocion();
    static QString sentenciaPuntosCliente();
    // Limits of GetDatosImagenes: one picture file, and all of one answer.
    static constexpr qint64 ImagenMaxima = 16 * 1024 * 1024;
    static constexpr qint64 ImagenesMaximas = 64 * 1024 * 1024;

    // Result tables.
    mt::Table mConfiguracion;
    mt::Table MemEmp_RFC;
    mt::Table mDatos;
    mt::Table MemAlmacenes;
    mt::Table MemClaves;
    mt::Table mClaves_Proveedores;
    mt::Table mProveedores;
    mt::Table mMonedas;
    mt::Table mPrecios_Compra;
    mt::Table mPrecios_Compra_Det;
    mt::Table mConceptos;
    mt::Table mSucursales;
    mt::Table MemArticulos;
    mt::Table mAlmacen;
    mt::Table mDetalle;
    mt::Table mMovInv;
    mt::Table mExistAlm;
    mt::Table mArtVer;
    mt::Table mPuntos_Clientes;
    mt::Table mImagenes; // NOMBRE, IMAGE: made anew at every GetDatosImagenes
    mt::Table mResultado; // Mensaje, Folio: the answer of the document uploads

private:
    bool conectado() const;
    // Writing methods: throws unless the connection passed Checar_Usuario and a company is connected.
    void exigeUsuario() const;
    // Whether exigeUsuario passes: an upload without a passed sign-in answers false and writes nothing.
    bool usuarioAceptado() const { return UsuarioValidado && conectado(); }
    AlmacenRegistro& registro() const;
    void falla(const std::exception& e);
    // Runs `trabajo` in a transaction of the call's own on the company attachment: committed
    // when it returns, rolled back when it throws.
    void enTransaccion(const std::function<void(fb::Transaction&)>& trabajo);
    using Enlaza = std::function<void(fb::Statement&)>;
    // After each statement row is read into `fila` (the table's columns by position), in the
    // call's transaction; may complete the row.
    using PorFila = std::function<void(fb::Transaction&, QVariantList& fila)>;
    enum class Prueba { Conexion, Ninguna };
    // Empties `t`, then fills it from `sql` (columns by position, parameters bound by `enlaza`);
    // on failure hands the error over and answers no dataset. With Prueba::Conexion a company
    // not connected answers no dataset and no notice.
    ValorRemoto tablaDe(mt::Table& t, const QString& sql, const Enlaza& enlaza = {},
                        Prueba prueba = Prueba::Conexion, const PorFila& porFila = {});
    // The shared "data" table as `llena` fills it, emptied first; on failure it answers no columns and
    // no rows and the error is handed over.
    ValorRemoto datosDe(const std::function<void()>& llena);
    // Runs `sql` in the call's transaction and gives the "data" table its columns and rows.
    void copiaConsulta(fb::Transaction& tr, const QString& sql);
    // The units on hand of an article in a warehouse (LeeExistencia) as the wire gives them: null
    // when there are none to read.
    QVariant existencia(fb::Statement& spExiste, qint64 articulo, qint64 almacen);

    // Gives `destino` the columns of the executed `fuente` and copies its rows from the next
    // one on (from the current one too with `conActual`).
    static void CopiaCampos(fb::Statement& fuente, mt::Table& destino, bool conActual = false);
    // Whether the company keeps loyalty points (the table KVO_PUNTOS exists), asked at every call
    // through the connection's own look-up, which keeps its statement prepared.
    bool puntosExisten();
    std::unique_ptr<ObjetosBase> m_objetosBase;
    ServicioConteos::Subida& subidaConteos();
    // mResultado with one row; Mensaje as wide as its text, never cut.
    const mt::Table* resultado(const QString& mensaje, const QString& folio);
    std::unique_ptr<ServicioConteos::Subida> m_subidaConteos;
    // The connection's last stored purchase upload, and whether the upload wrote its due dates.
    int m_ultimaCompra = 0;
    bool m_compraConVencimientos = false;

    EntornoRemoto m_e;
};
