/*
 * Shows a memory table as a modal pick list with a quick search, and hands the picked row back
 * through globals. The caller describes the columns in SLista and calls an entry point, which runs
 * Prepara and then exec(). Showing the dialog starts the search on the chosen field; each text
 * change then either filters the rows or moves to the nearest one, depending on whether the table
 * is in filtered mode. The dialog works on the caller's own table: it sets its order and filter,
 * and closing takes the filter off again. The check variant adds marking of the rows on show.
 */
#include "lista.h"

#include "base/busqueda.h"

#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// Input of both entry points: one text per column, taken apart by GetNames. It must be filled
// before the call; an empty list returns Rejected with no dialog shown.
QStringList SLista;
// Written only when the user accepts, so after a cancel it still holds the previous pick: look at
// the result code first.
QString CurrentKey;
QString CurrentName;

namespace {

constexpr int AltoDialogo = 440;
constexpr int AnchoMinimo = 360;
constexpr int AnchoExtra = 45; // indicator, scroll bar and borders
// Fixed step of Page Up and Page Down, whatever number of rows fits in the grid.
constexpr int FilasPagina = 14;

int anchoPantalla() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

} // namespace

// ---------------------------------------------------------------- TFLista

TFLista::TFLista(mt::Table& tabla, QWidget* parent) : QDialog(parent), m_tabla(tabla) {
    setWindowTitle(QStringLiteral("Lista"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    Source1 = new mt::TableModel(&m_tabla, this);
    Resalta = new ResaltadoDelegate(this, ResaltadoDelegate::Celda::Estilo);
    // The delegate keeps a pointer to the dialog's word list, so later changes to ListaP reach the
    // painting without setting it again.
    Resalta->Palabras = &ListaP;

    Lista = new QTableView(this);
    Lista->setObjectName(QStringLiteral("Lista"));
    Lista->setModel(Source1);
    Lista->setItemDelegate(Resalta);
    Lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    Lista->setSelectionMode(QAbstractItemView::SingleSelection);
    Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Lista->setWordWrap(false);
    Lista->setTabKeyNavigation(false);
    Lista->setSortingEnabled(false);
    Lista->verticalHeader()->hide();
    Lista->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Lista->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Lista->horizontalHeader()->setStretchLastSection(true);
    Lista->horizontalHeader()->setHighlightSections(false);
    Lista->horizontalHeader()->setSectionsMovable(false);
    // A double click accepts only in the plain list; with a check column it must not close the
    // dialog while rows are being marked.
    connect(Lista, &QAbstractItemView::doubleClicked, this, [this] {
        if (!conCheck() && Aceptar->isEnabled())
            Aceptar->click();
    });

    Busqueda = new QGroupBox(QStringLiteral("Búsqueda rápida"), this);
    Busqueda->setObjectName(QStringLiteral("Busqueda"));
    new QHBoxLayout(Busqueda);
    grupoBusqueda = new QButtonGroup(this);
    grupoBusqueda->setExclusive(true);
    // A change of choice toggles two buttons, the one left and the one entered; only the entered
    // one counts. Before the dialog is shown nothing runs, because showEvent makes the first
    // BusquedaClick itself.
    connect(grupoBusqueda, &QButtonGroup::idToggled, this, [this](int, bool marcado) {
        if (marcado && m_mostrado)
            BusquedaClick();
    });

    Busca = new QLineEdit(this);
    Busca->setObjectName(QStringLiteral("Busca"));
    Busca->installEventFilter(this);
    connect(Busca, &QLineEdit::textChanged, this, [this] { BuscaChange(); });

    Aceptar = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&Aceptar"), this);
    Aceptar->setObjectName(QStringLiteral("Aceptar"));
    Aceptar->setDefault(true);
    connect(Aceptar, &QPushButton::clicked, this, [this] { AceptarClick(); });
    Cancelar =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Ca&ncelar"), this);
    Cancelar->setObjectName(QStringLiteral("Cancelar"));
    // Without this, Cancelar would take over the Enter key from Aceptar on getting the focus.
    Cancelar->setAutoDefault(false);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* abajo = new QHBoxLayout;
    abajo->addWidget(Busca, 1);
    abajo->addWidget(Aceptar);
    abajo->addWidget(Cancelar);
    auto* todo = new QVBoxLayout(this);
    todo->setContentsMargins(6, 6, 6, 6);
    todo->addWidget(Lista, 1);
    todo->addWidget(Busqueda);
    todo->addLayout(abajo);
}

// Covers a dialog destroyed without passing through done(); after done() the flag is already
// false.
TFLista::~TFLista() {
    // the filter looks at this dialog's words
    if (m_filtroPuesto)
        m_tabla.setFilter({});
}

// Must run before the dialog is shown, since showEvent works on the search choices made here.
// False when there are no columns.
bool TFLista::Prepara(const QStringList& lineas, int SelIndex) {
    if (lineas.isEmpty())
        return false;
    Actualizar = false;
    lIndex.clear();
    fFields.clear();
    campoCheck.clear();
    anchoColumnas = 0;
    QStringList opciones;
    std::vector<mt::Column> columnas;
    for (qsizetype i = 0; i < lineas.size(); ++i) {
        const ColumnaLista e = GetNames(lineas[i]);
        mt::Column c;
        c.field = e.Field;
        // The header would show the ampersand as text, while the radio button below needs it for
        // its shortcut: "&Clave" gives the header "Clave".
        c.caption = QString(e.Description).remove(QLatin1Char('&'));
        c.width = e.Size;
        if (!fFields.isEmpty())
            fFields += QStringLiteral(", ");
        fFields += e.Field;
        if (conCheck() && i == 0) {
            // the check column: neither a search choice nor counted in the width
            c.checkable = true;
            campoCheck = e.Field;
            columnas.push_back(c);
            continue;
        }
        if (!e.Index.isEmpty()) {
            m_tabla.fieldIndex(e.Index); // a search field the table lacks is the caller's fault
            opciones << e.Description;
            lIndex << e.Index;
        }
        anchoColumnas += e.Size + 1;
        columnas.push_back(c);
    }
    Source1->setColumns(columnas);
    for (size_t i = 0; i < columnas.size(); ++i)
        Lista->setColumnWidth(int(i), columnas[i].width);
    Resalta->ColumnaCheck = conCheck() ? 0 : -1;

    // Prepara can run again on the same dialog, so the earlier choices go first; otherwise two
    // buttons would share an id.
    for (QAbstractButton* b : grupoBusqueda->buttons()) {
        grupoBusqueda->removeButton(b);
        delete b;
    }
    // The id is the position in lIndex, not the column: if the first of three columns has no
    // search field, ids 0 and 1 stand for the second and third columns.
    for (qsizetype i = 0; i < opciones.size(); ++i) {
        auto* b = new QRadioButton(opciones[i], Busqueda);
        grupoBusqueda->addButton(b, int(i));
        Busqueda->layout()->addWidget(b);
    }

    // Each column adds its width plus one. Widths 80 and 200 give 81 + 201 + 45 = 327, raised to
    // 360; 100 and 300 give 447. The screen width has the last word, even below the minimum.
    const int ancho = std::min(std::max(anchoColumnas + AnchoExtra, AnchoMinimo), anchoPantalla());
    setFixedSize(ancho, AltoDialogo);
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.left() + (g.width() - ancho) / 2, g.top() + std::max(0, (g.height() - AltoDialogo) / 2));
    }

    const int n = int(opciones.size());
    // A valid SelIndex wins; otherwise a single choice is taken, and with several the second one.
    // With three choices, both -1 and 5 end in choice 1.
    int eleccion = -1;
    if (SelIndex >= 0 && SelIndex < n)
        eleccion = SelIndex;
    else if (n == 1)
        eleccion = 0;
    else if (n >= 2)
        eleccion = 1;
    if (eleccion >= 0)
        grupoBusqueda->button(eleccion)->setChecked(true);
    // The enabled state also tells BusquedaClick whether there is a field to search in.
    Busca->setEnabled(eleccion >= 0);
    Busca->setVisible(n > 0);
    Busqueda->setVisible(n > 0);
    Actualizar = true;
    return true;
}

