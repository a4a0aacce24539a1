/*
 * Runs the label window: articles gather in the core's table mArt, the grid shows that table
 * through a model, and the rows go out as labels or as an Excel book. The constructor builds the
 * core before the widgets, because the model points at the core's table; the first show then loads
 * settings, price lists and rows. Click handlers mostly follow one path: check mode or permission,
 * ask the user, call the core, report failures in a message box and select the first row. The
 * price lists in use and the registered or unregistered mode decide the columns, which are rebuilt
 * when either changes.
 */
#include "col_Cenefa.h"

#include "articles/ImpExcel.h"
#include "articles/ImprimirForma.h"
#include "articles/addArticulos.h"
#include "articles/cmp_buscacompraEti.h"
#include "articles/col_salida.h"
#include "base/accesos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/entorno.h"
#include "comun/lista.h"
#include "comun/marco_barra.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "memtable/tablemodel.h"
#include "sheet/libro.h"
#include "sheet/lector.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace etiquetas;

// Being a QPointer, it turns null by itself when the window is destroyed, so test it before use.
// It holds the window created last by the factory below.
QPointer<Tfcol_Cenefa> fcol_Cenefa;

// Hands the module registry a factory instead of a window: nothing is built until the registry
// calls the lambda with a parent.
void registraEtiquetas() {
    registraModulo(modulo::Etiquetas, QStringLiteral("Tfcol_Cenefa"), [](QWidget* parent) -> TMForm* {
        auto* w = new Tfcol_Cenefa(parent);
        fcol_Cenefa = w;
        return w;
    });
}

namespace {

// "Etiquetas": a spin box from 1 to 9999.
class DelegadoEtiquetas : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The range bounds what can be typed in this editor only; quantities that reach the table from
    // other paths do not pass through here.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* s = new QSpinBox(parent);
        s->setRange(1, 9999);
        return s;
    }
};

// A price cell opens an editor only where the editing rule allows it.
class DelegadoPrecio : public QStyledItemDelegate {
public:
    // `lista` counts from 1, as campoPrecio and precioEditable expect, while the grid column is
    // NumColumnas + lista - 1.
    DelegadoPrecio(Tfcol_Cenefa* w, int lista) : QStyledItemDelegate(w), m_w(w), m_lista(lista) {}
    // Returning no editor is how Qt is told that the cell stays closed. The rule is asked for the
    // table row and not the view row, since the grid shows the table in another order; a negative
    // row means the index has no row behind it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const int fila = m_w->modelo->tableRow(i);
        if (fila < 0 || !m_w->core().precioEditable(fila, m_lista)) return nullptr;
        return QStyledItemDelegate::createEditor(parent, o, i);
    }
    // Fills the editor from the table itself and not from the cell's text: the cell shows the
    // amount after Redondea, the editor gets the stored one. An editor that is not a line edit
    // falls back to the standard filling.
    void setEditorData(QWidget* editor, const QModelIndex& i) const override {
        if (auto* e = qobject_cast<QLineEdit*>(editor)) {
            const int fila = m_w->modelo->tableRow(i);
            e->setText(m_w->core().mArt.money(fila, m_w->core().campoPrecio(m_lista)).toString(2));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, i);
    }

private:
    Tfcol_Cenefa* m_w;
    int m_lista;
};

// Text of a price cell: a null amount stays blank, so it can be told apart from a price of zero,
// and other amounts are rounded before being formatted.
QString textoMoneda(const mt::RowRef& r, int f) {
    if (r.isNull(f)) return QString();
    return Redondea(r.money(f)).format(2);
}

} // namespace

// Only builds; settings, price lists and rows are read later by Inicia, on the first show. The
// core has to exist before construye, which takes the address of its table and asks it for the
// mode.
Tfcol_Cenefa::Tfcol_Cenefa(QWidget* parent) : TMForm(parent) {
    setWindowTitle(QStringLiteral("Imprimir etiquetas"));
    CheckConfig();
    Modulos* p = programa();
    m_core = std::make_unique<Etiquetas>(p->conexionesSesion(), p->registroSesion(), fConfigProgData());
    m_core->Aviso = [](const QString& t) { MsgBox(t, TituloAviso, mb::IconInformation); };
    // The search results live in the window and are refilled by each search. The two indexes let
    // the list be ordered by key or by name.
    mArts = std::make_unique<mt::Table>(Etiquetas::CamposBusqueda());
    mArts->addIndexByNames(QStringLiteral("Clave"), QStringLiteral("Clave"));
    mArts->addIndexByNames(QStringLiteral("Nombre"), QStringLiteral("Nombre"));
    // The import handlers ask for their file through this member, so it can be replaced without
    // touching them. An empty string means that the user cancelled.
    pideArchivo = [this](const QString& titulo, const QString& filtro) {
        return QFileDialog::getOpenFileName(this, titulo, QString(), filtro);
    };
    construye();
}

Tfcol_Cenefa::~Tfcol_Cenefa() = default;

