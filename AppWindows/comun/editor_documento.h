#pragma once

// What the document editors (counts, movements, purchases) do alike: the grid of lines over a
// memory table and its cell editor, the Enter rules of the key and quantity cells, the article
// picker behind the hidden editor (docs/ventanas-modales.md), the edit-mode flags, the closing
// question, the search over the lines and their totals. Each editor keeps its own rules (what a
// key adds, costs, stock, refusals) in its overrides.

#include "base/avisos.h"
#include "base/formatos.h"
#include "comun/resaltado.h"
#include "comun/selector_articulos.h"
#include "comun/tmform.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;
class QToolButton;
namespace mt {
class Table;
class TableModel;
struct Field;
} // namespace mt

// The editable cells of a document's lines are edited in a plain line edit. The key that ended
// the edit (Enter, Tab or none for a click elsewhere) is kept for the window's rules; the searched
// column (Columna) is painted with the search words on yellow, the others plainly.
class DelegadoCaptura : public ResaltadoDelegate {
    Q_OBJECT
public:
    using ResaltadoDelegate::ResaltadoDelegate;

    // How an opened cell editor starts. Tecleado: typing on a cell opens it with the key typed,
    // only a double click or F2 brings the value, and what was typed is never replaced by the
    // model (a scan's keys stay whole). Valor: always the cell's value (textoEditor when set),
    // selected, so the first key typed replaces it.
    enum class Apertura { Tecleado, Valor };
    Apertura apertura = Apertura::Tecleado;
    std::function<QString(const QModelIndex&)> textoEditor;
    // When set, Enter posts the cell at once and then calls it with the column; when empty, Enter
    // and Tab post the cell the view's way and teclaFin tells which ended it.
    std::function<void(int columna)> enterPosteado;
    // Window keys typed in a cell editor go to the window first; true when it used them.
    std::function<bool(QKeyEvent*)> teclaVentana;

    mutable int teclaFin = 0;                // Qt::Key_Return, Qt::Key_Tab, or 0
    mutable bool modificado = true;          // the posted cell was typed into, not just opened
    mutable QPointer<QWidget> editorAbierto; // the cell editor while one is open

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    // Posts the open cell editor's value, as leaving the cell does.
    void confirma(QWidget* editor);
    // Closes the open cell editor without posting what it holds.
    void descarta();
    // How the last posted edit ended, read once by the model's edit hook: both flags reset, so
    // a value the program writes later is never taken for one the user typed.
    struct Cierre {
        int tecla = 0;         // teclaFin
        bool tecleado = true;  // modificado: false for a cell opened and left as it was
    };
    Cierre tomaCierre() const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    mutable int m_columna = -1; // of the open cell editor
};

class EditorDocumento : public TMForm {
    Q_OBJECT
public:
    static const QString TextoCancelarEdicion; // "¿Desea cancelar la edición del documento?"

    explicit EditorDocumento(QWidget* parent = nullptr);
    ~EditorDocumento() override;

    // One line of the article (the picker's callback, also the key capture's); false when refused.
    virtual bool AgregaArt(int ID, double Cantidad, const QString& Clave, const QString& FechayHora) = 0;
    // "Arriba" / "Abajo": the list's previous or next document.
    void Arriba() { mueve(-1); }
    void Abajo() { mueve(1); }

    // Edit mode: the grid's cells open for typing.
    bool enEdicion() const { return Editing; }
    // Whether the article picker is open for this window.
    bool pickerAbierto() const;
    // Posts the open cell editor's value, as leaving the cell does, before an action reads the
    // lines; false when the window refused what it held (a quantity, a cost, a key not found, an
    // article refused): the action stops and the value stays to be corrected.
    bool confirmaEdicion();
    // Lines with an article.
    int lineasConArticulo() const;
    struct Totales {
        qint64 partidas = 0; // lines with an article
        double unidades = 0; // their quantities
    };
    Totales totalesLineas() const;

    bool Nuevo = false;
    bool Editado = false;    // edit mode was entered: the closing question may come
    bool Guardado = false;   // what was edited is stored (saved, printed, sent)
    bool banderaArt = false; // the picker was opened from this window
    QString Estatus;
    QStringList ListaP;  // the search words
    int FieldIndex = -1; // the field of the lines they are searched in