void TFLista::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A show coming from the window system, such as restoring the window, must not wipe the search
    // typed so far.
    if (e->spontaneous())
        return;
    m_mostrado = true;
    BusquedaClick();
}

// Starts the search afresh on the checked field: empty text, new order, new highlighted column.
// Runs at each show and each change of choice.
void TFLista::BusquedaClick() {
    ListaP.clear();
    // Clearing the box fires textChanged; held off here, BuscaChange runs once below, when the new
    // field and order are in place.
    Actualizar = false;
    Busca->clear();
    Actualizar = true;
    if (Busca->isEnabled()) {
        CurrentField = lIndex.value(grupoBusqueda->checkedId());
        FieldIndex = m_tabla.indexOf(CurrentField);
        if (FieldIndex >= 0) {
            // findNearest is given no field, so the search by position depends on this order.
            m_tabla.setOrderByNames(CurrentField);
            if (m_tabla.filtered()) {
                // The filter reads FieldIndex and ListaP through the dialog each time it runs, so
                // BuscaChange only has to renew the words and refilter.
                m_tabla.setFilter([this](const mt::RowRef& r) { return PasanPalabras(r.upper(FieldIndex), ListaP); });
                m_filtroPuesto = true;
            }
        }
        const int col = Source1->columnOf(CurrentField);
        // The check column is never highlighted; -1 means no column.
        Resalta->Columna = conCheck() && col == 0 ? -1 : col;
    } else {
        Busca->hide();
        Busqueda->hide();
        Resalta->Columna = -1;
    }
    BuscaChange();
    if (!Busca->isHidden() && Busca->isEnabled())
        Busca->setFocus();
    else
        Lista->setFocus();
    if (conCheck())
        irA(0);
}

