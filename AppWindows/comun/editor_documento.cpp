/*
 * Line editing shared by document windows: an in-memory table filtered by the search words, a grid
 * over it, and the delegate that edits its cells. The delegate notes which key ended a cell and
 * whether its text was changed, and cierreDeCelda hands that over once. A captured key becomes an
 * article line and focus moves on to its quantity, while Editado and Guardado decide whether
 * closing asks first. creaLineas must run before creaRejilla, which uses its model.
 */
#include "editor_documento.h"

#include "base/busqueda.h"
#include "base/comun.h"
#include "comun/mensajes.h"
#include "comun/teclas_busqueda.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <cmath>

// ---- DelegadoCaptura -------------------------------------------------------------------------

void DelegadoCaptura::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() == Columna)
        ResaltadoDelegate::paint(p, option, index);
    else
        QStyledItemDelegate::paint(p, option, index);
}

// Starts each cell clean: teclaFin is reset so the key that ended the previous cell is not taken
// for this one, and the column is kept for the Enter handling in eventFilter.
QWidget* DelegadoCaptura::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    auto* e = new QLineEdit(parent);
    e->setFrame(false);
    e->setObjectName(QStringLiteral("editorCelda"));
    teclaFin = 0;
    editorAbierto = e;
    m_columna = index.column();
    return e;
}

void DelegadoCaptura::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* e = qobject_cast<QLineEdit*>(editor);
    if (!e) return;
    // The view may call this again while the editor is open, when the cell's data changes; text
    // already in the box is then left alone.
    if (apertura == Apertura::Tecleado) {
        // typing on a cell opens it with the key typed; only a double click or F2 brings the value
        if (!e->text().isEmpty()) return;
        e->setText(index.data(Qt::EditRole).toString());
        return;
    }
    // textoEditor, when set, supplies the text in place of the edit role. All of it is selected,
    // so the next key typed replaces it.
    e->setText(textoEditor ? textoEditor(index) : index.data(Qt::EditRole).toString());
    e->selectAll();
}

void DelegadoCaptura::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
    auto* e = qobject_cast<QLineEdit*>(editor);
    if (!e) return;
    // Noted before setData, so whatever the model's change sets off can already read it through
    // tomaCierre. QLineEdit clears the mark on setText, so a value opened and left as it was gives
    // false.
    modificado = e->isModified();
    model->setData(index, e->text(), Qt::EditRole);
}

void DelegadoCaptura::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Compared first because another editor may have been opened before this one is destroyed; its
    // pointer must stay.
    if (editorAbierto == editor) editorAbierto = nullptr;
    ResaltadoDelegate::destroyEditor(editor, index);
}

void DelegadoCaptura::confirma(QWidget* editor) {
    // Becomes null if the commit deletes the editor, so the check below does not touch a dead
    // widget.
    QPointer<QWidget> vivo(editor);
    Q_EMIT commitData(editor);
    // the commit may have moved the current cell, which closed the editor already
    if (vivo && !vivo->isHidden()) Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Hands over the close once and resets it: a second call with no edit in between answers key 0 and
// modificado true.
DelegadoCaptura::Cierre DelegadoCaptura::tomaCierre() const {
    const Cierre c{teclaFin, modificado};
    teclaFin = 0;
    modificado = true;
    return c;
}

// Closes without emitting commitData, so the typed text does not reach the model.
void DelegadoCaptura::descarta() {
    if (QWidget* e = editorAbierto) Q_EMIT closeEditor(e, QAbstractItemDelegate::RevertModelCache);
}

bool DelegadoCaptura::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The window sees the key first; when it takes it, neither the editor nor the cases below
        // do.
        if (teclaVentana && teclaVentana(k)) return true;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            teclaFin = Qt::Key_Return;
            if (enterPosteado) {
                auto* editor = qobject_cast<QWidget*>(o);
                // Copied before the commit, which may open another cell and so overwrite m_columna
                // in createEditor.
                const int columna = m_columna;
                QPointer<QWidget> vivo(editor);
                Q_EMIT commitData(editor);
                // the commit may have moved the current cell, which closed the editor already
                if (vivo && !vivo->isHidden()) Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                // This Enter is dealt with here, so it is not left for a later tomaCierre;
                // returning true also keeps the base filter from committing a second time.
                teclaFin = 0;
                enterPosteado(columna);
                return true;
            }
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            teclaFin = Qt::Key_Tab;
            break;
        default:
            break;
        }
    }
    // Without enterPosteado, Enter goes on to the base filter like Tab, with teclaFin already set
    // for whoever handles the close.
    return ResaltadoDelegate::eventFilter(o, e);
}

// ---- EditorDocumento -------------------------------------------------------------------------

