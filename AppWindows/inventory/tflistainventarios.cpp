#include "tflistainventarios.h"

#include "base/busqueda.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/global.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/panel_cargando.h"
#include "comun/teclas_busqueda.h"
#include "comun/tfacceso.h"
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
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

QPointer<TfListaInventarios> fListaInventarios;

void registraInventarios() {
    registraModulo(132, QStringLiteral("TfListaInventarios"), [](QWidget* parent) -> TMForm* {
        auto* w = new TfListaInventarios(parent);
        fListaInventarios = w;
        return w;
    });
}

namespace {

const char* const SistemaVista = "Inventarios";
const char* const Visor = "VisorENTRADAS";

QToolButton* botonBarra(const QString& texto, QStyle::StandardPixmap icono, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(texto);
    b->setIcon(parent->style()->standardIcon(icono));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(64);
    return b;
}

// A failed read: shown, without ending the write transaction an editor may hold.
void muestraFallo(const std::exception& e) {
    const MensajeFallo m = MensajeDeFallo(e);
    MsgBox(m.texto, m.titulo, mb::IconError);
}

} // namespace

QString TfListaInventarios::LetraEstatus(int valor) {
    switch (valor) {
    case 1:
        return estatus_conteo::Pendiente;
    case 2:
        return estatus_conteo::Enviado;
    case 3:
        return estatus_conteo::Cancelado;
    case 4:
        return estatus_conteo::Aplicado;
    default:
        return QString();
    }
}

QString TfListaInventarios::CaptionEstatus(int valor) {
    switch (valor) {
    case 1:
        return QStringLiteral("Pendientes");
    case 2:
        return QStringLiteral("Enviados");
    case 3:
        return QStringLiteral("Cancelados");
    case 4:
        return QStringLiteral("Aplicados");
    default:
        return QStringLiteral("Todos");
    }
}