void TFLista::BuscaChange() {
    if (!Actualizar)
        return;
    if (Busca->isEnabled() && FieldIndex >= 0) {
        if (m_tabla.filtered()) {
            // Kept as a table row because positions shift when the filter changes. If the row is
            // still shown it stays current, else the first one is taken.
            const int fila = filaActual();
            BusquedaLibreLista(ListaP, Busca->text(), QStringLiteral(" "));
            m_tabla.refilter();
            Source1->refreshAll(); // the highlight follows the words even where the rows stay
            const QModelIndex sigue = Source1->indexOfRow(fila);
            irA(sigue.isValid() ? sigue.row() : 0);
        } else {
            try {
                irA(m_tabla.findNearest(QVariant(Busca->text())));
            } catch (const mt::Error&) {
                // text a numeric search field cannot take: stay where we are
            }
        }
    }
    // With no rows on show there is nothing to accept; the double click relies on this state too.
    Aceptar->setEnabled(m_tabla.visibleCount() > 0);
}

void TFLista::AceptarClick() {
    // With no current row the first one shown is taken; with none at all the dialog stays open.
    int fila = filaActual();
    if (fila < 0 && m_tabla.visibleCount() > 0)
        fila = m_tabla.visibleRow(0);
    if (fila < 0)
        return;
    // Key and name are the table's first two fields, whatever columns are shown. With a single
    // field CurrentName is not touched.
    CurrentKey = m_tabla.text(fila, 0);
    if (m_tabla.fieldCount() > 1)
        CurrentName = m_tabla.text(fila, 1);
    accept();
}