// Creates the bar, the grid and their connections once. The state of buttons, ticks and formats is
// provisional here and is settled by Inicia.
void Tfcol_Cenefa::construye() {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    barra = new QToolBar(QStringLiteral("Etiquetas"), this);
    barra->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    aNuevo = barra->addAction(QStringLiteral("Nuevo"), this, &Tfcol_Cenefa::NuevoClick);
    aNuevo->setToolTip(QStringLiteral("Limpiar la lista"));
    auto* lClave = new QLabel(QStringLiteral("&Clave:"), barra);
    barra->addWidget(lClave);
    eClave = new QLineEdit(barra);
    eClave->setToolTip(QStringLiteral("Buscar por clave"));
    eClave->setMinimumWidth(120);
    eClave->setMaximumWidth(180);
    // Turns the key to capitals while it is typed. textEdited fires for the user's edits and not
    // for setText, so this does not call itself; the cursor is put back because setText moves it
    // to the end, which would disturb typing in the middle of a key.
    connect(eClave, &QLineEdit::textEdited, eClave, [this](const QString& t) {
        const int pos = eClave->cursorPosition();
        eClave->setText(t.toUpper());
        eClave->setCursorPosition(pos);
    });
    connect(eClave, &QLineEdit::returnPressed, this, &Tfcol_Cenefa::ClaveEnter);
    eClave->installEventFilter(this);
    lClave->setBuddy(eClave);
    barra->addWidget(eClave);
    aBuscar = barra->addAction(QStringLiteral("Buscar"), this, &Tfcol_Cenefa::BuscarClick);
    aBuscar->setToolTip(QString::fromUtf8("Buscar artículos por clave o nombre"));
    aArticulos = barra->addAction(QString::fromUtf8("Artículos"), this, &Tfcol_Cenefa::ArticulosClick);
    barra->addWidget(new QLabel(QStringLiteral(" Precio "), barra));
    cbPrecio = new QToolButton(barra);
    cbPrecio->setPopupMode(QToolButton::InstantPopup);
    menuPrecio = new QMenu(cbPrecio);
    cbPrecio->setMenu(menuPrecio);
    // the user's click, after the tick changed: the lists follow the ticks as shown (the menu hides
    // before the tick changes, and the program's own ticks rebuild nothing)
    connect(menuPrecio, &QMenu::triggered, this, &Tfcol_Cenefa::PreciosCerrados);
    barra->addWidget(cbPrecio);
    cbFormato = new QComboBox(barra);
    cbFormato->setToolTip(QStringLiteral("Formato de BarTender"));
    connect(cbFormato, &QComboBox::currentTextChanged, cbFormato, [this](const QString& t) {
        cbFormato->setFixedWidth(QFontMetrics(cbFormato->font()).horizontalAdvance(t) + 30);
    });
    // A widget placed in a toolbar is shown or hidden through the action that addWidget returns,
    // so that action is kept instead of hiding the combo box itself. The mode box is handled the
    // same way.
    aFormato = barra->addWidget(cbFormato);
    aFormato->setVisible(false);
    aColectora = barra->addAction(QStringLiteral("Colectora"), this, &Tfcol_Cenefa::ColectoraClick);
    aColectora->setToolTip(QStringLiteral("Cargar de la colectora"));
    aImprimir = barra->addAction(QStringLiteral("Imprimir"), this, &Tfcol_Cenefa::ImprimirClick);
    aImprimir->setToolTip(QStringLiteral("Imprimir las etiquetas"));
    aImprimir->setEnabled(false);
    bExcel = new QToolButton(barra);
    bExcel->setText(QStringLiteral("Excel"));
    bExcel->setPopupMode(QToolButton::InstantPopup);
    auto* mExcel = new QMenu(bExcel);
    aImportar = mExcel->addAction(QStringLiteral("Importar"), this, &Tfcol_Cenefa::ImportarClick);
    aExportar = mExcel->addAction(QStringLiteral("Exportar"), this, &Tfcol_Cenefa::ExportarClick);
    bExcel->setMenu(mExcel);
    barra->addWidget(bExcel);
    bDocumentos = new QToolButton(barra);
    bDocumentos->setText(QStringLiteral("Documentos"));
    bDocumentos->setPopupMode(QToolButton::InstantPopup);
    auto* mDocs = new QMenu(bDocumentos);
    aTexto = mDocs->addAction(QStringLiteral("Texto"), this, &Tfcol_Cenefa::TextoClick);
    aXml = mDocs->addAction(QStringLiteral("XML"), this, &Tfcol_Cenefa::XmlClick);
    aInventario = mDocs->addAction(QStringLiteral("Inventario"), this, &Tfcol_Cenefa::InventarioClick);
    bDocumentos->setMenu(mDocs);
    barra->addWidget(bDocumentos);
    chkNoRegistrados = new QCheckBox(QStringLiteral("Artículos no registrados."), barra);
    // toggled also fires when the program sets the tick, which is why Inicia raises
    // m_cambiandoModo around its own change.
    connect(chkNoRegistrados, &QCheckBox::toggled, this, &Tfcol_Cenefa::ModoCambia);
    aModo = barra->addWidget(chkNoRegistrados);
    aActualizar = barra->addAction(QStringLiteral("Actualizar"), this, &Tfcol_Cenefa::ActualizarClick);

    Grid = new QTableView(this);
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    Grid->installEventFilter(this);
    // "Excel", "Documentos" and the mode box stay reachable on a narrow window
    lay->addWidget(marcoDeBarra(barra, Grid, this), 1);
    modelo = new mt::TableModel(&m_core->mArt, this);
    Grid->setModel(modelo);
    Grid->setItemDelegateForColumn(cEtiquetas, new DelegadoEtiquetas(Grid));
    // Takes over edits of the price columns; other columns and roles return false. The first price
    // column, NumColumnas, gives list 1. The editing rule is asked again here, so a change that
    // did not come through the delegate's editor is held to it too. Typed commas are dropped, so
    // "1,234.50" is parsed as "1234.50"; text that does not parse writes nothing.
    modelo->setEditHook([this](int fila, int columna, const QVariant& v, int role) {
        if (role != Qt::EditRole || columna < NumColumnas) return false;
        const int lista = columna - NumColumnas + 1;
        if (!m_core->precioEditable(fila, lista)) return true;
        if (auto c = Currency::fromString(v.toString().remove(QLatin1Char(',')).trimmed()))
            m_core->mArt.set(fila, m_core->campoPrecio(lista), *c);
        return true;
    });
    menuGrid = new QMenu(Grid);
    menuGrid->addAction(QStringLiteral("Seleccionar todo"), this, [this] { MarcaTodo(0); });
    menuGrid->addAction(QString::fromUtf8("Quitar selección"), this, [this] { MarcaTodo(1); });
    menuGrid->addAction(QString::fromUtf8("Invertir selección"), this, [this] { MarcaTodo(2); });
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menuGrid->popup(Grid->viewport()->mapToGlobal(p)); });
    connect(modelo, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& a, const QModelIndex&) {
        // a discount shows its column, which then stays
        const int fila = modelo->tableRow(a);
        if (fila >= 0 && m_core->mArt.real(fila, fDscto) > 0) Grid->setColumnHidden(cDescuento, false);
    });
    // Rows arriving with a discount need their own check, because an insertion does not come as a
    // dataChanged. One row with a discount above zero is enough to show the column.
    connect(modelo, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int a, int b) {
        for (int r = a; r <= b; ++r) {
            const int fila = modelo->tableRow(r);
            if (fila >= 0 && m_core->mArt.real(fila, fDscto) > 0) Grid->setColumnHidden(cDescuento, false);
        }
    });
    columnasPrecio();
}