QString TfListaInventarios::TextoFecha(const QDateTime& t) {
    if (!t.isValid()) return QString();
    const QDate d = t.date();
    const QTime h = t.time();
    int hora = h.hour() % 12;
    if (hora == 0) hora = 12;
    return QStringLiteral("%1-%2-%3 %4:%5 %6")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(ShortMonths[size_t(d.month())])
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(hora, 2, 10, QLatin1Char('0'))
        .arg(h.minute(), 2, 10, QLatin1Char('0'))
        .arg(h.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

TfListaInventarios::TfListaInventarios(QWidget* parent) : TMForm(parent) {
    setWindowTitle(QStringLiteral("Inventarios físicos "));
    setObjectName(QStringLiteral("fListaInventarios"));

    mInventarios = new mt::Table(
        {
            {QStringLiteral("ID"), mt::Type::Int64},
            {QStringLiteral("Folio"), mt::Type::Text, 31},
            {QStringLiteral("Estatus"), mt::Type::Text, 20},
            {QStringLiteral("Almacen_ID"), mt::Type::Integer},
            {QStringLiteral("Almacén"), mt::Type::Text, 50},
            {QStringLiteral("Fecha"), mt::Type::DateTime},
            {QStringLiteral("Vacio"), mt::Type::Text, 1},
            {QStringLiteral("Usuario"), mt::Type::Text, 31},
            {QStringLiteral("Folio_Completo"), mt::Type::Text, 31},
            {QStringLiteral("Descripcion"), mt::Type::Text, 200},
            {QStringLiteral("ID_Microsip"), mt::Type::Int64},
            {QStringLiteral("Folio_Microsip"), mt::Type::Text, 20},
            {QStringLiteral("Seleccion"), mt::Type::Bool},
            {QStringLiteral("Sucursal_Id"), mt::Type::Integer},
            {QStringLiteral("Sucursal"), mt::Type::Text, 50},
        },
        this);
    mInventarios->setFilter(
        [this](const mt::RowRef& r) { return PasanPalabras(r.upper(FieldIndex), ListaP); });
    mInventarios->setFiltered(true);
    Modelo = new mt::TableModel(mInventarios, this);
    {
        std::vector<mt::Column> c;
        mt::Column sel;
        sel.field = QStringLiteral("Seleccion");
        sel.caption = QString(QChar(u' '));
        sel.width = 24;
        sel.checkable = true;
        c.push_back(sel);
        c.push_back({QStringLiteral("Folio"), QStringLiteral("Folio"), 90, {}, {}});
        c.push_back({QStringLiteral("Fecha"), QStringLiteral("Fecha"), 150, {}, [](const mt::RowRef& r) {
                         return TextoFecha(r.dateTime(fFecha));
                     }});
        c.push_back({QStringLiteral("Sucursal"), QStringLiteral("Sucursal"), 150, {}, {}});
        c.push_back({QStringLiteral("Almacén"), QStringLiteral("Almacén"), 180, {}, {}});
        c.push_back({QStringLiteral("Estatus"), QStringLiteral("Estatus"), 90, {}, {}});
        c.push_back({QStringLiteral("Usuario"), QStringLiteral("Usuario"), 110, {}, {}});
        c.push_back({QStringLiteral("Folio_Microsip"), QStringLiteral("Folio Microsip"), 110, {}, {}});
        Modelo->setColumns(std::move(c));
    }

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // bar: "Abrir", "Nuevo", period, status, warehouse, "Actualizar"
    auto* barra = new QFrame(this);
    barra->setFrameShape(QFrame::StyledPanel);
    auto* hb = new QHBoxLayout(barra);
    hb->setContentsMargins(4, 2, 4, 2);
    hb->setSpacing(4);
    bAbrir = botonBarra(QStringLiteral("Abrir"), QStyle::SP_DialogOpenButton, barra);
    bNuevo = botonBarra(QStringLiteral("Nuevo"), QStyle::SP_FileIcon, barra);
    bPeriodo = botonBarra(QStringLiteral("Periodo que se muestra"), QStyle::SP_FileDialogDetailedView, barra);
    lbPeriodo = new QLabel(barra);
    lbPeriodo->setObjectName(QStringLiteral("lbPeriodo"));
    bEstatus = botonBarra(CaptionEstatus(1), QStyle::SP_FileDialogListView, barra);
    bEstatus->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(bEstatus);
    auto* grupo = new QActionGroup(this);
    grupo->setExclusive(true);
    accionesEstatus.resize(5);
    for (int valor : {1, 2, 3, 4, 0}) {
        QAction* a = menu->addAction(CaptionEstatus(valor));
        a->setCheckable(true);
        a->setData(valor);
        grupo->addAction(a);
        accionesEstatus[valor] = a;
        connect(a, &QAction::triggered, this, [this, valor] { EligeEstatus(valor); });
    }
    accionesEstatus[1]->setChecked(true);
    bEstatus->setMenu(menu);
    lbAlmacen = new QLabel(QStringLiteral("Almacén"), barra);
    cbAlmacen = new QComboBox(barra);
    cbAlmacen->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bActualizar = botonBarra(QStringLiteral("Actualizar"), QStyle::SP_BrowserReload, barra);
    bActualizar->setProperty("tag", -5); // F5
    hb->addWidget(bAbrir);
    hb->addWidget(bNuevo);
    hb->addSpacing(8);
    hb->addWidget(bPeriodo);
    hb->addWidget(lbPeriodo);
    hb->addSpacing(8);
    hb->addWidget(bEstatus);
    hb->addSpacing(8);
    hb->addWidget(lbAlmacen);
    hb->addWidget(cbAlmacen);
    hb->addWidget(bActualizar);
    hb->addStretch(1);
    raiz->addWidget(barra);

    Grid = new QTableView(this);
    Grid->setModel(Modelo);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setTabKeyNavigation(false);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Grid->horizontalHeader()->setSectionsClickable(true);
    Grid->horizontalHeader()->setSortIndicatorShown(true);
    Grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    Grid->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < Modelo->columnCount(); ++i)
        Grid->setColumnWidth(i, Modelo->column(i).width);
    m_delegado = new ResaltaDelegate(&ListaP, Grid);
    m_delegado->setColumnaCheck(0);
    m_delegado->setColumnaBusqueda(1);
    Grid->setItemDelegate(m_delegado);
    Grid->installEventFilter(this);
    raiz->addWidget(Grid, 1);

    // search panel
    auto* panel = new QFrame(this);
    auto* hp = new QHBoxLayout(panel);
    hp->setContentsMargins(8, 4, 8, 4);
    rbFolio = new QRadioButton(QStringLiteral("&Folio"), panel);
    rbFolioMicrosip = new QRadioButton(QStringLiteral("& Folio Microsip"), panel);
    Busca = new QLineEdit(panel);
    Busca->setObjectName(QStringLiteral("Busca"));
    Busca->setMinimumWidth(260);
    Busca->installEventFilter(this);
    rbFolio->setChecked(true);
    hp->addWidget(rbFolio);
    hp->addWidget(rbFolioMicrosip);
    hp->addWidget(Busca);
    hp->addStretch(1);
    raiz->addWidget(panel);

    pCargando = CreaPanelCargando(this);

    connect(bAbrir, &QToolButton::clicked, this, [this] { Abrir(); });
    connect(bNuevo, &QToolButton::clicked, this, [this] { Nuevo(); });
    connect(bPeriodo, &QToolButton::clicked, this, [this] { ElegirPeriodo(); });
    connect(bActualizar, &QToolButton::clicked, this, [this] { SetDate(); });
    connect(cbAlmacen, &QComboBox::currentIndexChanged, this, [this] {
        if (Closing) return;
        cbAlmacen->adjustSize();
        SetDate();
    });
    connect(rbFolio, &QRadioButton::clicked, this, [this] { EligeBusqueda(0); });
    connect(rbFolioMicrosip, &QRadioButton::clicked, this, [this] { EligeBusqueda(1); });
    connect(Busca, &QLineEdit::textChanged, this, &TfListaInventarios::buscaCambio);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.column() != 0) Abrir();
    });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfListaInventarios::ordena);
}

