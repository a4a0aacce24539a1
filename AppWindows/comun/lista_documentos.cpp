/*
 * Runs the common part of a document list window: a toolbar, a grid over an in-memory table, a
 * search box and the modal editor opened over it. Filter combos, the period and the editor's
 * return lead to Recarga, which refills the table through llenaFilas, orders it and restores the
 * current row number. Typing in Busca reads nothing again; it rewrites ListaP and refilters the
 * rows in memory. construyeLista must run before the bar and search builders, which add to its
 * layouts, and bPeriodo and bAbrir must exist before etiquetaPeriodo and cierraBarra connect them.
 */
#include "lista_documentos.h"

#include "base/busqueda.h"
#include "base/comun.h"
#include "base/permisos.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/panel_cargando.h"
#include "comun/resaltado.h"
#include "comun/teclas_busqueda.h"
#include "comun/tfperiodo.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

VentanaListaDocumentos::VentanaListaDocumentos(QWidget* parent, QString sistemaPeriodo, QString visorPeriodo,
                                               Barra barra)
    : TMForm(parent), m_sistemaPeriodo(std::move(sistemaPeriodo)), m_visorPeriodo(std::move(visorPeriodo)),
      m_estilo(barra) {}

VentanaListaDocumentos::~VentanaListaDocumentos() {
    // The derived list is already gone here, so a combo signal during teardown must stop at the
    // Closing test, before Recarga reaches a pure virtual method.
    Closing = true;
}

void VentanaListaDocumentos::construyeLista(mt::Table* tabla, mt::TableModel* modelo, bool resalta) {
    m_tabla = tabla;
    Modelo = modelo;
    // ListaP and FieldIndex are read on each evaluation, so changing them needs only refilter(),
    // not a new filter. The lambda captures this, so the table must not run it once the window is
    // gone.
    m_tabla->setFilter([this](const mt::RowRef& r) { return PasanPalabras(r.upper(FieldIndex), ListaP); });
    m_tabla->setFiltered(true);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    QWidget* barra;
    if (m_estilo == Barra::TextoDebajo) {
        auto* marco = new QFrame(this);
        marco->setFrameShape(QFrame::StyledPanel);
        barra = marco;
    } else {
        barra = new QWidget(this);
    }
    // The later builders find the bar's widget through this layout's parentWidget().
    m_barra = new QHBoxLayout(barra);
    if (m_estilo == Barra::TextoDebajo) {
        m_barra->setContentsMargins(4, 2, 4, 2);
        m_barra->setSpacing(4);
    } else {
        m_barra->setContentsMargins(4, 3, 4, 3);
    }
    raiz->addWidget(barra);

    Grid = new QTableView(this);
    Grid->setModel(Modelo);
    if (resalta) {
        Resalta = new ResaltadoDelegate(Grid, ResaltadoDelegate::Celda::Estilo);
        // The delegate keeps a pointer to ListaP, so new search words reach it without another
        // assignment.
        Resalta->Palabras = &ListaP;
        Grid->setItemDelegate(Resalta);
    }
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Grid->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 shows no column as sorted. It is set before the signal is connected, so building
    // the grid does not set SortOrder.
    Grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    Grid->horizontalHeader()->setSectionsClickable(true);
    Grid->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < Modelo->columnCount(); ++i)
        Grid->setColumnWidth(i, Modelo->column(i).width);
    connect(Grid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &VentanaListaDocumentos::ordenCambio);
    // With m_columnaMinima at 1, a double click on column 0 (a check column) opens nothing, while
    // column 1 and beyond call Abrir.
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.column() >= m_columnaMinima) Abrir();
    });
    Grid->installEventFilter(this);
    raiz->addWidget(Grid, 1);

    QWidget* panel = new QWidget(this);
    m_campos = new QHBoxLayout(panel);
    m_campos->setContentsMargins(8, 4, 8, 4);
    Busca = new QLineEdit(panel);
    Busca->setObjectName(QStringLiteral("Busca"));
    Busca->setFixedWidth(260);
    Busca->installEventFilter(this);
    m_campos->addWidget(Busca);
    m_campos->addStretch(1);
    raiz->addWidget(panel);
    connect(Busca, &QLineEdit::textChanged, this, &VentanaListaDocumentos::buscaCambio);

    pCargando = CreaPanelCargando(this);
}

