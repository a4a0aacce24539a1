// The widget tree of the purchase list.

#include "cmp_maestro.h"

#include "base/busqueda.h"
#include "comun/lista.h"
#include "comun/panel_cargando.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// "05/01/2026 14:30"
QString fechaLista(const QDateTime& d) {
    // An invalid date gives an empty cell. A valid one loses its seconds, so 14:30:59 reads
    // "14:30".
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

} // namespace

// Builds the table and its model first, then the bar, the grid and the search panel, and makes the
// connections last. That order matters: what is set while building, such as the sort indicator,
// cannot reach the handlers and start a load or a sort on a half-built window.
void Tfcmp_maestro::construye() {
    setWindowTitle(QStringLiteral("Compras"));
    setObjectName(QStringLiteral("fcmp_maestro"));
    setAutoFillBackground(true); // module windows share the main window's panel

    using mt::Field;
    using mt::Type;
    // The fields follow the order of the enum Campo, whose values serve as field numbers: fFecha
    // is 2 and "fecha" is the third field. A field added or moved here needs the same change in
    // the enum.
    mCompras = new mt::Table({Field{QStringLiteral("docto_cm_id"), Type::Integer},
                              Field{QStringLiteral("folio"), Type::Text, 9},
                              Field{QStringLiteral("fecha"), Type::DateTime},
                              Field{QStringLiteral("proveedor"), Type::Text, 100},
                              Field{QStringLiteral("almacen"), Type::Text, 50},
                              Field{QStringLiteral("Estatus"), Type::Text, 30},
                              Field{QStringLiteral("Tipo"), Type::Text, 20},
                              Field{QStringLiteral("CFD"), Type::Bool}},
                             this);
    mCompras->addIndexByNames(QStringLiteral("fecha"), QStringLiteral("fecha"));
    // The filter reads FieldIndex and ListaP each time it runs, so a new search needs the rows
    // filtered again but no new filter. The row's text is handed over in upper case.
    mCompras->setFilter([this](const mt::RowRef& r) { return PasanPalabras(r.upper(FieldIndex), ListaP); });
    mCompras->setFiltered(true);
    Modelo = new mt::TableModel(mCompras, this);
    // docto_cm_id has no column, so the id stays in the table without being shown. Column and
    // field numbers therefore differ: folio is field 1 but column 0. Look columns up by name with
    // columnOf, as the delegate's setup does below.
    Modelo->setColumns({
        {QStringLiteral("folio"), QStringLiteral("Folio"), 90},
        {QStringLiteral("fecha"),
         QStringLiteral("Fecha"),
         120,
         {},
         [](const mt::RowRef& r) { return fechaLista(r.dateTime(fFecha)); }},
        {QStringLiteral("proveedor"), QStringLiteral("Proveedor"), 300},
        {QStringLiteral("almacen"), QStringLiteral("Almacén"), 170},
        {QStringLiteral("Estatus"), QStringLiteral("Estatus"), 90},
        {QStringLiteral("Tipo"), QStringLiteral("Tipo"), 120},
        {QStringLiteral("CFD"), QStringLiteral("CFD"), 40},
    });

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto* barra = new QWidget(this);
    auto* hb = new QHBoxLayout(barra);
    hb->setContentsMargins(4, 3, 4, 3);
    auto* icono = new QLabel(barra);
    icono->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(24, 24));
    hb->addWidget(icono);
    // Adds the button to the bar at once, so the order of the calls is the order from left to
    // right.
    auto boton = [&](const QString& texto, QStyle::StandardPixmap ic) {
        auto* b = new QToolButton(barra);
        b->setText(texto);
        b->setIcon(style()->standardIcon(ic));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        hb->addWidget(b);
        return b;
    };
    // a drop-down of exclusive choices
    auto menuDe = [&](QToolButton* b, bool exclusivo) {
        // With InstantPopup a click on the button opens its menu, so these buttons need no click
        // handler of their own.
        b->setPopupMode(QToolButton::InstantPopup);
        auto* m = new QMenu(b);
        b->setMenu(m);
        // The group lets one entry at most be checked. Without a group the entries are plain
        // commands, as in the "Nuevo" menu.
        QActionGroup* g = exclusivo ? new QActionGroup(m) : nullptr;
        return std::pair{m, g};
    };
    auto item = [](std::pair<QMenu*, QActionGroup*> mg, const QString& texto) {
        QAction* a = mg.first->addAction(texto);
        if (mg.second) {
            a->setCheckable(true);
            mg.second->addAction(a);
        }
        return a;
    };

    bNuevo = boton(QStringLiteral("Nuevo"), QStyle::SP_FileIcon);
    auto mn = menuDe(bNuevo, false);
    aNuevoOrden = item(mn, QStringLiteral("Orden de compra"));
    aNuevoCompra = item(mn, QStringLiteral("Compra"));
    aNuevoRecepcion = item(mn, QStringLiteral("Recepción de mercancía"));
    bAbrir = boton(QStringLiteral("Abrir"), QStyle::SP_DialogOpenButton);
    bPeriodo = boton(QStringLiteral("Periodo"), QStyle::SP_FileDialogDetailedView);
    bPeriodo->setToolTip(QStringLiteral("Periodo que se muestra"));
    lbPeriodo = new QLabel(barra);
    lbPeriodo->setToolTip(QStringLiteral("Periodo que se muestra"));
    lbPeriodo->setStyleSheet(QStringLiteral("color: red;"));
    hb->addWidget(lbPeriodo);
    bEstatus = boton(QStringLiteral("Estatus"), QStyle::SP_FileDialogListView);
    auto me = menuDe(bEstatus, true);
    aCanceladas = item(me, QStringLiteral("Canceladas"));
    aDevueltas = item(me, QStringLiteral("Devueltas"));
    aPendientes = item(me, QStringLiteral("Pendientes"));
    aNormales = item(me, QStringLiteral("Normales"));
    aTodas = item(me, QStringLiteral("Todas"));
    // Agrees with the initial cEstatus, 'T'. setChecked does not emit triggered, so marking an
    // entry from code never runs EstatusClick.
    aTodas->setChecked(true);
    bTipo = boton(QStringLiteral("Tipo"), QStyle::SP_FileDialogInfoView);
    auto mt_ = menuDe(bTipo, true);
    aTipoOrden = item(mt_, QStringLiteral("Orden de compra"));
    aTipoCompra = item(mt_, QStringLiteral("Compra"));
    aTipoRecepcion = item(mt_, QStringLiteral("Recepción de mercancía"));
    aTipoTodos = item(mt_, QStringLiteral("Todos"));
    // Agrees with the initial cTipo, 'T', for the same reason as the status above.
    aTipoTodos->setChecked(true);
    lbAlmacen = new QLabel(QStringLiteral("Almacén"), barra);
    hb->addSpacing(8);
    hb->addWidget(lbAlmacen);
    vAlmacen = new QComboBox(barra);
    vAlmacen->setToolTip(QStringLiteral("Filtrar por almacén"));
    vAlmacen->setMaxVisibleItems(20);
    vAlmacen->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    hb->addWidget(vAlmacen);
    bActualizar = boton(QStringLiteral("Actualizar"), QStyle::SP_BrowserReload);
    bActualizar->setProperty("tag", -5); // F5
    hb->addStretch(1);
    raiz->addWidget(barra);

    Grid = new QTableView(this);
    Grid->setModel(Modelo);
    // The delegate gets a pointer to the same ListaP that the filter reads, so both work from one
    // word list. The list must live as long as the grid draws.
    Resalta = new ResaltaDelegate(&ListaP, Grid);
    Resalta->setColumnaCheck(Modelo->columnOf(u"CFD"));
    // Starts on folio, in step with rbFolio, which is checked below.
    Resalta->setColumnaBusqueda(Modelo->columnOf(u"folio"));
    Grid->setItemDelegate(Resalta);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->hide();
    // The row height follows the font: a font 16 pixels high gives rows of 22.
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Grid->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 means that no column shows the sort arrow at the start.
    Grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // The view's own sorting is not turned on here. A click on a header moves the arrow and emits
    // sortIndicatorChanged, which is connected to ordenCambio below.
    Grid->horizontalHeader()->setSectionsClickable(true);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // The widths can be set only after setModel, because the header has no sections before it. The
    // last column, CFD, also stretches over the free space, so its 40 is not its final width in a
    // wide window.
    for (int i = 0; i < Modelo->columnCount(); ++i)
        Grid->setColumnWidth(i, Modelo->column(i).width);
    // The window's eventFilter sees the grid's events, keys included, before the grid does. The
    // search box gets the same treatment below.
    Grid->installEventFilter(this);
    raiz->addWidget(Grid, 1);

    auto* panel = new QWidget(this);
    auto* hp = new QHBoxLayout(panel);
    hp->setContentsMargins(8, 4, 8, 4);
    rbProveedor = new QRadioButton(QStringLiteral("&Proveedor"), panel);
    rbFolio = new QRadioButton(QStringLiteral("&Folio"), panel);
    rbFolio->setChecked(true);
    Busca = new QLineEdit(panel);
    Busca->setObjectName(QStringLiteral("Busca"));
    Busca->setFixedWidth(260);
    Busca->installEventFilter(this);
    hp->addWidget(rbProveedor);
    hp->addWidget(rbFolio);
    hp->addWidget(Busca);
    hp->addStretch(1);
    raiz->addWidget(panel);

    pCargando = CreaPanelCargando(this);

    // triggered passes a checked flag that Nuevo does not want, so the lambda drops it and gives
    // the kind instead.
    connect(aNuevoOrden, &QAction::triggered, this, [this] { Nuevo(QLatin1Char('O')); });
    connect(aNuevoCompra, &QAction::triggered, this, [this] { Nuevo(QLatin1Char('C')); });
    connect(aNuevoRecepcion, &QAction::triggered, this, [this] { Nuevo(QLatin1Char('R')); });
    connect(bAbrir, &QToolButton::clicked, this, [this] { Abrir(); });
    connect(bPeriodo, &QToolButton::clicked, this, [this] { PeriodoClick(); });
    connect(bActualizar, &QToolButton::clicked, this, [this] { LlenarGrid(); });
    // These letters are statuses, not kinds: 'C' is "Canceladas" here but "Compra" in TipoClick
    // and Nuevo.
    connect(aCanceladas, &QAction::triggered, this, [this] { EstatusClick(QLatin1Char('C')); });
    connect(aDevueltas, &QAction::triggered, this, [this] { EstatusClick(QLatin1Char('D')); });
    connect(aPendientes, &QAction::triggered, this, [this] { EstatusClick(QLatin1Char('P')); });
    connect(aNormales, &QAction::triggered, this, [this] { EstatusClick(QLatin1Char('N')); });
    connect(aTodas, &QAction::triggered, this, [this] { EstatusClick(QLatin1Char('T')); });
    // Qt has already checked the clicked entry when TipoClick runs, so a refused kind needs the
    // earlier entry marked again.
    connect(aTipoOrden, &QAction::triggered, this, [this] { TipoClick(QLatin1Char('O')); });
    connect(aTipoCompra, &QAction::triggered, this, [this] { TipoClick(QLatin1Char('C')); });
    connect(aTipoRecepcion, &QAction::triggered, this, [this] { TipoClick(QLatin1Char('R')); });
    connect(aTipoTodos, &QAction::triggered, this, [this] { TipoClick(QLatin1Char('T')); });
    // 0 and 1 number the radio buttons and are not values of Campo, where fProveedor is 3 and
    // fFolio is 1.
    connect(rbProveedor, &QRadioButton::clicked, this, [this] { CampoBusqueda(0); });
    connect(rbFolio, &QRadioButton::clicked, this, [this] { CampoBusqueda(1); });
    // textChanged also fires when code changes the text, not just when the user types.
    connect(Busca, &QLineEdit::textChanged, this, &Tfcmp_maestro::buscaCambio);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { Abrir(); });
    connect(Grid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &Tfcmp_maestro::ordenCambio);
    // This also fires when code changes the selection. Adding the first item to an empty combo box
    // selects it, so filling the list can start a reload unless its signals are blocked.
    connect(vAlmacen, &QComboBox::currentIndexChanged, this, [this] {
        // A change of selection while the window closes must not start another load.
        if (Closing) return;
        const QFontMetrics fm(font());
        // Widens the box to the chosen name plus some room: a name of 80 pixels and 24 for "AAA"
        // give a minimum of 80 + 24 + 20 = 124.
        vAlmacen->setMinimumWidth(fm.horizontalAdvance(vAlmacen->currentText() + QStringLiteral("AAA")) + 20);
        LlenarGrid();
    });
}