int TFLista::posicionActual() const {
    const QModelIndex i = Lista->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A table row, not a position in the view: if the filter shows rows 4, 7 and 9, position 1 answers
// 7. posicionActual gives the position.
int TFLista::filaActual() const {
    return Source1->tableRow(Lista->currentIndex());
}

// Takes a view position. Past the end it stops at the last row; a negative one or an empty list
// changes nothing, which also covers the End key's -1 on an empty list.
void TFLista::irA(int posicion) {
    const int n = Source1->rowCount();
    if (n == 0 || posicion < 0)
        return;
    const QModelIndex i = Source1->index(std::min(posicion, n - 1), 0);
    Lista->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Lista->scrollTo(i);
}

void TFLista::mueve(int delta) {
    const int pos = posicionActual();
    // From position 5, Page Up gives -9 and so 0; with no current row any move goes to the first.
    // The lower end is held here, the upper one in irA.
    irA(std::max(0, pos < 0 ? 0 : pos + delta));
}

// Moves the list while the focus stays in the search box. The keys handled are consumed, so Home
// and End do not move the text cursor.
bool TFLista::eventFilter(QObject* o, QEvent* e) {
    if (o == Busca && e->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_PageUp:
            mueve(-FilasPagina);
            return true;
        case Qt::Key_PageDown:
            mueve(FilasPagina);
            return true;
        case Qt::Key_Up:
            mueve(-1);
            return true;
        case Qt::Key_Down:
            mueve(1);
            return true;
        case Qt::Key_Home:
            irA(0);
            return true;
        case Qt::Key_End:
            irA(Source1->rowCount() - 1);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Accepting, cancelling and closing the window all come through here, so the caller gets the table
// back unfiltered when exec() returns.
void TFLista::done(int r) {
    quitaFiltro();
    QDialog::done(r);
}

void TFLista::quitaFiltro() {
    m_tabla.setFilter({});
    m_filtroPuesto = false;
}

// ---------------------------------------------------------------- TFListaCh

TFListaCh::TFListaCh(mt::Table& tabla, QWidget* parent) : TFLista(tabla, parent) {
    Resalta->Margen = 3;
    // every cell but the check box in upper case
    Source1->setDataHook([this](const mt::RowRef& r, int col, int role) -> QVariant {
        if (role != Qt::DisplayRole || col == 0)
            return {};
        // The hook receives a table row but displayText wants a view position, hence the
        // conversion.
        return Source1->displayText(r.table().visiblePos(r.row()), col).toUpper();
    });

    aSeleccionarTodo = new QAction(QStringLiteral("Seleccionar todo"), this);
    aInvertirSeleccion = new QAction(QStringLiteral("Invertir selección"), this);
    aBorrarSeleccion = new QAction(QStringLiteral("Borrar selección"), this);
    connect(aSeleccionarTodo, &QAction::triggered, this, [this] { SeleccionarTodo(); });
    connect(aInvertirSeleccion, &QAction::triggered, this, [this] { InvertirSeleccion(); });
    connect(aBorrarSeleccion, &QAction::triggered, this, [this] { BorrarSeleccion(); });
    Lista->setContextMenuPolicy(Qt::ActionsContextMenu);
    Lista->addAction(aSeleccionarTodo);
    Lista->addAction(aInvertirSeleccion);
    Lista->addAction(aBorrarSeleccion);
}

void TFListaCh::SeleccionarTodo() { marca(Marca::Todo); }
void TFListaCh::InvertirSeleccion() { marca(Marca::Invertir); }
void TFListaCh::BorrarSeleccion() { marca(Marca::Nada); }

void TFListaCh::marca(Marca m) {
    mt::Table& t = tabla();
    const int f = t.indexOf(campoCheck);
    if (f < 0)
        return;
    const int actual = filaActual();
    // the rows shown: with a search typed, only those it kept
    std::vector<int> filas;
    // Rows are gathered before the first write, so a change of filter or order caused by the
    // writes cannot skip or repeat one.
    const int n = t.visibleCount();
    filas.reserve(size_t(n));
    for (int pos = 0; pos < n; ++pos)
        filas.push_back(t.visibleRow(pos));
    {
        // The guard ends with this block, before the current row is looked up again below.
        mt::UpdateGuard sinPintar(t);
        // Invertir turns each row over by its own value: marks on, off, on become off, on, off.
        for (const int fila : filas)
            t.set(fila, f, m == Marca::Todo ? true : m == Marca::Nada ? false : !t.boolean(fila, f));
    }
    const QModelIndex i = Source1->indexOfRow(actual);
    if (i.isValid())
        irA(i.row());
}

// ---------------------------------------------------------------- entry points

int ShowSLista(mt::Table& Tabla, const QString& Title, const QString& /*Where*/, bool /*Consulta*/, int SelIndex) {
    if (SLista.isEmpty())
        return QDialog::Rejected;
    TFLista d(Tabla, QApplication::activeWindow());
    d.Prepara(SLista, SelIndex);
    d.setWindowTitle(Title);
    return d.exec();
}

int ShowCLista(mt::Table& Tabla, const QString& Title, const QString& /*Where*/, bool /*Consulta*/, int SelIndex,
               bool /*cx*/) {
    if (SLista.isEmpty())
        return QDialog::Rejected;
    // The marks made by the menu actions go straight into Tabla, where the caller reads them after
    // exec(); CurrentKey carries only the current row.
    TFListaCh d(Tabla, QApplication::activeWindow());
    d.Prepara(SLista, SelIndex);
    d.setWindowTitle(Title);
    return d.exec();
}