QToolButton* VentanaListaDocumentos::botonBarra(const QString& texto, QStyle::StandardPixmap icono) {
    auto* b = new QToolButton(m_barra->parentWidget());
    b->setText(texto);
    b->setIcon(style()->standardIcon(icono));
    b->setAutoRaise(true);
    if (m_estilo == Barra::TextoDebajo) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setMinimumWidth(64);
    } else {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    m_barra->addWidget(b);
    return b;
}

QMenu* VentanaListaDocumentos::menuBarra(QToolButton* boton, QActionGroup** grupo) {
    boton->setPopupMode(QToolButton::InstantPopup);
    auto* m = new QMenu(boton);
    boton->setMenu(m);
    // The group belongs to the menu and the menu to the button, so all three are freed together.
    if (grupo) *grupo = new QActionGroup(m);
    return m;
}

QAction* VentanaListaDocumentos::opcionMenu(QMenu* menu, QActionGroup* grupo, const QString& texto) {
    QAction* a = menu->addAction(texto);
    if (grupo) {
        // A QActionGroup is exclusive by default, so checking one of these options unchecks the
        // others.
        a->setCheckable(true);
        grupo->addAction(a);
    }
    return a;
}

QComboBox* VentanaListaDocumentos::filtroBarra(const QString& etiqueta, QLabel** lb) {
    QWidget* barra = m_barra->parentWidget();
    auto* l = new QLabel(etiqueta, barra);
    m_barra->addSpacing(8);
    m_barra->addWidget(l);
    if (lb) *lb = l;
    auto* combo = new QComboBox(barra);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_barra->addWidget(combo);
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
        // A fill made under Closing, as llenaAlmacenes does, stops here and neither resizes the
        // combo nor reloads the rows.
        if (Closing) return;
        const QFontMetrics fm(font());
        combo->setMinimumWidth(fm.horizontalAdvance(combo->currentText() + QStringLiteral("AAA")) + 20);
        Recarga();
    });
    return combo;
}

void VentanaListaDocumentos::etiquetaPeriodo() {
    lbPeriodo = new QLabel(m_barra->parentWidget());
    lbPeriodo->setObjectName(QStringLiteral("lbPeriodo"));
    lbPeriodo->setToolTip(QStringLiteral("Periodo que se muestra"));
    m_barra->addWidget(lbPeriodo);
    connect(bPeriodo, &QToolButton::clicked, this, [this] { ElegirPeriodo(); });
}

void VentanaListaDocumentos::cierraBarra() {
    bActualizar = botonBarra(QStringLiteral("Actualizar"), QStyle::SP_BrowserReload);
    bActualizar->setProperty("tag", -5); // F5
    m_barra->addStretch(1);
    connect(bActualizar, &QToolButton::clicked, this, [this] { Recarga(); });
    connect(bAbrir, &QToolButton::clicked, this, [this] { Abrir(); });
}

QRadioButton* VentanaListaDocumentos::campoBusqueda(const QString& texto, int campo) {
    auto* rb = new QRadioButton(texto, m_campos->parentWidget());
    // The count so far is the insert position, so the radio buttons keep their order and stay left
    // of Busca: the first goes in at 0, the second at 1.
    m_campos->insertWidget(m_camposBusqueda.size(), rb);
    if (m_camposBusqueda.isEmpty()) {
        rb->setChecked(true);
        FieldIndex = campo;
    }
    const int n = int(m_camposBusqueda.size());
    m_camposBusqueda << CampoBusqueda{rb, campo};
    // n is the position in m_camposBusqueda, not the table's field number. clicked fires for the
    // user's click but not for setChecked, so EligeCampo can check the button without calling
    // itself again.
    connect(rb, &QRadioButton::clicked, this, [this, n] { EligeCampo(n); });
    return rb;
}

void VentanaListaDocumentos::EligeCampo(int campo) {
    if (campo < 0 || campo >= m_camposBusqueda.size()) return;
    FieldIndex = m_camposBusqueda[campo].campo;
    m_camposBusqueda[campo].radio->setChecked(true);
    // FieldIndex counts the table's fields and Columna the grid's columns; the field name
    // translates one into the other.
    if (Resalta) Resalta->Columna = Modelo->columnOf(m_tabla->field(FieldIndex).name);
    Busca->clear();
    // clear() emits textChanged only if there was text. This direct call makes the new field take
    // effect when the box was already empty.
    buscaCambio(QString());
    Busca->setFocus();
}