const QString EditorDocumento::TextoCancelarEdicion =
    QString::fromUtf8("¿Desea cancelar la edición del documento?");

EditorDocumento::EditorDocumento(QWidget* parent) : TMForm(parent) {}

EditorDocumento::~EditorDocumento() {
    // The selector may still be serving this window, so it is told to drop it before the window
    // goes.
    if (SelectorArticulos* s = selectorArticulos()) s->olvida(this);
}

void EditorDocumento::creaLineas(std::vector<mt::Field> campos, const Campos& c, bool sinArticuloVisible) {
    m_campos = c;
    mDetalle = new mt::Table(std::move(campos), this);
    // With sinArticuloVisible, lines whose article is null stay in view whatever the search words
    // are. ListaP is read at each evaluation, so a change to it needs a refilter.
    mDetalle->setFilter([this, sinArticuloVisible](const mt::RowRef& r) {
        return (sinArticuloVisible && r.isNull(m_campos.articulo)) ||
               PasanPalabras(r.upper(FieldIndex), ListaP);
    });
    mDetalle->setFiltered(true);
    Modelo = new mt::TableModel(mDetalle, this);
}

QTableView* EditorDocumento::creaRejilla(QWidget* parent, const QList<int>& editables) {
    Grid = new QTableView(parent);
    Grid->setModel(Modelo);
    Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Grid->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < Modelo->columnCount(); ++i)
        Grid->setColumnWidth(i, Modelo->column(i).width);
    Delegado = new DelegadoCaptura(Grid);
    // The delegate points at the same list the filter uses, so highlighting follows a new search
    // without being set again.
    Delegado->Palabras = &ListaP;
    // An empty list gives the delegate to the whole grid; otherwise just the listed columns get
    // it.
    if (editables.isEmpty()) {
        Grid->setItemDelegate(Delegado);
    } else {
        for (int c : editables)
            Grid->setItemDelegateForColumn(c, Delegado);
    }
    return Grid;
}

// Answers the row in the table, which differs from the grid's row when the filter hides lines;
// negative when there is no current cell.
int EditorDocumento::filaActual() const {
    return Modelo->tableRow(Grid->currentIndex());
}

void EditorDocumento::enfocaCelda(int row, int columna) {
    const QModelIndex i = Modelo->indexOfRow(row, columna);
    // A line that the model cannot place, such as one hidden by the filter, leaves the focus where
    // it was.
    if (!i.isValid()) return;
    Grid->setCurrentIndex(i);
    Grid->scrollTo(i);
    Grid->setFocus();
}

int EditorDocumento::lineasConArticulo() const {
    int n = 0;
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->integer(r, m_campos.articulo) > 0) ++n;
    return n;
}

EditorDocumento::Totales EditorDocumento::totalesLineas() const {
    Totales t;
    try {
        const mt::Result r = mDetalle->query(
            QStringLiteral("select count(*), sum(%1) from tabla where %2 > 0")
                .arg(mDetalle->field(m_campos.cantidad).name, mDetalle->field(m_campos.articulo).name));
        if (!r.isEmpty()) {
            t.partidas = r.int64(0, 0);
            // SUM over no lines is null, which counts as 0 units.
            t.unidades = r.isNull(0, 1) ? 0 : r.real(0, 1);
        }
    } catch (const std::exception&) {
        // If the query fails, the lines are still counted one by one, and unidades keeps its
        // initial value.
        t.partidas = lineasConArticulo();
    }
    return t;
}

void EditorDocumento::rejillaEditable(bool on) {
    Editing = on;
    Grid->setEditTriggers(on ? (QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed)
                             : QAbstractItemView::NoEditTriggers);
}

// Clearing Guardado makes a change after a save count as unsaved again for preguntaAlCerrar.
void EditorDocumento::entraEdicion() {
    Editado = true;
    Guardado = false;
}

// The flag alone is not enough: the selector may have passed to another window in the meantime.
bool EditorDocumento::pickerAbierto() const {
    const SelectorArticulos* s = selectorArticulos();
    return banderaArt && s && s->atendido() == this;
}

bool EditorDocumento::abreSelector() {
    SelectorArticulos* s = selectorArticulos();
    if (!s || !SelectorLibrePara(this)) return false;
    if (bArticulos) bArticulos->setToolTip(QString::fromUtf8("Lista de artículos - ESC"));
    // Both steps come before abrePara and are undone if it fails, so the window is not left hidden
    // without a selector.
    banderaArt = true;
    hide();
    // The callback may outlive the window; it then answers false instead of calling into it.
    QPointer<EditorDocumento> yo(this);
    const bool abierto =
        s->abrePara(this, [yo](int id, double cantidad, const QString& clave, const QString& fecha) {
            return yo ? yo->AgregaArt(id, cantidad, clave, fecha) : false;
        });
    if (!abierto) {
        banderaArt = false;
        show();
    }
    return abierto;
}

