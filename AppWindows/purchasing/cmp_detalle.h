#pragma once

#include "purchasing/cmp_cfd.h"
#include "purchasing/cmp_documentos.h"
#include "purchasing/cmp_excel.h"

#include "purchasing/cmp_lista.h"

#include "comun/editor_documento.h"
#include "comun/lista_documentos.h"
#include "fb/transaction.h"

#include <QPointer>
#include <memory>

class AlmacenRegistro;
class Conexiones;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
namespace mt {
class Table;
}

// The purchase list as its editor reaches it.
class ListaDocumentosCompra : public ListaDocumentos<FilaCompra> {
public:
    // Makes the row with this short folio current; false when it is not shown.
    virtual bool irAFolio(const QString& folio) = 0;
};

// "Compras": one purchase document (order, reception or purchase) of the ERP, shown and edited on
// the shared document-editor mechanism. Its lines are priced by the supplier; a stored document is
// edited under a row lock held in a write transaction of the editor's own, in which the save runs.
class Tfcmp_detalle : public EditorDocumento {
    Q_OBJECT
public:
    // Fields of the lines.
    enum Campo {
        fID, fClave, fArticulo, fCantidad, fUnidad, fImporte, fDescuento, fPctjeErp, fPorcImpuesto, fNeto,
        fImpuestos, fRecibidas, fContenido, fPartida, fNota, fSeguimiento, fIdDet, fCostoInicial, fMonedaID,
        fAlmacenable, fJuego,
    };
    // Grid columns.
    enum Columna { cClave, cArticulo, cCantidad, cUnidad, cPrecio, cDescuento, cImporte, cRecibidas };

    static const QString TextoBloqueo; // "Otro usuario está modificando el documento, inténtelo más tarde"

    Tfcmp_detalle(ListaDocumentosCompra* lista, Conexiones& c, AlmacenRegistro& registro, QWidget* parent = nullptr);
    ~Tfcmp_detalle() override;

    // As the list opens it: a new document of a kind, or a stored one from its row.
    void PreparaNuevo(QChar tipo);
    void PreparaFila(const FilaCompra& f);

    // Loads the stored document whose folio is shown, of kind TipoDcto.
    void CargaFolioMicrosip();
    // An empty new document of the current kind.
    void Nuevo(bool ConFolio);
    // Edit (true) or view (false) state of fields, columns and buttons.
    void SetButtons(bool B);
    // The supplier by id (UsarID) or by key; false when none was taken.
    bool BuscaProveedor(const QString& ID, bool UsarID);
    // The suppliers of the lookup list, once per window.
    void CargaProvs();
    // The lookup list "Listado de proveedores" (the field's button, F4, Enter in an empty field).
    void EligeProveedor();
    // The server's date and time into the date picker.
    void LeeFecha();
    // The report folder of purchase documents.
    bool CargaConfig();
    // The document totals and their labels; the total shown (outside edit mode the ERP's).
    Currency CalculaTotal();
    // Every line's price converted to the chosen currency.
    void CambioCostos();

    // ---- Folio series ----
    // A new document reads its kind's series (none: the folio is typed, `SerieMan`); every
    // document sets the caption, the kind's labels and the first focus. An elaboration keeps the
    // automatic folio.
    void SetFolioAut();
    // The typed folio under the series; false after its message, the focus back on the folio.
    bool ValidaFolio();
    // The supplier's document number follows its pattern.
    bool ValidaFactura() const;
    QString Serie;
    bool SerieMan = false;

    bool AgregaArt(int ID, double Cantidad, const QString& Clave, const QString& FechayHora) override;

    // The edit toggle: the lock and the checks, or leaving edit mode without saving.
    void Modificar();
    // In edit mode asks whether to drop the edit; true outside edit mode.
    bool VerificaEdit();
    // F11 and F12.
    void GuardarCerrar();
    void GuardarNuevo();
    // The editor's "Nuevo".
    void NuevoClick();
    // The print flow; false when it stopped before the dialog.
    bool Imprime();
    // "Cancelar la compra".
    void CancelarCompra();
    // "Lista de artículos " (F4).
    void ListaArticulos();
    // Ctrl+Delete, Ctrl+B: the current line goes.
    void BorraLinea();
    // Ctrl+N: the current line's note.
    void NotaLinea();