TfListaInventarios::~TfListaInventarios() {
    if (fListaInventarios == this) fListaInventarios = nullptr;
}

void TfListaInventarios::resizeEvent(QResizeEvent* e) {
    TMForm::resizeEvent(e);
    centraAviso();
}

void TfListaInventarios::centraAviso() {
    if (pCargando->isVisible()) MuestraPanelCargando(pCargando);
}

void TfListaInventarios::primeraVez() {
    Conexiones* c = conexionesGlobales();
    AlmacenRegistro* reg = AlmacenRegistro::actual();
    if (!c || !reg) return;
    const QDate hoy = QDate::currentDate();
    try {
        LeePeriodoCaptura(*c, periodo, hoy);
        llenaAlmacenes();
        muestraPeriodo(
            LeePeriodo(*c, QString::fromLatin1(SistemaVista), QString::fromLatin1(Visor), periodo, hoy));
        int valor = 1;
        const std::optional<int> guardado =
            ajustes::LeeEntero(*reg, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers));
        if (guardado && *guardado >= 0 && *guardado <= 4) valor = *guardado;
        valorEstatus = valor;
        accionesEstatus[valor]->setChecked(true);
        cEstatus = LetraEstatus(valor);
        bEstatus->setText(CaptionEstatus(valor));
    } catch (const std::exception& e) {
        muestraFallo(e);
    }
    Closing = false;
    SetDate();
}

void TfListaInventarios::llenaAlmacenes() {
    Conexiones* c = conexionesGlobales();
    m_almacenes.clear();
    const bool antes = Closing;
    Closing = true; // no reload while the choice fills
    cbAlmacen->clear();
    cbAlmacen->addItem(QStringLiteral("Todos"), 0);
    if (c) {
        ServicioConteos s(*c, *AlmacenRegistro::actual(), GlobalClavePers);
        m_almacenes = s.Almacenes();
        for (const auto& [id, nombre] : m_almacenes)
            cbAlmacen->addItem(nombre, id);
    }
    cbAlmacen->setCurrentIndex(0);
    Closing = antes;
}