// A forced exit does not ask, nor does a close with no exit chosen while the selector is open for
// this window. Any other exit may ask even with the selector open.
bool EditorDocumento::cierrePuedePreguntar() const {
    return salida() != Salida::Forzada && !(salida() == Salida::Ninguna && pickerAbierto());
}

bool EditorDocumento::preguntaAlCerrar() const {
    return cierrePuedePreguntar() && !(cierraSinPregunta() || !Editado || Guardado);
}

// The second button, No, is the default, so a stray Enter keeps the document open.
bool EditorDocumento::confirmaCierre() {
    return MsgBox(TextoCancelarEdicion, QStringLiteral("Salir"),
                  mb::YesNo | mb::IconQuestion | mb::DefButton2) == mb::IdYes;
}

// True when the window is visible but no longer active for a reason other than its selector or a
// modal window, so its own message boxes do not count.
bool EditorDocumento::perdioActivacion(const QEvent* e) const {
    if (e->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible() || pickerAbierto()) return false;
    const QWidget* modal = QApplication::activeModalWidget();
    return !modal || modal == this;
}

// Enter leads from the key to the quantity and from there to cantidadAceptada; a line without an
// article stops at either cell.
void EditorDocumento::enterEnLinea() {
    const QModelIndex i = Grid->currentIndex();
    const int row = Modelo->tableRow(i);
    if (row < 0) return;
    const bool conArticulo = mDetalle->integer(row, m_campos.articulo) > 0;
    if (i.column() == m_campos.columnaClave) {
        if (conArticulo) enfocaCelda(row, m_campos.columnaCantidad);
    } else if (i.column() == m_campos.columnaCantidad) {
        if (!conArticulo) return;
        // halves to even, as the quantity checks round; a bar code is no quantity
        const double cantidad = mDetalle->real(row, m_campos.cantidad);
        // With the default rounding 0.5 goes to 0 and is refused, while 0.6 goes to 1 and passes.
        // TopeCantidad itself is already too large.
        if (std::nearbyint(cantidad) < 1 || cantidad >= TopeCantidad)
            MsgBox(TextoCantidadInvalida, TituloAviso, mb::IconInformation);
        else
            cantidadAceptada(row);
    } else {
        enterEnOtra(row, i.column());
    }
}

// Commits the open cell at once and answers whether it was accepted; with no cell open there is
// nothing to refuse, so it answers true.
bool EditorDocumento::confirmaEdicion() {
    m_celdaRechazada = false;
    if (QWidget* ed = Delegado->editorAbierto) Delegado->confirma(ed);
    return !m_celdaRechazada;
}

DelegadoCaptura::Cierre EditorDocumento::cierreDeCelda() {
    m_celdaRechazada = false;
    return Delegado->tomaCierre();
}

// Turns the typed key into a line. Blank text is ignored without a rejection. An articulo of 0
// puts the focus back on the key cell, a negative one rejects without moving it, and a negative
// row from agregaDeClave rejects too.
void EditorDocumento::capturaClave(int row, const QString& texto) {
    if (Trim(texto).isEmpty()) return;
    if (!almacenCaptura()) {
        rechazaCelda();
        return;
    }
    const int articulo = articuloDeClave(texto);
    if (articulo == 0) enfocaCaptura(row, m_campos.columnaClave);
    if (articulo <= 0) {
        rechazaCelda();
        return;
    }
    const int r = agregaDeClave(articulo, row);
    if (r < 0) {
        rechazaCelda();
        return;
    }
    // The line may have ended up on another row than the one typed in, so the focus follows r: to
    // the quantity if it holds an article, else to the key.
    const bool conArticulo = r < mDetalle->rowCount() && mDetalle->integer(r, m_campos.articulo) > 0;
    enfocaCaptura(r, conArticulo ? m_campos.columnaCantidad : m_campos.columnaClave);
}

int EditorDocumento::articuloDeClave(const QString&) {
    return 0;
}

// Adds one unit and answers the current row, so it relies on AgregaArt leaving the current cell on
// the line it added or changed.
int EditorDocumento::agregaDeClave(int articulo, int) {
    return AgregaArt(articulo, 1, QString(), QString()) ? filaActual() : -1;
}

void EditorDocumento::buscaEnLineas(QLineEdit* caja, const QString& texto) {
    if (PasaBusquedaAMayusculas(caja, texto)) return;
    // The order matters: the words are rebuilt first, then the filter is run with them, and last
    // the model shows the result.
    BusquedaLibreLista(ListaP, texto, QStringLiteral(" "));
    mDetalle->refilter();
    Modelo->refreshAll();
}