// Rebuilds the whole column set from the current mode and price lists. The seven fixed columns
// must keep this order, and their number must agree with NumColumnas, because the rest of the
// window addresses columns by position. Price list i lands at NumColumnas + i - 1. It also resets
// column widths and hides the discount, so code that sets visibility must run after it.
void Tfcol_Cenefa::columnasPrecio() {
    std::vector<mt::Column> cols;
    mt::Column imprimir{QStringLiteral("imprimir"), QStringLiteral("Imprimir"), 49};
    imprimir.checkable = true;
    cols.push_back(imprimir);
    // In the unregistered mode the key and the name are typed by hand; in the registered mode both
    // columns are read-only.
    const bool libre = !m_core->registrado();
    mt::Column clave{QStringLiteral("clave"), QStringLiteral("Clave"), 112};
    clave.editable = libre;
    cols.push_back(clave);
    mt::Column art{QStringLiteral("articulo"), QString::fromUtf8("Artículo"), 413};
    art.editable = libre;
    cols.push_back(art);
    mt::Column cant{QStringLiteral("cantidad"), QStringLiteral("Etiquetas"), 70};
    cant.editable = true;
    cols.push_back(cant);
    mt::Column dscto{QStringLiteral("dscto"), QStringLiteral("Descuento"), 70};
    dscto.display = [](const mt::RowRef& r) { return r.isNull(fDscto) ? QString() : QString::number(r.real(fDscto), 'f', 2); };
    cols.push_back(dscto);
    cols.push_back({QStringLiteral("Puntos"), QStringLiteral("Puntos"), 60});
    mt::Column extra{QStringLiteral("Localizacion"), QStringLiteral("Campo extra"), 83};
    extra.editable = true;
    cols.push_back(extra);
    for (int i = 1; i <= m_core->tIDPrecio.size(); ++i) {
        // The field number is captured by value in the display function below, which runs long
        // after this loop has ended.
        const int f = m_core->campoPrecio(i);
        mt::Column p{QStringLiteral("Precio%1").arg(i), QStringLiteral("P%1: %2").arg(i).arg(m_core->tNomPrecio[i - 1]), 100,
                     Qt::AlignRight | Qt::AlignVCenter};
        p.display = [f](const mt::RowRef& r) { return textoMoneda(r, f); };
        p.editable = true;
        cols.push_back(p);
    }
    modelo->setColumns(cols);
    // the grid shows the list by name
    m_core->mArt.setOrderByNames(QStringLiteral("articulo"));
    for (int c = 0; c < int(cols.size()); ++c) {
        // the caption stays whole where the system's font is wider than the widths were made for
        Grid->setColumnWidth(c, std::max(cols[size_t(c)].width, Grid->horizontalHeader()->sectionSizeHint(c)));
        if (c >= NumColumnas) Grid->setItemDelegateForColumn(c, new DelegadoPrecio(this, c - NumColumnas + 1));
    }
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Starts hidden after each rebuild; the handlers connected in construye show it again when a
    // row with a discount is changed or inserted.
    Grid->setColumnHidden(cDescuento, true);
}