    // Batches or serial numbers of the line in that row, through the dialog its article asks for
    // ("Lotes" or "Números de serie"); false when the line asks for none.
    bool NumerosDeLinea(int row);
    // Every line that asks, in order; or only those without any captured yet (at save).
    void pedirNumeros(bool soloFaltantes = false);
    // Whether purchases integrate with inventories (serial numbers are asked only then).
    bool integracionInventarios();
    // "Excel" / "Importar": a workbook, its columns, one line per row through AgregaArt.
    void dxBarButton8Click();
    // The walk over the workbook's rows; the message shown at the end.
    void ImportaExcel(const QString& archivo, const cmp::ColumnasExcel& columnas);

    // ---- The supplier's CFDI: the tab "CFD" (cmp_detalle_cfd.cpp) ----
    // The page "Documento" from a voucher read.
    void LeerXML(const cmp::Cfd& cfd);
    // The checks of an imported voucher against this document; a refusal empties the page.
    bool ValidaXML(const cmp::Cfd& cfd);
    // The stored voucher of the editor's own document, shown; the pages emptied when none.
    void ConsCFD();
    // Both pages emptied, "Importar..." enabled, "Exportar..." and "Eliminar..." disabled.
    void LimpiaCfd();
    void vImportarXMLClick();
    void vExportarXMLClick();
    void vEliminarXMLClick();
    // The voucher's state as the store takes it.
    void cfdAlDocumento(DocumentoCompra& d) const;

    QByteArray vCFD; // the voucher's bytes as read or stored; empty: none
    DocumentoCompra::Cfd estadoCfd = DocumentoCompra::Cfd::Conservar;
    QString TotalXml, RFCXMLE, RFCXMLR, fecxml;
    QTabWidget* pcCFD = nullptr;
    QLabel* lEmisor = nullptr;
    QLineEdit* vFechaXml = nullptr;
    QLineEdit* vSerieXml = nullptr;
    QLineEdit* vFolioXml = nullptr;
    std::unique_ptr<mt::Table> mXML;
    QTableView* gConceptos = nullptr;
    QLabel* lConceptos = nullptr;
    QLabel* lTitulosXml = nullptr;
    QLabel* lTotalesXml = nullptr;
    QLabel* lDatosXml = nullptr;
    QPlainTextEdit* vXML = nullptr;
    QPushButton* vImportarXML = nullptr;
    QPushButton* vExportarXML = nullptr;
    QPushButton* vEliminarXML = nullptr;

    // The captured batches and serial numbers, by line position.
    QHash<int, QList<DiscretoCompra>> mNumSeries;

    // The document as the store takes it, from the header and the lines.
    DocumentoCompra documento();
    // Whether the editor's transaction holds the document's lock.
    bool conBloqueo() const { return m_bloqueo; }
    fb::Transaction& transaccion() { return m_tr; }

    QChar TipoDcto = QLatin1Char('C');
    bool Nvo = true;
    int FolioX = 0;
    int Id_Doc = 0;
    QString estatus;
    bool Editando = false;
    bool Modificado = false;
    bool Guardando = false;
    bool bCredApl = false;
    bool PrimeraV = true;
    bool CapRap = false;
    int CveProv = 0;
    QString ClaveProvStr;
    QString NombreProv;
    int PlazoProv = 0;
    int CveAlmacen = 0;
    bool LigarProveedor = false;
    qint64 FolderID = 0;
    int Partida = 1;
    bool bTieneLigs = false;

    QLineEdit* vFolio = nullptr;
    QLineEdit* vFactura = nullptr;
    QLabel* lbFactura = nullptr;
    QDateEdit* vFecha = nullptr;
    QLabel* lHora = nullptr;
    QLineEdit* vProv = nullptr;
    QToolButton* bProv = nullptr;
    QLineEdit* vObs = nullptr;
    QComboBox* vMonedas = nullptr;
    QCheckBox* chb_impresa = nullptr;
    QLabel* lbTipo = nullptr;
    QLabel* vTotal = nullptr;
    QLabel* lbEstatus = nullptr;
    QComboBox* vTipoDesc = nullptr;
    QLineEdit* vDescuento = nullptr;
    QTabWidget* Tabs = nullptr;
    QToolButton* bGuardarCerrar = nullptr;
    QToolButton* bGuardarNuevo = nullptr;
    QToolButton* bImprimir = nullptr;
    QToolButton* bNuevo = nullptr;
    QToolButton* bModificar = nullptr;
    QToolButton* bCancelar = nullptr;
    QToolButton* bArriba = nullptr;
    QToolButton* bAbajo = nullptr;
    QToolButton* bElaborar = nullptr;
    QToolButton* bExcel = nullptr;
    QAction* aCapRap = nullptr;