int TfListaInventarios::almacenElegido() const {
    // looked up by name among the loaded warehouses
    const QString nombre = cbAlmacen->currentText();
    if (cbAlmacen->currentIndex() <= 0) return 0;
    for (const auto& [id, n] : m_almacenes)
        if (n == nombre) return id;
    return 0;
}

void TfListaInventarios::muestraPeriodo(bool visible) {
    if (!visible) {
        lbPeriodo->clear();
        return;
    }
    const QString t = TituloPeriodo(periodo, QDate::currentDate());
    lbPeriodo->setText(t);
    lbPeriodo->setFixedWidth(lbPeriodo->fontMetrics().horizontalAdvance(t) + 15);
}

void TfListaInventarios::recargaFilas(bool limpiaBusqueda) {
    if (limpiaBusqueda) Busca->clear();
    SetDate();
}

QList<qint64> TfListaInventarios::idsSeleccionados() const {
    QList<qint64> ids;
    for (const ConteoSeleccionado& sel : mSeleccionados)
        ids << sel.ID;
    return ids;
}

void TfListaInventarios::SetDate() {
    Conexiones* c = conexionesGlobales();
    AlmacenRegistro* reg = AlmacenRegistro::actual();
    if (!c || !reg || Closing) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    MuestraPanelCargando(pCargando);
    const int renglon = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : 0;
    try {
        FiltroConteos f;
        const RangoFechas r = LimitesPeriodo(periodo, QDate::currentDate());
        if (periodo.cPeriodo != periodo::Todos && r.activo()) f.periodo = std::make_pair(r.desde, r.hasta);
        f.estatus = cEstatus;
        if (const int a = almacenElegido(); a > 0) f.almacenId = a;
        ServicioConteos s(*c, *reg, GlobalClavePers);
        const QList<FilaConteo> filas = s.Lista(f);
        mt::UpdateGuard g(*mInventarios);
        mInventarios->clear();
        m_filas.clear();
        for (const FilaConteo& x : filas) {
            const int row = mInventarios->append();
            mInventarios->set(row, fID, x.id);
            mInventarios->set(row, fFolio, x.folio);
            mInventarios->set(row, fEstatus, x.estatus);
            mInventarios->set(row, fAlmacen_ID, x.almacenId);
            mInventarios->set(row, fAlmacen, x.almacen);
            mInventarios->set(row, fFecha, x.fecha);
            mInventarios->set(row, fVacio, x.vacio);
            mInventarios->set(row, fUsuario, x.usuario);
            mInventarios->set(row, fFolio_Completo, x.folioCompleto);
            mInventarios->set(row, fDescripcion, x.descripcion);
            if (x.idMicrosip) mInventarios->set(row, fID_Microsip, *x.idMicrosip);
            mInventarios->set(row, fFolio_Microsip, x.folioMicrosip);
            mInventarios->set(row, fSeleccion, false);
            mInventarios->set(row, fSucursal_Id, x.sucursalId);
            mInventarios->set(row, fSucursal, x.sucursal);
            m_filas.insert(x.id, x);
        }
        if (!mInventarios->indexNames().contains(QStringLiteral("iFecha")))
            mInventarios->addIndexByNames(QStringLiteral("iFecha"), QStringLiteral("Fecha"));
        if (SortOrder.isEmpty())
            mInventarios->setOrder({});
        else
            mInventarios->setOrderByNames(SortOrder, OrderDesc);
    } catch (const std::exception& e) {
        pCargando->hide();
        QApplication::restoreOverrideCursor();
        muestraFallo(e);
        return;
    }
    pCargando->hide();
    QApplication::restoreOverrideCursor();
    irA(renglon);
}