// A window is shown again each time it is restored or reopened, but loading must happen once. The
// flag goes up before Inicia, so a show event arriving during the load does not start it again.
void Tfcol_Cenefa::showEvent(QShowEvent* e) {
    TMForm::showEvent(e);
    if (!m_iniciada) {
        m_iniciada = true;
        Inicia();
    }
}

// The order matters: the configuration comes before the settings read from it, the lists before
// their preselection, the preselection before the ticks, and CreaCampos before the columns that
// use its price fields. Rows are loaded last, when fields and layout are ready. An exception at
// one step is reported and skips the remaining ones.
void Tfcol_Cenefa::Inicia() {
    try {
        // 1-2
        m_core->Limpia();
        eClave->setFocus();
        m_core->CargaConfig();
        m_core->RevisaErp();
        aFormato->setVisible(m_core->Bar);
        cbPrecio->setEnabled(m_core->SeleccionarPrecio);
        // 3
        const auto listas = m_core->ListasPrecios();
        menuPrecio->clear();
        int ancho = 0;
        for (const auto& [id, nombre] : listas) {
            QAction* a = menuPrecio->addAction(nombre);
            a->setCheckable(true);
            // The list's id travels with the action as a number; PreciosCerrados turns it back
            // into text to compare it with tIDPrecio.
            a->setData(id);
            ancho = std::max(ancho, QFontMetrics(cbPrecio->font()).horizontalAdvance(nombre));
        }
        cbPrecio->setFixedWidth(ancho + 200);
        // 5
        m_core->PreseleccionaListas(listas);
        for (QAction* a : menuPrecio->actions())
            a->setChecked(m_core->tIDPrecio.contains(QString::number(a->data().toInt())));
        textoPrecios();
        // 6: gates
        const bool agregar = Acceso & acceso::etiquetas::AgregarArticulos;
        // These are bits of the access mask: without the one for adding articles, typing a key,
        // searching and the article dialog are all switched off together.
        eClave->setEnabled(agregar);
        aBuscar->setEnabled(agregar);
        aArticulos->setEnabled(agregar);
        aColectora->setEnabled(puedeColectora());
        aImprimir->setEnabled(puedeImprimir());
        // 7
        llenaFormatos();
        // 9-11
        m_core->CreaCampos();
        columnasPrecio();
        // 4, 10: the mode and its layout
        m_cambiandoModo = true;
        // The flag keeps this tick from being taken for the user's, which would show the notice,
        // clear the list and save the mode again.
        chkNoRegistrados->setChecked(!m_core->registrado());
        m_cambiandoModo = false;
        aModo->setVisible(Acceso & acceso::etiquetas::ArticulosNoRegistrados);
        aplicaModo();
        // 13
        m_core->CargaColectora();
        alFinal();
    } catch (const std::exception& e) {
        Error(e);
    }
}

