#pragma once

#include "base/accesos.h"
#include "comun/editor_documento.h"
#include "comun/lista_documentos.h"
#include "inv_documentos.h"

#include <QPointer>
#include <QStringList>
#include <memory>

class AlmacenRegistro;
class Conexiones;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QRadioButton;
class QTableView;
class QToolButton;
namespace mt {
class Table;
class TableModel;
} // namespace mt

// The movement list as its editor reaches it.
using ListaDocumentosMovimiento = ListaDocumentos<FilaMovimiento>;

// "Movimientos de inventario": writes an ERP inventory document (entry, exit, transfer out of a
// warehouse), or shows, edits, cancels and prints a stored one. Created by the movement list,
// run with ShowModal; hidden, not closed, while the article picker is open.
class Tfinv_movimientos : public EditorDocumento {
    Q_OBJECT
public:
    Tfinv_movimientos(ListaDocumentosMovimiento* lista, Conexiones& c, AlmacenRegistro& registro,
                      QWidget* parent = nullptr);
    ~Tfinv_movimientos() override;

    // Fields of mDetalle.
    enum Campo {
        fID,
        fID_Articulo,
        fClave,
        fNombre,
        fU_Medida,
        fCantidad,
        fTipo_Movto,
        fExistencia,
        fCosto,
        fPartida,
        fFecha,
        fFecha_Hora,
        fFolio,
        fUsuario,
        fID_Almacen,
    };
    // Grid columns.
    enum Columna { cClave, cNombre, cUnidad, cCantidad, cCosto, cExistencia };

    // Options of modulo::Movimientos, as the editor tests them.
    static constexpr quint32 OpAcceso = acceso::Opcion(1), OpConsulta = acceso::movimientos::Consulta,
                             OpNuevo = acceso::movimientos::Nuevo, OpModificar = acceso::movimientos::Modificar,
                             OpCancelar = acceso::movimientos::Cancelar, OpImprimir = acceso::movimientos::Imprimir,
                             OpArticulos = acceso::movimientos::ConsultarArticulos,
                             OpFecha = acceso::movimientos::CambiarFecha;

    // The list's "Nuevo": a new document with edit mode on, whatever option 4 says.
    void PreparaDesdeLista();

    // The picker's callback, also used for typed keys: one line of quantity 1 with the average
    // cost, whatever the quantity, key and time passed.
    bool AgregaArt(int ID, double Cantidad, const QString& Clave, const QString& FechayHora) override;
    // A key typed or scanned into the key cell.
    void ClaveCapturada(const QString& texto);
    // Enter in the grid's current cell (edit mode).
    void EnterEnCelda();

    void GuardarCerrar(); // " Guardar y cerrar", Ctrl+G, F11
    void GuardarNuevo();  // "G&uardar y nuevo", F12
    void Imprimir();      // the print button
    void CancelarTraspaso();
    void NuevoDocumento();
    void ListaArticulos(); // "Lista de artículos(F4)"
    // "Modificar" pressed (the toggle's new state); forzar skips the option test.
    void Modificar(bool presionado, bool forzar = false);
    void BorraLinea(); // Ctrl+Del, Ctrl+B
    void Totales();
    // The search choice: clears the box, sorts the lines by that field, focuses the box.
    void EligeBusqueda(bool porClave);

    // The document as the store writes it.
    DocumentoInventario Documento() const;
    // Lines with an article.
    int Partidas() const { return lineasConArticulo(); }

    // Window state.
    int ID_Elegido = 0;
    QString Folio;
    QString Folio_Completo;
    int Almacen = 0;
    int Almacen_Destino = 0;
    int Concepto = 0;
    int suc_id = 0; // the folio branch
    int Almacen_ID = 0;
    qint64 FolderID = -1;
    bool CostoM = false;
    bool exstFolios = false;
    bool PrimeraV = true;
    bool PrimeraVez = true;
    int cxField = cNombre;

    QToolButton* bGuardarCerrar;
    QToolButton* bGuardarNuevo;
    QToolButton* bNuevoDoc;
    QToolButton* bImprimir;
    QToolButton* bModificar;
    QToolButton* bCancelar;
    QToolButton* bArriba;
    QToolButton* bAbajo;
    QComboBox* CbMov;
    QComboBox* vConceptos;
    QComboBox* vSucursal;
    QComboBox* vAlmacenes;
    QLabel* lbSucursalDest;
    QComboBox* vSucursalDest;
    QLabel* lbDestino;
    QComboBox* vDestino;
    QLineEdit* edtFolio;
    QDateEdit* vFecha;
    QPlainTextEdit* vObs;
    QLabel* imgCancelado;
    QLabel* imgPendiente;
    QLabel* imgAplicado;
    QLineEdit* vBusca;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    bool cierraSinPregunta() const override;
    void cantidadAceptada(int row) override;
    void enterEnOtra(int row, int columna) override;
    bool almacenCaptura() override;
    int articuloDeClave(const QString& texto) override;
    int agregaDeClave(int articulo, int row) override;

private:
    // The widget tree.
    void construye();
    static QString textoEnCelda(const QModelIndex& i);
    void habilitaPorOpciones();
    void cargaSucursales();
    void cargaAlmacenes(QComboBox* combo, std::optional<int> sucursal, bool eligePredeterminado);
    void cargaConceptos(const QString& naturaleza);
    void movimientoCambio();
    void conceptoCambio();
    void almacenCambio();
    // Takes the warehouse; false when the user keeps the lines in the one they were captured in.
    bool aceptaAlmacen(int nuevo, bool porSucursal = false);
    void sucursalCambio();
    void Prepara();
    // Shows the stored document; false (after the message) when its lines could not be read: the
    // window keeps the document it showed.
    bool Carga(const FilaMovimiento& f);
    // The stored document's branch, warehouse and destination, each shown even when its list no
    // longer holds it.
    void muestraAlmacenes(const FilaMovimiento& f);
    void mueve(int delta) override;
    void Limpia();
    // Empties the window for a new document.
    void empiezaNuevo();
    void muestraEstatus();
    void aplicaEdicion(bool on);
    bool editaCelda(int row, int column, const QVariant& valor);
    void nuevaFila();
    // The current line's unposted edit, and the line itself when blank, when it has no stored id.
    void descartaLineaSinId();
    void buscaCambio(const QString& texto);
    QString conceptoTexto() const;
    bool esTraspaso() const;
    bool guarda(bool revisaExistencias);
    void imprime(const QString& ventana, const QString& documento);
    void presionaLista();
    void refrescaLista();
    QString usuario() const;

    EnlaceLista<ListaDocumentosMovimiento> m_lista;
    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    std::unique_ptr<InvDocumentos> m_docs;
    std::unique_ptr<mt::Table> mConceptos;
    bool m_llenando = false; // lists being filled by the program, not chosen by the user
    bool m_usarSucursales = false;
    int m_partida = 0;
    int m_almacenAnterior = 0;
    int m_sucursalMostrada = 0; // the branch box's value the warehouses were listed for
};
