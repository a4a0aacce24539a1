#pragma once

#include "base/periodo.h"
#include "comun/tmform.h"
#include "inv_documentos.h"
#include "tfinv_movimientos.h"

#include <QPointer>
#include <QStringList>
#include <memory>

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
class Tfinv_movimientos;
namespace mt {
class Table;
class TableModel;
} // namespace mt

// Makes module 131 open the movement list; the program calls it once at start.
void registraMovimientos();

// "Lista de movimientos de inventario.": every inventory document of the company (DOCTOS_IN,
// whoever wrote it) by period, status, warehouse and nature, searched by folio; opens the movement
// window on a row or for a new document. Shares its stored period and status filter with the
// count list.
class TfListaMovimientos : public TMForm, public ListaDocumentosMovimiento {
    Q_OBJECT
public:
    TfListaMovimientos(Conexiones& c, AlmacenRegistro& registro, QWidget* parent = nullptr);
    ~TfListaMovimientos() override;

    // Fields of mInventarios.
    enum Campo {
        fID,
        fFolio,
        fEstatus,
        fAlmacen_ID,
        fAlmacen,
        fFecha,
        fUsuario,
        fFolio_Completo,
        fDescripcion,
        fConcepto,
        fConcepto_ID,
        fConcepto_Nombre,
        fAlmacen_Destino,
        fSucursal_Id,
    };

    // Status choices and the values stored for them under "FiltroEstatusFis".
    static constexpr int EstatusTodos = 0;
    static constexpr int EstatusCancelados = 3;
    static constexpr int EstatusAplicados = 4;

    // Reloads with the current filters.
    void SetDate();
    // "Abrir" (double click, Enter): the movement window on the current row.
    void Abrir();
    // "Nuevo": the movement window on a new document, in edit mode.
    void Nuevo();
    // The period button: the dialog, then the stored period and a reload.
    void PeriodoClick();
    // A status choice: stored, then a reload.
    void EstatusClick(int valor);

    // The current document; none on an empty list.
    std::optional<FilaMovimiento> filaActual() const override;
    // Moves the grid's current row by delta; false at either end.
    bool Mueve(int delta);

    // What the editor reaches (ListaDocumentosMovimiento).
    QWidget* ventanaLista() override { return this; }
    void recargaFilas(bool limpiaBusqueda) override;
    bool mueveFila(int delta) override { return Mueve(delta); }
    // The movement window shown now; null when none.
    Tfinv_movimientos* editor() const;

    const Periodo& periodo() const { return m_periodo; }
    QString cEstatus = QStringLiteral("P"); // "O" all, "S" cancelled, "N" not cancelled
    int estatusElegido() const { return m_estatus; }
    bool Closing = true;
    const QStringList& ListaP() const { return m_listaP; }

    mt::Table* mInventarios;
    mt::TableModel* Modelo;
    QTableView* Grid;
    QToolButton* bAbrir;
    QToolButton* bNuevo;
    QToolButton* bPeriodo;
    QLabel* lbPeriodo;
    QToolButton* bEstatus;
    QAction* aCancelados;
    QAction* aAplicados;
    QAction* aTodos;
    QLabel* lbAlmacen;
    QComboBox* vAlmacen;
    QLabel* lbConcepto;
    QComboBox* vConcepto;
    QToolButton* bActualizar;
    QRadioButton* rbFolio;
    QLineEdit* Busca;
    QFrame* pCargando;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void primeraVez() override;

private:
    void ponEstatus(int valor);
    void buscaCambio(const QString& texto);
    void ajustaAncho(QComboBox* combo);
    void irA(int renglon);
    void abreEditor(bool nuevo);
    void ordenCambio(int columna, Qt::SortOrder orden);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    std::unique_ptr<InvDocumentos> m_docs;
    Periodo m_periodo;
    int m_estatus = EstatusTodos;
    QStringList m_listaP;
    QList<std::pair<int, QString>> m_almacenes;
    QString SortOrder; // the user's sort fields joined by ";"
    bool OrderDesc = false;
    QPointer<Tfinv_movimientos> m_editor;
};

extern QPointer<TfListaMovimientos> fListaMovimientos;