// Offers the label formats found in the configured folder, by file name without its ".btw" ending,
// so "chica.btw" is listed as "chica". With no folder set, or one that does not exist, the box is
// left empty and the print call receives an empty name.
void Tfcol_Cenefa::llenaFormatos() {
    cbFormato->clear();
    const QString carpeta = m_core->CarpetaFmt;
    if (carpeta.isEmpty() || !QDir(carpeta).exists()) return;
    int ancho = 0;
    for (const QString& f : QDir(carpeta).entryList({QStringLiteral("*.btw")}, QDir::Files, QDir::Unsorted)) {
        const QString n = f.left(f.size() - 4);
        if (cbFormato->findText(n, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) continue; // one name, one file
        cbFormato->addItem(n);
        ancho = std::max(ancho, QFontMetrics(cbFormato->font()).horizontalAdvance(n));
    }
    const int i = cbFormato->findText(m_core->Fmt);
    // A configured format whose file is gone gives -1, and the first one is chosen instead; on an
    // empty box index 0 selects nothing.
    cbFormato->setCurrentIndex(i >= 0 ? i : 0);
    // Set after the selection, because choosing an item has already sized the box to that single
    // name through the currentTextChanged handler.
    cbFormato->setFixedWidth(ancho + 30);
}

void Tfcol_Cenefa::textoPrecios() {
    cbPrecio->setText(m_core->tNomPrecio.isEmpty() ? QStringLiteral("< Seleccione una lista >")
                                                   : m_core->tNomPrecio.join(QStringLiteral(", ")));
}

// Decides which columns are seen. The reduced layout needs both the unregistered mode and the
// permission for it: the extra field appears, while points, discount and prices go. Otherwise
// prices show and points follow the ConPuntos setting. The discount is not touched in that branch,
// since columnasPrecio has just hidden it and only rows with a discount bring it back.
void Tfcol_Cenefa::aplicaModo() {
    const bool libre = !m_core->registrado();
    const bool conCaja = Acceso & acceso::etiquetas::ArticulosNoRegistrados;
    columnasPrecio();
    if (conCaja && libre) {
        Grid->setColumnHidden(cPuntos, true);
        Grid->setColumnHidden(cDescuento, true);
        Grid->setColumnHidden(cCampoExtra, false);
        for (int c = NumColumnas; c < modelo->columnCount(); ++c)
            Grid->setColumnHidden(c, true);
    } else {
        Grid->setColumnHidden(cCampoExtra, true);
        Grid->setColumnHidden(cPuntos, !m_core->ConPuntos);
        for (int c = NumColumnas; c < modelo->columnCount(); ++c)
            Grid->setColumnHidden(c, false);
    }
}

// True means refused, with the user already told, so callers just return. It guards the actions
// that look articles up in the database.
bool Tfcol_Cenefa::refusaNoRegistrados() {
    if (m_core->registrado()) return false;
    MsgBox(MsgNoRegistrados, TituloAviso, mb::IconInformation);
    return true;
}

// Despite its name, selects the key cell of the first row shown. On an empty list the selection is
// left alone.
void Tfcol_Cenefa::alFinal() {
    if (modelo->rowCount() > 0) Grid->setCurrentIndex(modelo->index(0, cClave));
}

void Tfcol_Cenefa::avisaFallo(const QString& inicio, const QString& texto) {
    MsgBox(inicio + texto, QStringLiteral("Error"), mb::IconError);
}

// In the registered mode the list is cleared only after a yes. In the unregistered mode it is
// cleared at once and a first row, already ticked, is opened for typing. The row is added before
// the grid takes focus: eventFilter adds one when focus reaches an empty grid, and here it finds
// the table filled.
void Tfcol_Cenefa::NuevoClick() {
    if (m_core->registrado()) {
        if (MsgBox(QString::fromUtf8("¿Desea limpiar la lista de artículos?"), QStringLiteral("Limpiar"),
                   mb::YesNo | mb::IconQuestion) == mb::IdYes)
            m_core->Limpia();
        return;
    }
    m_core->Limpia();
    const int fila = m_core->mArt.append({true});
    Grid->setCurrentIndex(modelo->indexOfRow(fila, cClave));
    Grid->setFocus();
}

void Tfcol_Cenefa::ClaveEnter() {
    const QString clave = eClave->text();
    try {
        if (refusaNoRegistrados()) return;
        // An id of 0 means that no article has this key. A found one is added with a quantity of
        // 1.
        const int id = m_core->Articulo(clave);
        if (id != 0) m_core->AgregaArt(clave, id, 1);
        else MsgBox(QString::fromUtf8("No se encontró el artículo con la clave: ") + clave, TituloAviso, mb::IconInformation);
    } catch (const std::exception& e) {
        Error(e);
    }
    // the next scan replaces the key
    eClave->setFocus();
    eClave->selectAll();
}

// Fills the search table, lets the user tick rows in the list dialog and adds each ticked article
// with one label. The button's state is checked here as well because F4 in the key box calls this
// directly, even while the button is disabled.
void Tfcol_Cenefa::BuscarClick() {
    if (!aBuscar->isEnabled() || refusaNoRegistrados()) return;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_core->LlenaBusqueda(*mArts);
        QApplication::restoreOverrideCursor();
        // The column list is emptied first so that columns from an earlier dialog do not remain.
        // Each entry carries the field, the caption and the width.
        SLista.clear();
        SLista << QStringLiteral("Activo,,Activo,50") << QStringLiteral("Clave,,Clave,100")
               << QStringLiteral("Nombre,,Nombre,450");
        if (ShowCLista(*mArts, QString::fromUtf8("Lista de artículos")) != QDialog::Accepted) return;
        const int fActivo = mArts->fieldIndex(u"Activo");
        const int fId = mArts->fieldIndex(u"id");
        const int fClave = mArts->fieldIndex(u"Clave");
        mt::UpdateGuard g(m_core->mArt);
        for (int r = 0; r < mArts->rowCount(); ++r)
            if (mArts->boolean(r, fActivo)) m_core->AgregaArt(mArts->text(r, fClave), mArts->integer(r, fId), 1);
    } catch (const std::exception& e) {
        // The wait cursor is still set only if filling the table failed; a failure after the
        // dialog finds it already restored, and one restore too many could undo a cursor set
        // elsewhere.
        if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        Error(e);
    }
}

void Tfcol_Cenefa::ArticulosClick() {
    if (refusaNoRegistrados()) return;
    // the dialog reads its lists as it is built
    std::unique_ptr<TfAddArticulos> d;
    try {
        d = std::make_unique<TfAddArticulos>(*m_core, this);
    } catch (const std::exception& e) {
        MuestraFallo(e);
        return;
    }
    if (d->exec() != QDialog::Accepted) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int n = 0;
    try {
        // Returns how many articles were added, which picks the closing message: none, one, or the
        // number.
        n = m_core->GeneraArts(d->filtro());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        MsgBox(QString::fromUtf8(e.what()), QStringLiteral("Error 2"), mb::IconError);
        return;
    }
    QApplication::restoreOverrideCursor();
    alFinal();
    MsgBox(n == 0   ? QString::fromUtf8("No se encontraron artículos con el criterio seleccionado")
           : n == 1 ? QString::fromUtf8("Se agregó un artículo")
                    : QString::fromUtf8("Se agregaron %1 artículos").arg(n),
           TituloAviso, mb::IconInformation);
}