    // Keyboard and focus flow (cmp_detalle_teclado.cpp).
    // The grid's item "Números de Serie" (Ctrl+S, Ctrl+L): the current line's batches or serial numbers.
    void pmNumSeriesClick();
    // Entering the grid by keyboard: a line to capture on, the prices in the document's currency.
    void entraRejilla();
    QAction* aNumSeries = nullptr;

protected:
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void conectaTeclado();
    bool teclado(QObject* o, QEvent* e);
    void siguienteEnCabecera(QWidget* desde);
    void saleRejilla();
    void descartaLineaVacia();

protected:
    void primeraVez() override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void cantidadAceptada(int row) override;
    bool cierraSinPregunta() const override;

private:
    void construye();
    void construyeCfd(QWidget* pagina);
    bool buscaProveedor(const QString& ID, bool UsarID);
    void recargaLista();
    void vaciaLineas();
    int lineaVacia();
    void claveTecleada(int row, const QString& texto);
    bool celdaEditada(int row, int columna, const QVariant& valor);
    void enterEnCelda(int columna);
    void sueltaBloqueo();
    bool guarda();
    int monedaElegida() const;
    // A currency is chosen; else its message, false.
    bool conMoneda();
    void ponMoneda(int id);
    void terminaGuardado();
    void carga(const DocumentoCompra& d);
    void mueve(int delta) override;
    QString nombreTipo() const;

    // A save's refusal: the focus where the store points, the extra discount reset.
    void enfocaRechazo(const ResultadoCompra& r);
    // After a save that leaves the window open: the stored document in view mode.
    void quedaGuardado(const DocumentoCompra& d);
    bool revisaFolioAlSalir();
    bool revisaFacturaAlEntrar();

    QString m_folioCargado;  // a stored document's folio as loaded: its lock and re-save use it
    int m_filaClave = -1;    // the row whose key cell was typed in, while its article is added
    bool m_facturaDevuelta = false; // the supplier's document gets the focus back, unasked
    EnlaceLista<ListaDocumentosCompra> m_lista;
    Conexiones& m_c;
    int m_largoNota = -1; // of DOCTOS_CM_DET.NOTAS; -1 until read, 0 when unknown
    AlmacenRegistro& m_registro;
    std::unique_ptr<CmpDocumentos> m_docs;
    fb::Transaction m_tr; // the editor's own: the lock and the save
    bool m_bloqueo = false;
    VersionCompra m_version; // of the document as loaded or as this editor last saved it
    Currency m_cargosErp;    // the stored header's charges, as loaded
    bool m_editarCosto = false;
    bool m_editarDescuento = false;
    bool m_fechaEditable = false;
    QTimer* m_reloj = nullptr;
    QList<std::pair<int, QString>> m_monedas;
    std::unique_ptr<mt::Table> mProvs;

    // ---- Links between documents (cmp_detalle_ligas.cpp) ----
public:
    // The related documents of the stored document into mRelacion, and the link state.
    void DocRelacion();
    // "Elaborar": a new reception or purchase from the document shown, in edit mode.
    void bElaboraRClick();
    void bElaboraCMClick();
    // The source document into mRelacion.
    void FolioRelacion();
    // "Compra" and "Recepción" of "Elaborar" as the loaded document allows; after "Arriba" or
    // "Abajo" the user's word counts too.
    void habilitaElaborar(bool porPalabra = false);

    // Documento, Folio, Fecha, Liga_id, docto_fte_id, docto_dest_id
    std::unique_ptr<mt::Table> mRelacion;
    QTableView* gRelacion = nullptr;
    QAction* aElaboraC = nullptr;
    QAction* aElaboraR = nullptr;
    QString sLigaTD;      // the kind of the last related document read
    bool Change = false;  // elaborated from the document loaded: the save writes its links
    bool ChangeRecACom = false; // a purchase being made from a reception: its lines are fixed
    int idAnterior = 0;   // the source of the document being elaborated
    QChar TipoDctoA;      // the kind before the elaboration

private:
    void construyeLigas();
    void limpiaLigas();
    void elabora(QChar destino);
    // A stored purchase made from a reception, or one being made from it.
    bool compraDeRecepcion() const;
};
