#pragma once

#include "comun/editor_documento.h"
#include "comun/lista_documentos.h"
#include "comun/tmform.h"
#include "inventory/inv_conteos.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class EnvioConteos;
struct ConteoCombinado;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTableView;
class QToolButton;
namespace mt {
class Table;
class TableModel;
} // namespace mt

// The count list as its editor reaches it.
class ListaDocumentosConteo : public ListaDocumentos<FilaConteo> {
public:
    // Makes the count the current row; false when it is not listed.
    virtual bool seleccionaId(qint64 id) = 0;
    // The counts chosen on the list to be combined, by id.
    virtual QList<qint64> idsSeleccionados() const = 0;
    // Set while the editor has yet to load its count (the editor loads once per opening).
    virtual bool editorPorCargar() const = 0;
    virtual void ponEditorPorCargar(bool porCargar) = 0;
};

// "Inventario Físico": a count's header and its captured lines, opened by the count list as a new
// count, a stored count (the list's current row) or a combination of pending counts.
class Tfinv_mov : public EditorDocumento {
    Q_OBJECT
public:
    explicit Tfinv_mov(ListaDocumentosConteo* lista, QWidget* parent = nullptr);
    ~Tfinv_mov() override;

    // Fields of mDetalle.
    enum Campo {
        fID,
        fID_Inventario,
        fID_Articulo,
        fClave,
        fNombre,
        fU_Medida,
        fCantidad,
        fExistencia,
        fFecha,
        fFecha_Hora,
        fFolio,
        fUsuario,
        fPartida,
        fID_Almacen,
        fOrden, // 1 for the line still without article: it stays at the end whatever the order
    };
    // Grid columns.
    enum Columna { cClave, cArticulo, cUnidad, cCantidad, cExistencia, cFechaHora, cFolio, cUsuario };

    bool Combinado = false;
    bool Escritorio = true;
    qint64 ID_Elegido = 0;
    QString IDs;
    int suc_id = 0;
    bool exstsuc = false;
    bool OrdenarAlf = false;
    bool ArtNoContadosSinExist = false;
    bool UsarSucursales = false;
    qint64 FolderID = -1;
    QDateTime FechaCreacion;
    int Almacen_ID = 0;

    // Adds one line (the picker's callback, and the key capture); false when refused.
    bool AgregaArt(int ID, double Cantidad, const QString& Clave, const QString& FechayHora) override;
    // Edit mode on.
    void SetButtons();
    void CalcTotal();

    // The count as the window holds it (lines in capture order).
    Conteo conteoActual() const;

    // Actions of the bar.
    void GuardarCerrar();
    void GuardarNuevo();
    void Cancelar();
    void Eliminar();
    void Imprimir();
    void NoContados();
    void TomaOriginal();
    void Enviar();
    void Previsualizar();
    void ListaArticulos();
    void NuevoDocumento();
    // Deletes the current line (Ctrl+Del, Ctrl+B).
    void BorraLinea();
    // The search field: 0 key, 1 name.
    void EligeBusqueda(int campo);

    QLineEdit* vFolio;
    QDateEdit* vFecha;
    QComboBox* cbSucursal;
    QComboBox* cbAlmacen;
    QPlainTextEdit* vDescripcion;
    QLabel* imgAplicado;
    QLabel* imgEnviado;
    QLabel* imgPendiente;
    QLabel* imgCancelado;
    QLineEdit* Busca;

    QToolButton* bGuardarCerrar;      // "Guardar y cerrar" (F11)
    QToolButton* bGuardarNuevo; // "Guardar y nuevo" (F12)
    QToolButton* bModificar;       // "Modificar (Ctrl + M)", a toggle
    QToolButton* bNuevoDoc;     // new document
    QToolButton* bCancelar;     // "Cancelar"
    QToolButton* bEliminar;     // "Eliminar"
    QToolButton* bNoContados;   // "Agregar Art. NO contados"
    QToolButton* bTomaOriginal; // "Toma Original"
    QToolButton* bPrevio;       // "Previsualización"
    QToolButton* bEnviar;       // "Enviar inventario"
    QToolButton* bImprimir;     // print
    QToolButton* bArriba;       // "Arriba"
    QToolButton* bAbajo;        // "Abajo"

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool cierraSinPregunta() const override;
    void cantidadAceptada(int row) override;
    void enfocaCelda(int row, int columna) override;
    bool almacenCaptura() override;
    int articuloDeClave(const QString& texto) override;
    int agregaDeClave(int articulo, int row) override;
    void enfocaCaptura(int row, int columna) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void mueve(int delta) override;

private:
    // The widget tree.
    void construye();
    void ponEdicion(bool on);
    // "Modificar (Ctrl + M)" toggled.
    void Modificar(bool on);
    void iniciaBlanco();
    void limpia();
    void cargaExistente(const FilaConteo& fila);
    void cargaCombinado();
    // The combining window's lines and header for the combined send and its preview.
    ConteoCombinado combinacionActual();
    bool enviaCombinado();
    void llenaAlmacenes(std::optional<int> sucursal, std::optional<int> elegido,
                        const QString& nombreElegido = QString());
    void llenaSucursales();
    void almacenCambio();
    // Takes the warehouse; false when the user keeps the lines in the one they were counted in.
    bool aceptaAlmacen(int nuevo, bool porSucursal = false);
    void sucursalCambio();
    void muestraEstatus(const QString& texto);
    void ponLineas(const QList<LineaConteo>& lineas);
    void llenaLinea(int row, const LineaConteo& l);
    int lineaVacia(); // appends an empty line when the last has an article; its row
    // The cursor on the blank capture line at the end (one added when none), so that the next scan
    // adds a line and never replaces a captured one; after the moves already queued, and without
    // taking the focus.
    void alFinal();
    bool agrega(int ID, double Cantidad, const QString& FechayHora, int filaDestino);
    bool editaCantidad(int row, const QString& texto, int tecla);
    bool teclaVentana(QKeyEvent* k);
    void enterCantidad();
    void enfoca(int row, int columna, bool queued = true);
    bool guarda(bool cerrar);
    void imprime(qint64 id);
    void buscaCambio(const QString& texto);
    void ordena();
    void quitaLineasVacias();
    bool opcion(quint32 bit) const; // an acceso::inventarios option
    bool estatusEs(const QString& letra) const;
    void muestra(const ResultadoConteo& r);

    EnlaceLista<ListaDocumentosConteo> m_lista;
    Conexiones* m_c = nullptr;
    AlmacenRegistro* m_reg = nullptr;
    std::unique_ptr<ServicioConteos> m_servicio;
    std::unique_ptr<EnvioConteos> m_envio;
    quint32 m_acceso = 0;
    QString m_folioCompleto;
    std::optional<qint64> m_idMicrosip;
    LineasVistas m_cargadas; // the stored lines as loaded or as this window last saved them
    int m_partida = 0;
    bool m_cargado = false;
    bool m_llenando = false;
    bool m_ocupado = false;
    bool m_primeraActivacion = true;
    bool m_lineasDelErp = false;
    int m_teclaAtendida = 0; // an F key that acted on its press: its release does nothing
    int m_sucursalMostrada = 0; // the branch box's value the warehouses were listed for
};