void Tfcol_Cenefa::ColectoraClick() {
    if (!aColectora->isEnabled() || refusaNoRegistrados()) return;
    if (MsgBox(QString::fromUtf8("¿Desea cargar los artículos de la colectora?"), QStringLiteral("Colectora"),
               mb::YesNo | mb::IconQuestion) != mb::IdYes)
        return;
    // busy, taking no input, while the events (and the remote service) go on
    setEnabled(false);
    // Both handlers fall through to the line that enables the window again, so a failed read does
    // not leave it locked. The module's own error comes first because its message is read with
    // texto() and not with what().
    try {
        m_core->LeeColectora();
    } catch (const ErrorEtiquetas& e) {
        avisaFallo(QStringLiteral("No fue posible leer los artículos en la colectora\r"), e.texto());
    } catch (const std::exception& e) {
        avisaFallo(QStringLiteral("No fue posible leer los artículos en la colectora\r"), QString::fromUtf8(e.what()));
    }
    setEnabled(true);
    alFinal();
}

// A cancelled dialog and a path that does not exist both end quietly. Failure to open an existing
// file is raised as the module's error, so it is shown in the same way as a failure while reading
// its lines.
void Tfcol_Cenefa::TextoClick() {
    const QString archivo = pideArchivo(QStringLiteral("Archivo TXT"), QStringLiteral("Archivos de Texto (*.txt *.docx *.doc)"));
    if (archivo.isEmpty() || !QFile::exists(archivo)) return;
    try {
        QFile f(archivo);
        if (!f.open(QIODevice::ReadOnly)) throw ErrorEtiquetas(f.errorString());
        m_core->CargaTexto(LineasTexto(f.readAll()));
    } catch (const ErrorEtiquetas& e) {
        avisaFallo(QStringLiteral("No fue posible leer los artículos del archivo\r"), e.texto());
    } catch (const std::exception& e) {
        avisaFallo(QStringLiteral("No fue posible leer los artículos del archivo\r"), QString::fromUtf8(e.what()));
    }
    alFinal();
}

void Tfcol_Cenefa::XmlClick() {
    const QString archivo = pideArchivo(QStringLiteral("Archivo TXT"), QStringLiteral("Archivos XML (*.xml *.html *.php)"));
    if (archivo.isEmpty()) return;
    try {
        QFile f(archivo);
        QByteArray datos;
        if (f.open(QIODevice::ReadOnly)) datos = f.readAll();
        // False from the core means that the data was not accepted as a document and gets its own
        // message; exceptions go through the general one.
        if (!m_core->CargaXml(datos)) MsgBox(MsgXmlInvalido, QStringLiteral("Error"), mb::IconInformation);
    } catch (const std::exception& e) {
        Error(e);
    }
    alFinal();
}

void Tfcol_Cenefa::InventarioClick() {
    auto* d = new Tfcmp_buscacompraEti(*m_core, this);
    // The dialog must outlive its closing: lineas() returns a reference to a table that the dialog
    // owns, and it is read after exec. The dialog is deleted by hand once the lines have been
    // loaded.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    const bool ok = d->exec() == QDialog::Accepted;
    if (ok) {
        try {
            m_core->CargaDocumento(d->lineas());
        } catch (const std::exception& e) {
            Error(e);
        }
        alFinal();
    }
    delete d;
}

// Asks for the file, then for the columns to read, and only then opens the book; cancelling either
// dialog leaves the list as it was. Every way out after the wait cursor is set restores it before
// a message is shown.
void Tfcol_Cenefa::ImportarClick() {
    const QString archivo =
        pideArchivo(QStringLiteral("Importar de Excel"), QStringLiteral("Archivos de Excel (*.xlsx *.xls)"));
    if (archivo.isEmpty()) return;
    TfImpExcel d(m_core->registro(), this);
    if (d.exec() != QDialog::Accepted) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const sheet::Hoja h = sheet::LeeHoja(archivo);
        const ResultadoExcel r = m_core->ImportaExcel(h, d.columnas());
        QApplication::restoreOverrideCursor();
        // The import may hand back text for the clipboard. When there is none, what the user had
        // copied is kept.
        if (!r.portapapeles.isEmpty()) QGuiApplication::clipboard()->setText(r.portapapeles);
        alFinal();
        MsgBox(r.resumen, QStringLiteral("Importar de Excel"), mb::IconInformation);
    } catch (const sheet::Error& e) {
        QApplication::restoreOverrideCursor();
        avisaFallo(QStringLiteral("No fue posible abrir el archivo: "), e.texto());
    } catch (const ErrorEtiquetas& e) {
        QApplication::restoreOverrideCursor();
        avisaFallo(QStringLiteral("No fue posible abrir el archivo: "), e.texto());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        avisaFallo(QStringLiteral("No fue posible abrir el archivo: "), QString::fromUtf8(e.what()));
    }
    alFinal();
}

