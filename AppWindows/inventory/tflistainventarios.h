#pragma once

#include "base/periodo.h"
#include "comun/tmform.h"
#include "inventory/inv_conteos.h"
#include "inventory/tfinv_mov.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;
class QToolButton;
class ResaltaDelegate;
class Tfinv_mov;
namespace mt {
class Table;
class TableModel;
} // namespace mt

// Makes module 132 open the count list; the program calls it once at start.
void registraInventarios();

// A count marked in the list when "Nuevo" was pressed.
struct ConteoSeleccionado {
    qint64 ID = 0;
    QString Folio;
    int Almacen_ID = 0;
    QString Almacen;
};

class TfListaInventarios;
extern QPointer<TfListaInventarios> fListaInventarios;

// "Inventarios físicos ": the company's counts with the status their ERP document gives them,
// filtered by period, status and warehouse, searched by folio; opens the count editor.
class TfListaInventarios : public TMForm, public ListaDocumentosConteo {
    Q_OBJECT
public:
    explicit TfListaInventarios(QWidget* parent = nullptr);
    ~TfListaInventarios() override;

    // Fields of mInventarios.
    enum Campo {
        fID,
        fFolio,
        fEstatus,
        fAlmacen_ID,
        fAlmacen,
        fFecha,
        fVacio,
        fUsuario,
        fFolio_Completo,
        fDescripcion,
        fID_Microsip,
        fFolio_Microsip,
        fSeleccion,
        fSucursal_Id,
        fSucursal,
    };

    // The status buttons, by the value "FiltroEstatusFis" stores.
    static QString LetraEstatus(int valor);   // "P", "E", "C", "A"; empty for "Todos"
    static QString CaptionEstatus(int valor); // "Pendientes", ... else "Todos"
    // "05-Ene-2025 09:30 am"
    static QString TextoFecha(const QDateTime& t);

    // Reloads the list with the current filters.
    void SetDate();

    // The current row's count; none on an empty list.
    std::optional<FilaConteo> filaActual() const override;
    // Moves the grid's current row by delta; false when it cannot move.
    bool mueveActual(int delta);
    // Makes the count the current row; false when it is not listed.
    bool seleccionaId(qint64 id) override;

    // What the editor reaches (ListaDocumentosConteo).
    QWidget* ventanaLista() override { return this; }
    void recargaFilas(bool limpiaBusqueda) override;
    bool mueveFila(int delta) override { return mueveActual(delta); }
    QList<qint64> idsSeleccionados() const override;
    bool primeraVez() const override { return PrimeraVez; }
    void ponPrimeraVez(bool primera) override { PrimeraVez = primera; }

    // "Abrir" and "Nuevo".
    void Abrir();
    void Nuevo();
    // "Periodo que se muestra": the period dialog, then the stored period and a reload.
    void ElegirPeriodo();
    // Periodo chosen by other means (applies it as the dialog's OK does); false when it could not be stored.
    bool AplicaPeriodo(const Periodo& p);
    // A status button by its value.
    void EligeEstatus(int valor);
    // "&Folio" (0) or "& Folio Microsip" (1).
    void EligeBusqueda(int campo);

    // The editor open now, while it runs modally.
    Tfinv_mov* editor() const;

    // State read by the editor and the tests.
    Periodo periodo;
    QString cEstatus = estatus_conteo::Pendiente;
    int valorEstatus = 1;
    QStringList ListaP;
    int FieldIndex = fFolio;
    QString SortOrder;
    bool OrderDesc = false;
    bool PrimeraVez = true;
    bool Closing = true;
    QList<ConteoSeleccionado> mSeleccionados;

    mt::Table* mInventarios;
    mt::TableModel* Modelo;
    QTableView* Grid;
    QToolButton* bAbrir;
    QToolButton* bNuevo;
    QToolButton* bPeriodo;
    QLabel* lbPeriodo;
    QToolButton* bEstatus;
    QList<QAction*> accionesEstatus; // by value 0..4
    QLabel* lbAlmacen;
    QComboBox* cbAlmacen;
    QToolButton* bActualizar;
    QRadioButton* rbFolio;
    QRadioButton* rbFolioMicrosip;
    QLineEdit* Busca;
    QFrame* pCargando;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void primeraVez() override;

private:
    void muestraPeriodo(bool visible);
    void llenaAlmacenes();
    void buscaCambio(const QString& texto);
    void irA(int posicion);
    void ordena(int columna);
    void centraAviso();
    bool abreEditor(bool nuevo, bool combinado);
    int almacenElegido() const;

    ResaltaDelegate* m_delegado = nullptr;
    QHash<qint64, FilaConteo> m_filas;
    QList<std::pair<int, QString>> m_almacenes;
    QPointer<Tfinv_mov> m_editor;
    int m_ordenColumna = -1;
};