    mt::Table* mDetalle = nullptr;
    mt::TableModel* Modelo = nullptr;
    QTableView* Grid = nullptr;
    DelegadoCaptura* Delegado = nullptr;
    QToolButton* bArticulos = nullptr; // "Lista de artículos(F4)"
    QLabel* lbPartidas = nullptr;
    QLabel* lbUnidades = nullptr;
    QRadioButton* rbClave = nullptr;
    QRadioButton* rbNombre = nullptr;

protected:
    // Moves to the document `delta` rows away on the editor's list (-1 "Arriba", +1 "Abajo"); an
    // editor without a list stays.
    virtual void mueve(int delta) { Q_UNUSED(delta); }
    // The edit hook's start for a cell the user posted: how its editor was left (the delegate's
    // tomaCierre) and the post's own refusal flag cleared.
    DelegadoCaptura::Cierre cierreDeCelda();
    // The edit hook refused the posted value (after its message): the action posting it stops.
    void rechazaCelda() { m_celdaRechazada = true; }
    bool celdaRechazada() const { return m_celdaRechazada; }

    // Where the lines keep what the shared rules read.
    struct Campos {
        int articulo = -1;        // the article id; null or 0 while the line has none
        int cantidad = -1;        // the quantity
        int columnaClave = -1;    // grid column of the key
        int columnaCantidad = -1; // grid column of the quantity
    };
    // The lines' table and model (children of this window). The view shows the lines whose field
    // FieldIndex holds every search word; with sinArticuloVisible a line without article shows
    // whatever the search.
    void creaLineas(std::vector<mt::Field> campos, const Campos& c, bool sinArticuloVisible);
    // The grid over the lines with the delegate on `editables` (every column when empty); the
    // window's layout places it.
    QTableView* creaRejilla(QWidget* parent, const QList<int>& editables = {});
    const Campos& campos() const { return m_campos; }

    // The current line of the grid as a table row; -1 when none.
    int filaActual() const;
    // Makes the cell current and gives the grid the focus.
    virtual void enfocaCelda(int row, int columna);
    // Edit mode on or off for the grid (the window's header follows in its own override).
    void rejillaEditable(bool on);
    // Entering edit mode: what is captured from now on is not stored yet, whatever a save, print
    // or send stored before, so the closing question comes back.
    void entraEdicion();

    // The picker round trip: hides the window, opens the picker for it with AgregaArt as its
    // callback; the picker shows the window again after each load and when it closes. Refused
    // (false) while the picker serves another editor whose run waits behind it.
    bool abreSelector();

    // The closing question: asked unless the program ends by force, nothing was edited, the edit is
    // stored, the editor's own rule says so (cierraSinPregunta), or the picker is open for the
    // window (the program's close asks even then).
    bool preguntaAlCerrar() const;
    virtual bool cierraSinPregunta() const { return false; }
    // Whether this close may ask at all: never on the program's forced end, nor on an ordinary close
    // while the picker holds the window (the program's close asks even then).
    bool cierrePuedePreguntar() const;
    // Asks it; true when the user answers "Sí".
    bool confirmaCierre();

    // The event is the window losing the activation to something else than its own steps: not while
    // it is hidden for the picker or the picker is in front, nor for a modal box or dialog over it (a
    // check's message in the middle of a commit). What a line begun and never given an article needs
    // to be dropped.
    bool perdioActivacion(const QEvent* e) const;

    // Enter on the grid's current cell in edit mode, no cell editor open: from the key of a line
    // with an article to its quantity; a quantity that rounds below one, or of TopeCantidad or
    // more, is refused with TextoCantidadInvalida, a valid one goes on to cantidadAceptada; other columns to enterEnOtra.
    void enterEnLinea();
    virtual void cantidadAceptada(int row) = 0;
    virtual void enterEnOtra(int row, int columna) {
        Q_UNUSED(row);
        Q_UNUSED(columna);
    }

    // A key typed or scanned into the key cell of `row`: nothing when blank; refused (rechazaCelda)
    // when almacenCaptura says so, when no article has it or when the editor refuses it; looked up by articuloDeClave (by any key role of the article); put on
    // the line by agregaDeClave, which answers the row it landed on. The focus then goes to that
    // line's quantity when it has an article, else to its key cell; a key not found leaves the
    // focus on the key cell of `row`. The overrides show their own messages.
    void capturaClave(int row, const QString& texto);
    // False (after its message) when no article may be captured yet, e.g. without a warehouse.
    virtual bool almacenCaptura() { return true; }
    // The article of a key; 0 when none has it, below 0 when the look-up failed (no focus move).
    // The editor looks it up in its own store; this one finds none.
    virtual int articuloDeClave(const QString& texto);
    // Adds the article on the line `row` (or where the editor puts it); the row it landed on, or
    // -1 when refused (the override moves the focus itself then). This one calls AgregaArt and
    // answers the current line.
    virtual int agregaDeClave(int articulo, int row);
    // Where the capture leaves the focus; enfocaCelda unless the editor waits for the view.
    virtual void enfocaCaptura(int row, int columna) { enfocaCelda(row, columna); }

    // The search box's text changed: upper case, its words, the lines filtered again.
    void buscaEnLineas(QLineEdit* caja, const QString& texto);

private:
    Campos m_campos;
    bool m_celdaRechazada = false;
};