void Tfcol_Cenefa::ActualizarClick() {
    try {
        m_core->CargaColectora();
    } catch (const std::exception& e) {
        Error(e);
    }
    alFinal();
}

// Applies a new choice of price lists. The ids are gathered in menu order, not in the order they
// were ticked: ticking the third list and then the first gives the first as Precio1 and the third
// as Precio2. If the fields cannot be created, names, ids and ticks return to the previous choice;
// after that point the new lists stay, even if the reload fails.
void Tfcol_Cenefa::PreciosCerrados() {
    if (!cbPrecio->isEnabled()) return;
    QStringList ids, nombres;
    for (QAction* a : menuPrecio->actions())
        if (a->isChecked()) {
            ids << QString::number(a->data().toInt());
            nombres << a->text();
        }
    // nothing changed: the list stays
    if (ids == m_core->tIDPrecio) return;
    const QStringList antesIds = m_core->tIDPrecio, antesNombres = m_core->tNomPrecio;
    m_core->tIDPrecio = ids;
    m_core->tNomPrecio = nombres;
    try {
        // Has to succeed before the columns are rebuilt, since they ask the core for the field of
        // each list.
        m_core->CreaCampos();
    } catch (const std::exception& e) {
        // the lists in use stay, and so do their ticks and the button's text
        m_core->tIDPrecio = antesIds;
        m_core->tNomPrecio = antesNombres;
        for (QAction* a : menuPrecio->actions())
            a->setChecked(antesIds.contains(QString::number(a->data().toInt())));
        Error(e);
        return;
    }
    textoPrecios();
    try {
        columnasPrecio();
        aplicaModo();
        m_core->CargaColectora();
    } catch (const std::exception& e) {
        Error(e);
    }
    alFinal();
}

// The notice offers no choice: the list is cleared in either case. The layout then follows the
// mode that the core reports and not the tick, which matters when saving the mode fails.
void Tfcol_Cenefa::ModoCambia(bool noRegistrados) {
    if (m_cambiandoModo) return;
    MsgBox(noRegistrados ? QString::fromUtf8("Se iniciara nuevo documento con la configuración de artículos no registrados en Microsip.")
                         : QString::fromUtf8("Se iniciara nuevo documento con la configuración de artículos registrados en Microsip."),
           TituloAviso, mb::IconInformation);
    m_core->Limpia();
    try {
        m_core->GuardaModo(noRegistrados);
    } catch (const std::exception& e) {
        Error(e);
    }
    aplicaModo();
}

// `como` is 0 to tick, 1 to untick and other values to invert: with rows on, off, on, a 2 leaves
// off, on, off. It walks the table's own rows, since the order shown makes no difference here, and
// puts the current cell back afterwards.
void Tfcol_Cenefa::MarcaTodo(int como) {
    const QModelIndex actual = Grid->currentIndex();
    mt::UpdateGuard g(m_core->mArt);
    for (int r = 0; r < m_core->mArt.rowCount(); ++r) {
        const bool v = como == 0 ? true : como == 1 ? false : !m_core->mArt.boolean(r, fImprimir);
        m_core->mArt.set(r, fImprimir, v);
    }
    Grid->setCurrentIndex(actual);
}

// Handles F4 when the key press reaches the window; in the key box eventFilter takes it first.
// Here F4 must come without modifiers, and it is accepted even when searching is disabled.
void Tfcol_Cenefa::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F4 && e->modifiers() == Qt::NoModifier) {
        if (aBuscar->isEnabled()) BuscarClick();
        e->accept();
        return;
    }
    TMForm::keyPressEvent(e);
}

// Watches the key box and the grid. Returning true consumes the key, so the widget does not also
// act on it; the focus case falls through, because the grid must still receive its focus event.
bool Tfcol_Cenefa::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (o == eClave && k->key() == Qt::Key_F4) {
            BuscarClick();
            return true;
        }
        if (o == Grid && k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            // Ctrl+Delete removes the current row without asking. The view row is translated
            // first, because the grid's order is not the table's.
            const int fila = modelo->tableRow(Grid->currentIndex());
            if (fila >= 0) m_core->mArt.remove(fila);
            return true;
        }
        if (o == Grid && !m_core->registrado() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            const QModelIndex i = Grid->currentIndex();
            // Enter moves one cell to the right, as when filling in a form. At the last column the
            // minimum keeps it in place: with 8 columns, column 7 stays 7.
            Grid->setCurrentIndex(modelo->index(i.row(), std::min(i.column() + 1, modelo->columnCount() - 1)));
            return true;
        }
    } else if (e->type() == QEvent::FocusIn && o == Grid && !m_core->registrado() && m_core->mArt.rowCount() == 0) {
        // An empty list in the unregistered mode gets its first row as soon as the grid takes
        // focus, so that there is a cell to type in.
        const int fila = m_core->mArt.append({true});
        Grid->setCurrentIndex(modelo->indexOfRow(fila, cClave));
    }
    return TMForm::eventFilter(o, e);
}

