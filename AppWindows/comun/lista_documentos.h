#pragma once

// What the document lists (counts, movements, purchases) do alike: the bar with "Abrir", "Nuevo",
// the period and "Actualizar" (F5), the grid over an in-memory table filtered by the search words,
// the search box with its choice of field, the "por favor espere" notice while the rows load, and
// the editor run over the list. Each list says what is its own: its columns, its query, its
// filters' items, what "Nuevo" offers and which editor it opens.
//
// The editors reach their list through ListaDocumentos, which the list implements and hands to the
// editor it opens, so that only the list includes its editor (as the editors reach the article
// picker through comun/selector_articulos.h).

#include "base/periodo.h"
#include "comun/tmform.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <exception>
#include <optional>
#include <utility>

class Conexiones;
class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class ResaltadoDelegate;
namespace mt {
class Table;
class TableModel;
} // namespace mt

template <class Fila> class ListaDocumentos {
public:
    virtual ~ListaDocumentos() = default;
    // The list's window: raised when the editor goes, parent of what the editor shows over it.
    virtual QWidget* ventanaLista() = 0;
    // Reloads the rows with the current filters, for the editor; the search text is cleared first
    // when asked.
    virtual void recargaFilas(bool limpiaBusqueda) = 0;
    // The current row; none on an empty list.
    virtual std::optional<Fila> filaActual() const = 0;
    // Moves the current row by delta; false when it cannot move.
    virtual bool mueveFila(int delta) = 0;
};

// The editor's hold on its list: null once the list's window is gone, as a QPointer to the list
// would be.
template <class Lista> class EnlaceLista {
public:
    EnlaceLista(Lista* l = nullptr) : m_lista(l), m_ventana(l ? l->ventanaLista() : nullptr) {}
    Lista* get() const { return m_ventana ? m_lista : nullptr; }
    Lista* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Lista* m_lista;
    QPointer<QWidget> m_ventana;
};

class VentanaListaDocumentos : public TMForm {
    Q_OBJECT
public:
    // The buttons of the bar with their text beside the icon, or under it in a framed bar.
    enum class Barra { TextoAlLado, TextoDebajo };

    ~VentanaListaDocumentos() override;

    // Reloads the rows with the current filters, keeping the current row's number. Nothing while
    // the window closes or before its first show.
    void Recarga();
    // "Abrir" (the button, Enter, a double click): the editor on the current row.
    virtual void Abrir() = 0;
    // Moves the current row by delta; false at either end or without a current row.
    bool Mueve(int delta);
    // "Periodo que se muestra": the period dialog, then the chosen period is applied.
    void ElegirPeriodo();
    // A period applied as the dialog's OK does: shown, stored for the user, the rows reloaded;
    // false (and no reload) when it could not be stored.
    bool AplicaPeriodo(const Periodo& p);
    // The search field by its number in the order the radio buttons were added.
    void EligeCampo(int campo);

    Periodo& periodo() { return m_periodo; }
    const Periodo& periodo() const { return m_periodo; }
    // The editor this list runs now; null when none.
    TMForm* editorCorriendo() const { return m_editor; }

    QStringList ListaP; // the search words
    int FieldIndex = 0; // the searched field of the table
    QString SortOrder;  // the sort fields joined by ";"; empty for the list's own order
    bool OrderDesc = false;
    bool Closing = true; // no reload until the first show, nor while closing

    mt::TableModel* Modelo = nullptr;
    QTableView* Grid = nullptr;
    ResaltadoDelegate* Resalta = nullptr; // null in a list that marks no search words
    QToolButton* bAbrir = nullptr;
    QToolButton* bNuevo = nullptr;
    QToolButton* bPeriodo = nullptr;
    QLabel* lbPeriodo = nullptr;
    QToolButton* bEstatus = nullptr;
    QToolButton* bActualizar = nullptr;
    QLineEdit* Busca = nullptr;
    QFrame* pCargando = nullptr;

protected:
    // The stored period of this list: its system and viewer names.
    VentanaListaDocumentos(QWidget* parent, QString sistemaPeriodo, QString visorPeriodo, Barra barra);

    // The connections the list reads through; null when the session has none.
    virtual Conexiones* conexiones() const = 0;
    // Fills the table with the rows of the current filters; throws on a failed read.
    virtual void llenaFilas() = 0;
    // The table's order after a load: the user's sort fields, else the list's own order.
    virtual void aplicaOrden();
    // After a load: the row of that number made current.
    virtual void trasCargar(int renglon);
    // After the window closed for good.
    virtual void alCerrar() {}
    // Whether a reload may run now (the purchase list lets only its editor's own through while it runs).
    virtual bool cargaPermitida() const { return true; }
    // Whether an editor of this list runs now: the list does not close under it.
    virtual bool editorEnCurso() const { return m_editor; }

    // The widgets every list has, around the table the list has made: the bar (empty, to fill with
    // the builders below), the grid with its columns' widths, the search panel and the notice. The
    // table is filtered by the search words over FieldIndex.
    void construyeLista(mt::Table* tabla, mt::TableModel* modelo, bool resalta);
    // A button appended to the bar.
    QToolButton* botonBarra(const QString& texto, QStyle::StandardPixmap icono);
    // A drop-down on a bar button; exclusive choices are checkable and grouped.
    QMenu* menuBarra(QToolButton* boton, QActionGroup** grupo = nullptr);
    QAction* opcionMenu(QMenu* menu, QActionGroup* grupo, const QString& texto);
    // A labelled choice appended to the bar that reloads the rows when it changes.
    QComboBox* filtroBarra(const QString& etiqueta, QLabel** lb = nullptr);
    // The period's text beside its button (red in a list that asks for it).
    void etiquetaPeriodo();
    // "Actualizar" (F5) and the bar's end.
    void cierraBarra();
    QHBoxLayout* barra() const { return m_barra; }
    // A search field's radio button; the first one added is checked.
    QRadioButton* campoBusqueda(const QString& texto, int campo);

    // The first show's part of the period: the capture period and the stored one, shown.
    void leePeriodo();
    // The warehouses of a filter: "Todos" (the first item's text) then each by name.
    void llenaAlmacenes(QComboBox* combo, const QString& todos,
                        const QList<std::pair<int, QString>>& almacenes);
    // The warehouse chosen in that filter; 0 for all.
    int almacenElegido(const QComboBox* combo) const;
    void irA(int renglon);
    // Runs the editor modally over the list; it is freed when its run returns, then the rows reload
    // unless the list says not to. False when an editor is already running or the list went
    // meanwhile.
    bool correEditor(TMForm* editor, bool recargaAlVolver = true);

    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    mt::Table* m_tabla = nullptr;
    int m_columnaMinima = 0; // a check column left of it is never the current one
    QString m_ordenInicial;  // the table's order without the user's: a field name, or none
    QPointer<TMForm> m_editor;

private:
    void buscaCambio(const QString& texto);
    void ordenCambio(int columna, Qt::SortOrder orden);

    QString m_sistemaPeriodo;
    QString m_visorPeriodo;
    Barra m_estilo;
    Periodo m_periodo;
    QHBoxLayout* m_barra = nullptr;
    QHBoxLayout* m_campos = nullptr;
    struct CampoBusqueda {
        QRadioButton* radio;
        int campo; // of the table
    };
    QList<CampoBusqueda> m_camposBusqueda;
};