void VentanaListaDocumentos::leePeriodo() {
    Conexiones* c = conexiones();
    if (!c) return;
    // One date serves both reads and the title, so they agree even if midnight passes between
    // them.
    const QDate hoy = QDate::currentDate();
    LeePeriodoCaptura(*c, m_periodo, hoy);
    if (LeePeriodo(*c, m_sistemaPeriodo, m_visorPeriodo, m_periodo, hoy))
        lbPeriodo->setText(TituloPeriodo(m_periodo, hoy));
    else
        lbPeriodo->clear();
    // The fixed width follows the text, with 15 pixels to spare, and must be set again whenever
    // the text changes.
    lbPeriodo->setFixedWidth(lbPeriodo->fontMetrics().horizontalAdvance(lbPeriodo->text()) + 15);
    lbPeriodo->setVisible(!lbPeriodo->text().isEmpty());
}

void VentanaListaDocumentos::ElegirPeriodo() {
    // The dialog works on a copy, so cancelling leaves m_periodo untouched.
    Periodo p = m_periodo;
    if (!TfPeriodo::Elige(this, p)) return;
    AplicaPeriodo(p);
}

bool VentanaListaDocumentos::AplicaPeriodo(const Periodo& p) {
    Conexiones* c = conexiones();
    if (!c) return false;
    // the capture period stays as the list read it
    m_periodo.cPeriodo = p.cPeriodo;
    m_periodo.cMeses = p.cMeses;
    m_periodo.cDias = p.cDias;
    m_periodo.cfecha1 = p.cfecha1;
    m_periodo.cfecha2 = p.cfecha2;
    lbPeriodo->setText(TituloPeriodo(m_periodo, QDate::currentDate()));
    lbPeriodo->setFixedWidth(lbPeriodo->fontMetrics().horizontalAdvance(lbPeriodo->text()) + 15);
    lbPeriodo->setVisible(true);
    QString mensaje;
    if (!GuardaPeriodo(*c, GlobalClavePers, m_sistemaPeriodo, m_visorPeriodo, m_periodo, &mensaje)) {
        MsgBox(mensaje, TituloAviso, mb::IconInformation);
        return false;
    }
    Recarga();
    return true;
}

void VentanaListaDocumentos::llenaAlmacenes(QComboBox* combo, const QString& todos,
                                            const QList<std::pair<int, QString>>& almacenes) {
    // The former value is put back instead of false: a fill before the first show must leave
    // Closing true, or reloads would start too early.
    const bool antes = Closing;
    Closing = true; // no reload while the choice fills
    combo->clear();
    combo->addItem(todos, 0);
    for (const auto& [id, nombre] : almacenes)
        combo->addItem(nombre, id);
    combo->setCurrentIndex(0);
    Closing = antes;
}

int VentanaListaDocumentos::almacenElegido(const QComboBox* combo) const {
    // Index 0 is the "all" item and -1 means no choice; both give 0. From index 1 on, the item's
    // data is the warehouse id.
    return combo->currentIndex() > 0 ? combo->currentData().toInt() : 0;
}