// Writes the open editor's value as if the user had left the cell. The commit must come before the
// close, since closing first would drop the text. With no valid current cell or no open editor it
// does nothing.
void Tfcol_Cenefa::confirmaCelda() {
    const QModelIndex i = Grid->currentIndex();
    QWidget* editor = i.isValid() ? Grid->indexWidget(i) : nullptr; // the open editor, if any
    QAbstractItemDelegate* d = i.isValid() ? Grid->itemDelegateForIndex(i) : nullptr;
    if (!editor || !d) return;
    Q_EMIT d->commitData(editor);
    Q_EMIT d->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Takes one of two routes by the Bar setting: ImprimeBar with the format chosen in the box, or,
// after a confirmation, the print form dialog. The pending cell is committed before either, so the
// label uses what is on screen.
void Tfcol_Cenefa::ImprimirClick() {
    if (!puedeImprimir()) return;
    // the bar's buttons take no focus: a cell being typed in is posted first
    confirmaCelda();
    if (m_core->Bar) {
        try {
            const SalidaBar r = ImprimeBar(*m_core, cbFormato->currentText());
            // A file error is shown as an error; any other outcome is shown as a notice, and only
            // if it brings text.
            if (r.estado == SalidaBar::ErrorArchivo) MsgBox(r.texto, QStringLiteral("Error"), mb::IconError);
            else if (!r.texto.isEmpty()) MsgBox(r.texto, TituloAviso, mb::IconInformation);
        } catch (const std::exception& e) {
            Error(e);
        }
        return;
    }
    if (MsgBox(QString::fromUtf8("¿Desea iniciar la impresión de las etiquetas?"), QStringLiteral("Imprimir"),
               mb::YesNo | mb::IconQuestion) != mb::IdYes)
        return;
    imprimeFormas();
}

// Exports what the user sees: hidden columns are left out and the rows keep the grid's order.
// Opening the finished book is part of the operation, so a failure there is reported like a failed
// export although the file has been written.
void Tfcol_Cenefa::ExportarClick() {
    if (MsgBox(QString::fromUtf8("¿Desea exportar la lista de artículos a Excel?"), QStringLiteral("Exportar"),
               mb::YesNo | mb::IconQuestion) != mb::IdYes)
        return;
    try {
        // the grid's visible columns, its rows in the order shown
        QList<ColumnaLibro> columnas;
        const mt::Table& t = m_core->mArt;
        for (int c = 0; c < modelo->columnCount(); ++c) {
            if (Grid->isColumnHidden(c)) continue;
            const mt::Column& col = modelo->column(c);
            ColumnaLibro k;
            // The model knows its columns by field name, while the export reads the table by field
            // number. A column without a caption takes the field's name as its title.
            k.campo = t.fieldIndex(col.field);
            k.titulo = col.caption.isEmpty() ? col.field : col.caption;
            const mt::Type tipo = t.field(k.campo).type;
            k.tipo = tipo == mt::Type::Money  ? ColumnaLibro::Moneda
                     : tipo == mt::Type::Bool ? ColumnaLibro::SiNo
                     : tipo == mt::Type::Text ? ColumnaLibro::Texto
                                              : ColumnaLibro::General;
            columnas << k;
        }
        QList<int> filas;
        // View positions are turned into table rows here; this list is what carries the order
        // shown into the book.
        for (int r = 0; r < modelo->rowCount(); ++r) filas << modelo->tableRow(r);
        const QString archivo = sheet::ArchivoNuevo(QStringLiteral("Cenefa"));
        ExportaLibro(t, columnas, filas, archivo, QDate::currentDate());
        // Kept before opening, so the path remains known even if the book cannot be opened.
        ultimoLibro = archivo;
        // When set, abreLibro takes the place of the system's opening of the file; both report
        // success as a bool.
        const bool abierto = abreLibro ? abreLibro(archivo) : sheet::Abre(archivo);
        if (!abierto) throw sheet::Error(QString::fromUtf8("No fue posible abrir el libro ") + archivo);
    } catch (const sheet::Error& e) {
        MsgBox(QString::fromUtf8("Ocurrió un error al exportar: ") + e.texto(), TituloAviso, mb::IconInformation);
    } catch (const std::exception& e) {
        MsgBox(QString::fromUtf8("Ocurrió un error al exportar: ") + QString::fromUtf8(e.what()), TituloAviso,
               mb::IconInformation);
    }
}

// Fills the print table from the list and then hands its address to the dialog, so a failure while
// filling means that no dialog appears. The table belongs to the core, which outlives this modal
// dialog.
void Tfcol_Cenefa::imprimeFormas() {
    try {
        m_core->LlenaTabla();
    } catch (const std::exception& e) {
        Error(e);
        return;
    }
    Modulos* p = programa();
    TfImprimirForma dialogo(p->registroSesion(), p->usuarioSesion(), this);
    dialogo.Datos = &m_core->mArtImp;
    dialogo.Sistema = QStringLiteral("EtiquetasOstrevia");
    dialogo.Ventana = QStringLiteral("col_Cenefa");
    dialogo.Documento = QStringLiteral("Etiquetas");
    dialogo.exec();
}
