#pragma once

#include "purchasing/cmp_detalle.h"
#include "purchasing/cmp_lista.h"

#include "base/periodo.h"
#include "comun/tmform.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class AlmacenRegistro;
class Conexiones;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;
class QToolButton;
class ResaltaDelegate;
namespace mt {
class Table;
class TableModel;
} // namespace mt

// Makes module 129 open the purchase list; the program calls it once at start.
void registraCompras();

// "Compras": the purchase documents of the ERP (orders, receptions, purchases) by kind, status,
// warehouse and period, searched by supplier or folio; opens the purchase editor on a row or
// for a new document.
class Tfcmp_maestro : public TMForm, public ListaDocumentosCompra {
    Q_OBJECT
public:
    static constexpr int Modulo = 129;

    Tfcmp_maestro(Conexiones& c, AlmacenRegistro& registro, QWidget* parent = nullptr);
    ~Tfcmp_maestro() override;

    // Fields of mCompras.
    enum Campo { fDocto_cm_id, fFolio, fFecha, fProveedor, fAlmacen, fEstatus, fTipo, fCFD };

    // Reloads with the current filters, keeping the grid's row number.
    void LlenarGrid();
    // "Abrir": the editor on the current row.
    void Abrir();
    // "Nuevo" of a kind ('O', 'C', 'R').
    void Nuevo(QChar tipo);
    // The period button: the dialog, the stored period, a reload.
    void PeriodoClick();
    // A kind button ('O', 'C', 'R', 'T'); a refused permission keeps the kind shown before.
    void TipoClick(QChar tipo);
    // A status button ('P', 'C', 'D', 'N', 'T').
    void EstatusClick(QChar estatus);
    // The search field: 0 supplier, 1 folio.
    void CampoBusqueda(int campo);

    // The current row; none on an empty list.
    std::optional<FilaCompra> filaActual() const override;
    // Moves the grid by delta rows; false at either end.
    bool Mueve(int delta);
    // Makes the row with this short folio current; false when it is not shown.
    bool IrAFolio(const QString& folio);

    // What the editor reaches (ListaDocumentosCompra).
    QWidget* ventanaLista() override { return this; }
    void recargaFilas(bool limpiaBusqueda) override;
    bool mueveFila(int delta) override { return Mueve(delta); }
    bool irAFolio(const QString& folio) override { return IrAFolio(folio); }

    // How the editor is opened (until it is registered, the list's permission checks stand alone).
    // nuevo, kind, and for a stored document its row.
    using AbreEditor = std::function<void(Tfcmp_maestro& lista, bool nuevo, QChar tipo, const FilaCompra* fila)>;
    static void setAbreEditor(AbreEditor f);
    // While an editor of this list runs, the list reloads only for that editor.
    bool editorAbierto = false;
    QPointer<TMForm> editor; // the editor this list opened
    bool recargaDelEditor = false;

    Periodo& periodo() { return m_periodo; }
    QChar cTipo = QLatin1Char('T');
    QChar cEstatus = QLatin1Char('T');
    QStringList ListaP;
    int FieldIndex = fFolio;
    QString SortOrder; // sort fields joined by ";"
    bool OrderDesc = false;
    bool Closing = true;

    mt::Table* mCompras = nullptr;
    mt::TableModel* Modelo = nullptr;
    QTableView* Grid = nullptr;
    ResaltaDelegate* Resalta = nullptr;
    QToolButton* bNuevo = nullptr;
    QAction* aNuevoOrden = nullptr;
    QAction* aNuevoCompra = nullptr;
    QAction* aNuevoRecepcion = nullptr;
    QToolButton* bAbrir = nullptr;
    QToolButton* bPeriodo = nullptr;
    QLabel* lbPeriodo = nullptr;
    QToolButton* bEstatus = nullptr;
    QAction* aCanceladas = nullptr;
    QAction* aDevueltas = nullptr;
    QAction* aPendientes = nullptr;
    QAction* aNormales = nullptr;
    QAction* aTodas = nullptr;
    QToolButton* bTipo = nullptr;
    QAction* aTipoOrden = nullptr;
    QAction* aTipoCompra = nullptr;
    QAction* aTipoRecepcion = nullptr;
    QAction* aTipoTodos = nullptr;
    QLabel* lbAlmacen = nullptr;
    QComboBox* vAlmacen = nullptr;
    QToolButton* bActualizar = nullptr;
    QRadioButton* rbProveedor = nullptr;
    QRadioButton* rbFolio = nullptr;
    QLineEdit* Busca = nullptr;
    QFrame* pCargando = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void primeraVez() override;

private:
    void construye();
    void ponTipo(QChar tipo);
    void ponEstatus(QChar estatus);
    void buscaCambio(const QString& texto);
    void ordenCambio(int columna, Qt::SortOrder orden);
    void aplicaOrden();
    void guardaOrden();
    void irA(int renglon);
    void abre(bool nuevo, QChar tipo, const FilaCompra* fila);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    Periodo m_periodo;
    QList<std::pair<int, QString>> m_almacenes;
};

extern QPointer<Tfcmp_maestro> fcmp_maestro;