std::optional<FilaConteo> TfListaInventarios::filaActual() const {
    const int row = Modelo->tableRow(Grid->currentIndex());
    if (row < 0) return std::nullopt;
    const auto it = m_filas.constFind(mInventarios->int64(row, fID));
    if (it == m_filas.constEnd()) return std::nullopt;
    return *it;
}

bool TfListaInventarios::mueveActual(int delta) {
    const QModelIndex i = Grid->currentIndex();
    const int nuevo = (i.isValid() ? i.row() : 0) + delta;
    if (nuevo < 0 || nuevo >= Modelo->rowCount()) return false;
    irA(nuevo);
    return true;
}

bool TfListaInventarios::seleccionaId(qint64 id) {
    const int row = mInventarios->find(fID, id);
    if (row < 0) return false;
    const QModelIndex i = Modelo->indexOfRow(row, 1);
    if (!i.isValid()) return false;
    Grid->setCurrentIndex(i);
    return true;
}

void TfListaInventarios::irA(int posicion) {
    // the check column is never the current one
    IrARenglon(Grid, posicion, 1);
}

void TfListaInventarios::ordena(int columna) {
    if (columna <= 0) return;
    if (m_ordenColumna == columna)
        OrderDesc = !OrderDesc;
    else
        OrderDesc = false;
    m_ordenColumna = columna;
    SortOrder = Modelo->column(columna).field;
    mInventarios->setOrderByNames(SortOrder, OrderDesc);
    Grid->horizontalHeader()->setSortIndicator(columna, OrderDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfListaInventarios::buscaCambio(const QString& texto) {
    if (PasaBusquedaAMayusculas(Busca, texto)) return;
    BusquedaLibreLista(ListaP, texto, QStringLiteral(" "));
    mInventarios->refilter();
    Modelo->refreshAll();
    if (!Grid->currentIndex().isValid()) irA(0);
}

void TfListaInventarios::EligeBusqueda(int campo) {
    FieldIndex = campo == 1 ? fFolio_Microsip : fFolio;
    (campo == 1 ? rbFolioMicrosip : rbFolio)->setChecked(true);
    m_delegado->setColumnaBusqueda(Modelo->columnOf(mInventarios->field(FieldIndex).name));
    Busca->clear();
    buscaCambio(QString());
    Busca->setFocus();
}

void TfListaInventarios::EligeEstatus(int valor) {
    if (valor < 0 || valor > 4) return;
    valorEstatus = valor;
    accionesEstatus[valor]->setChecked(true);
    try {
        if (AlmacenRegistro* reg = AlmacenRegistro::actual())
            ajustes::Guarda(*reg, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers), valor);
    } catch (const std::exception& e) {
        muestraFallo(e);
    }
    cEstatus = LetraEstatus(valor);
    bEstatus->setText(CaptionEstatus(valor));
    SetDate();
}

bool TfListaInventarios::AplicaPeriodo(const Periodo& p) {
    Conexiones* c = conexionesGlobales();
    if (!c) return false;
    const Periodo antes = periodo;
    periodo.cPeriodo = p.cPeriodo;
    periodo.cMeses = p.cMeses;
    periodo.cDias = p.cDias;
    periodo.cfecha1 = p.cfecha1;
    periodo.cfecha2 = p.cfecha2;
    muestraPeriodo(true);
    QString mensaje;
    if (!GuardaPeriodo(*c, GlobalClavePers, QString::fromLatin1(SistemaVista), QString::fromLatin1(Visor),
                       periodo, &mensaje)) {
        MsgBox(mensaje, TituloAviso, mb::IconInformation);
        return false;
    }
    SetDate();
    (void)antes;
    return true;
}

void TfListaInventarios::ElegirPeriodo() {
    Periodo p = periodo;
    if (!TfPeriodo::Elige(this, p)) return;
    AplicaPeriodo(p);
}

void TfListaInventarios::Abrir() {
    if (Modelo->rowCount() == 0) return;
    if (!TieneAcceso(132, 2, QStringLiteral("consultar un inventario."))) return;
    abreEditor(false, false);
}

void TfListaInventarios::Nuevo() {
    if (!TieneAcceso(132, 4, QStringLiteral("hacer un nuevo inventario."))) return;
    mSeleccionados.clear();
    int marcados = 0;
    for (int r = 0; r < mInventarios->rowCount(); ++r)
        if (mInventarios->boolean(r, fSeleccion)) ++marcados;
    try {
        // every marked count, also those the search hides: from the top of the list as it shows,
        // then the hidden ones
        QList<int> filas;
        for (int p = 0; p < mInventarios->visibleCount(); ++p)
            filas << mInventarios->visibleRow(p);
        for (int r = 0; r < mInventarios->rowCount(); ++r)
            if (mInventarios->visiblePos(r) < 0) filas << r;
        int almacen = -1;
        for (const int r : filas) {
            if (!mInventarios->boolean(r, fSeleccion)) continue;
            if (almacen < 0) almacen = mInventarios->integer(r, fAlmacen_ID);
            if (mInventarios->integer(r, fAlmacen_ID) != almacen) {
                mSeleccionados.clear();
                MsgBox(QStringLiteral(
                           "Alguno de los inventarios seleccionados no fue realizado en el mismo almacén, "
                           "favor de verificar. "),
                       TituloAviso, mb::IconInformation);
                return;
            }
            if (marcados > 1 &&
                mInventarios->text(r, fEstatus) != TextoEstatusConteo(estatus_conteo::Pendiente)) {
                mSeleccionados.clear();
                MsgBox(QStringLiteral("Solo es posible combinar inventarios pendientes. "), TituloAviso,
                       mb::IconInformation);
                return;
            }
            mSeleccionados.append({mInventarios->int64(r, fID), mInventarios->text(r, fFolio),
                                   mInventarios->integer(r, fAlmacen_ID), mInventarios->text(r, fAlmacen)});
        }
    } catch (const std::exception& e) {
        mSeleccionados.clear();
        MsgBox(QStringLiteral("No fue posible calcular los elementos seleccionados: ") +
                   QString::fromLocal8Bit(e.what()),
               TituloAviso, mb::IconInformation);
        return;
    }
    abreEditor(mSeleccionados.size() < 2, mSeleccionados.size() >= 2);
}

bool TfListaInventarios::abreEditor(bool nuevo, bool combinado) {
    if (m_editor) return false; // one editor at a time: the picker may have hidden the running one
    auto* ed = new Tfinv_mov(this);
    m_editor = ed;
    if (combinado) {
        ed->Combinado = true;
        if (const std::optional<FilaConteo> f = filaActual()) ed->ID_Elegido = f->id;
    } else {
        ed->Nuevo = nuevo;
    }
    if (nuevo || combinado) {
        ed->bGuardar->setEnabled(true);
        ed->SetButtons();
    }
    QPointer<TfListaInventarios> yo(this);
    QPointer<Tfinv_mov> editor(ed);
    ed->ShowModal();
    // nothing of a window that went meanwhile is touched
    if (!yo) return false;
    delete editor.data();
    m_editor = nullptr;
    if (!Closing) SetDate();
    return true;
}

void TfListaInventarios::closeEvent(QCloseEvent* e) {
    // the editor's run sits on this window's stack while the picker hides it
    if (m_editor) {
        e->ignore();
        return;
    }
    Closing = true;
    TMForm::closeEvent(e);
}

bool TfListaInventarios::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return TMForm::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == Busca) {
        if (TeclaBusquedaEnRejilla(k, Busca, Grid, 1)) return true;
        if (enter) {
            if (bAbrir->isEnabled()) Abrir();
            return true;
        }
    } else if (o == Grid) {
        if (TeclaRejillaABusqueda(k, Busca, IniciaBusquedaDocumentos)) return true;
        if (enter) {
            if (bAbrir->isEnabled()) Abrir();
            return true;
        }
    }
    return TMForm::eventFilter(o, e);
}

Tfinv_mov* TfListaInventarios::editor() const { return m_editor; }