void VentanaListaDocumentos::Recarga() {
    if (Closing || !conexiones() || !cargaPermitida()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    MuestraPanelCargando(pCargando);
    // The position is taken before clear() empties the table. It is a row number, not a record: if
    // row 3 was current, row 3 of the new rows is asked for, whatever document it holds.
    const int renglon = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : 0;
    try {
        // The guard ends with the try block, so it is released before aplicaOrden runs and also
        // before the handler shows a failure.
        mt::UpdateGuard guarda(*m_tabla);
        m_tabla->clear();
        llenaFilas();
    } catch (const std::exception& e) {
        // The notice and the wait cursor go before the message appears. Override cursors stack, so
        // each way out needs its own restore. The former rows are not brought back, and trasCargar
        // is not called.
        pCargando->hide();
        QApplication::restoreOverrideCursor();
        MuestraFallo(e); // without ending the write transaction an editor may hold
        return;
    }
    aplicaOrden();
    pCargando->hide();
    QApplication::restoreOverrideCursor();
    trasCargar(renglon);
}

void VentanaListaDocumentos::aplicaOrden() {
    // The user's order outlives a reload because SortOrder and OrderDesc are kept in the window
    // and applied again here.
    if (!SortOrder.isEmpty())
        m_tabla->setOrderByNames(SortOrder, OrderDesc);
    else if (!m_ordenInicial.isEmpty())
        m_tabla->setOrderByNames(m_ordenInicial);
    else
        m_tabla->setOrder({});
}

void VentanaListaDocumentos::trasCargar(int renglon) {
    irA(renglon);
}

void VentanaListaDocumentos::ordenCambio(int columna, Qt::SortOrder orden) {
    // Section -1 and the columns left of m_columnaMinima leave the last order in place.
    if (columna < m_columnaMinima || columna >= Modelo->columnCount()) return;
    SortOrder = Modelo->column(columna).field;
    OrderDesc = orden == Qt::DescendingOrder;
    m_tabla->setOrderByNames(SortOrder, OrderDesc);
}

void VentanaListaDocumentos::buscaCambio(const QString& texto) {
    // The filter compares with r.upper(), so the words must be upper case too. When this returns
    // true, the call ends before splitting the text.
    if (PasaBusquedaAMayusculas(Busca, texto)) return;
    BusquedaLibreLista(ListaP, texto, QStringLiteral(" "));
    m_tabla->refilter();
    // Rows that stay visible have unchanged data but may need other words marked, hence the
    // repaint.
    Grid->viewport()->update();
    // A current row that passes the filter stays current; the first row is chosen only when there
    // is none.
    if (!Grid->currentIndex().isValid()) irA(0);
}

void VentanaListaDocumentos::irA(int renglon) {
    IrARenglon(Grid, renglon, m_columnaMinima);
}

bool VentanaListaDocumentos::Mueve(int delta) {
    const QModelIndex actual = Grid->currentIndex();
    if (!actual.isValid()) return false;
    // Positions are those of the rows shown. With 5 rows, moving +1 from row 4 gives 5, which is
    // refused.
    const int destino = actual.row() + delta;
    if (destino < 0 || destino >= Modelo->rowCount()) return false;
    irA(destino);
    return true;
}

// Takes over the editor in either case: a refused one is deleted at once, so the caller must not
// use the pointer after the call.
bool VentanaListaDocumentos::correEditor(TMForm* editor, bool recargaAlVolver) {
    if (m_editor) {
        delete editor;
        return false;
    }
    m_editor = editor;
    QPointer<VentanaListaDocumentos> yo(this);
    // The editor may also have been destroyed during its own run, so it is freed only if still
    // there.
    QPointer<TMForm> ed(editor);
    editor->ShowModal();
    // nothing of a window that went meanwhile is touched
    if (!yo) return false;
    // Cleared before the reload, so that overrides of cargaPermitida and the close test no longer
    // see a running editor.
    m_editor = nullptr;
    if (ed) ed->deleteLater();
    if (recargaAlVolver) Recarga();
    return true;
}

void VentanaListaDocumentos::closeEvent(QCloseEvent* e) {
    // the editor's run sits on this window's stack while the article picker hides it
    if (editorEnCurso()) {
        e->ignore();
        return;
    }
    // Set before the base class handles the event, so nothing reloads meanwhile. If the close is
    // refused, reloads are allowed again and alCerrar does not run.
    Closing = true;
    TMForm::closeEvent(e);
    if (!e->isAccepted()) {
        Closing = false;
        return;
    }
    alCerrar();
}

void VentanaListaDocumentos::resizeEvent(QResizeEvent* e) {
    TMForm::resizeEvent(e);
    // The pointer is still null if a resize arrives before construyeLista.
    if (pCargando && pCargando->isVisible()) MuestraPanelCargando(pCargando);
}

bool VentanaListaDocumentos::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return TMForm::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == Busca) {
        // The helpers see the key first, so an Enter they take does not open the editor.
        if (TeclaBusquedaEnRejilla(k, Busca, Grid, m_columnaMinima)) return true;
    } else if (o == Grid) {
        if (TeclaRejillaABusqueda(k, Busca, IniciaBusquedaDocumentos)) return true;
    }
    if ((o == Busca || o == Grid) && enter) {
        if (bAbrir->isEnabled()) Abrir();
        // Enter is consumed even with bAbrir disabled, so it goes no further than the list.
        return true;
    }
    return TMForm::eventFilter(o, e);
}
