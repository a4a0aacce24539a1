#include "tflistamovimientos.h"

#include "base/busqueda.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/global.h"
#include "base/permisos.h"
#include "base/registro.h"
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
#include <stdexcept>

QPointer<TfListaMovimientos> fListaMovimientos;

namespace {

constexpr int Modulo = 131;

const QString SistemaPeriodo = QStringLiteral("Inventarios");
const QString VisorPeriodo = QStringLiteral("VisorENTRADAS");

// "05-Ene-2025 "
QString fechaLista(const QDate& d) {
    if (!d.isValid()) return QString();
    return QStringLiteral("%1-%2-%3 ")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(ShortMonths[size_t(d.month())])
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

} // namespace

void registraMovimientos() {
    registraModulo(Modulo, QStringLiteral("TfListaMovimientos"), [](QWidget* parent) -> TMForm* {
        Conexiones* c = conexionesGlobales();
        AlmacenRegistro* r = AlmacenRegistro::actual();
        if (!c || !r) throw std::runtime_error("no hay conexión con la empresa");
        auto* w = new TfListaMovimientos(*c, *r, parent);
        fListaMovimientos = w;
        return w;
    });
}

TfListaMovimientos::TfListaMovimientos(Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : TMForm(parent), m_c(c), m_registro(registro), m_docs(std::make_unique<InvDocumentos>(c, registro)) {
    setWindowTitle(QStringLiteral("Lista de movimientos de inventario."));
    setObjectName(QStringLiteral("fListaMovimientos"));
    setAutoFillBackground(true); // module windows share the main window's panel

    using mt::Field;
    using mt::Type;
    mInventarios = new mt::Table(
        {Field{QStringLiteral("ID"), Type::Integer}, Field{QStringLiteral("Folio"), Type::Text, 9},
         Field{QStringLiteral("Estatus"), Type::Text, 10}, Field{QStringLiteral("Almacen_ID"), Type::Integer},
         Field{QStringLiteral("Almacén"), Type::Text, 50}, Field{QStringLiteral("Fecha"), Type::Date},
         Field{QStringLiteral("Usuario"), Type::Text, 31},
         Field{QStringLiteral("Folio_Completo"), Type::Text, 9},
         Field{QStringLiteral("Descripcion"), Type::Text, 200},
         Field{QStringLiteral("Concepto"), Type::Text, 10},
         Field{QStringLiteral("Concepto_ID"), Type::Integer},
         Field{QStringLiteral("Concepto_Nombre"), Type::Text, 50},
         Field{QStringLiteral("Almacen_Destino"), Type::Integer},
         Field{QStringLiteral("Sucursal_Id"), Type::Integer}},
        this);
    mInventarios->setFilter([this](const mt::RowRef& r) { return PasanPalabras(r.upper(fFolio), m_listaP); });
    mInventarios->setFiltered(true);
    Modelo = new mt::TableModel(mInventarios, this);
    Modelo->setColumns({
        {QStringLiteral("Folio"), QStringLiteral("Folio"), 90},
        {QStringLiteral("Fecha"),
         QStringLiteral("Fecha"),
         100,
         {},
         [](const mt::RowRef& r) { return fechaLista(r.date(fFecha)); }},
        {QStringLiteral("Almacén"), QStringLiteral("Almacén"), 190},
        {QStringLiteral("Estatus"), QStringLiteral("Estatus"), 90},
        {QStringLiteral("Usuario"), QStringLiteral("Usuario"), 110},
        {QStringLiteral("Concepto"), QStringLiteral("Naturaleza concepto"), 150},
        {QStringLiteral("Concepto_Nombre"), QStringLiteral("Concepto"), 220},
    });

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // the bar
    auto* barra = new QWidget(this);
    auto* hb = new QHBoxLayout(barra);
    hb->setContentsMargins(4, 3, 4, 3);
    auto boton = [&](const QString& texto, QStyle::StandardPixmap icono) {
        auto* b = new QToolButton(barra);
        b->setText(texto);
        b->setIcon(style()->standardIcon(icono));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        hb->addWidget(b);
        return b;
    };
    bAbrir = boton(QStringLiteral("Abrir"), QStyle::SP_DialogOpenButton);
    bAbrir->setToolTip(QStringLiteral("Abrir la venta"));
    bNuevo = boton(QStringLiteral("Nuevo"), QStyle::SP_FileIcon);
    bPeriodo = boton(QStringLiteral("Periodo que se muestra"), QStyle::SP_FileDialogDetailedView);
    lbPeriodo = new QLabel(barra);
    lbPeriodo->setFrameShape(QFrame::StyledPanel);
    lbPeriodo->setMinimumWidth(15);
    hb->addWidget(lbPeriodo);
    bEstatus = boton(QStringLiteral("Todos"), QStyle::SP_FileDialogListView);
    bEstatus->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(bEstatus);
    auto* grupo = new QActionGroup(menu);
    auto accion = [&](const QString& texto, int valor) {
        QAction* a = menu->addAction(texto);
        a->setCheckable(true);
        grupo->addAction(a);
        connect(a, &QAction::triggered, this, [this, valor] { EstatusClick(valor); });
        return a;
    };
    aCancelados = accion(QStringLiteral("Cancelados"), EstatusCancelados);
    aAplicados = accion(QStringLiteral("Aplicados"), EstatusAplicados);
    aTodos = accion(QStringLiteral("Todos"), EstatusTodos);
    aTodos->setChecked(true);
    bEstatus->setMenu(menu);
    lbAlmacen = new QLabel(QStringLiteral("Almacén"), barra);
    hb->addSpacing(8);
    hb->addWidget(lbAlmacen);
    vAlmacen = new QComboBox(barra);
    vAlmacen->setToolTip(QStringLiteral("Filtrar por almacén"));
    vAlmacen->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    hb->addWidget(vAlmacen);
    lbConcepto = new QLabel(QStringLiteral("Concepto"), barra);
    hb->addSpacing(8);
    hb->addWidget(lbConcepto);
    vConcepto = new QComboBox(barra);
    vConcepto->addItems({QStringLiteral("Todos"), QStringLiteral("Entrada"), QStringLiteral("Salida")});
    hb->addWidget(vConcepto);
    bActualizar = boton(QStringLiteral("Actualizar"), QStyle::SP_BrowserReload);
    bActualizar->setProperty("tag", -5); // F5
    hb->addStretch(1);
    raiz->addWidget(barra);

    Grid = new QTableView(this);
    Grid->setModel(Modelo);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Grid->horizontalHeader()->setSortIndicatorShown(true);
    Grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    Grid->horizontalHeader()->setSectionsClickable(true);
    Grid->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < Modelo->columnCount(); ++i)
        Grid->setColumnWidth(i, Modelo->column(i).width);
    connect(Grid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &TfListaMovimientos::ordenCambio);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { Abrir(); });
    Grid->installEventFilter(this);
    raiz->addWidget(Grid, 1);

    auto* panel = new QWidget(this);
    auto* hp = new QHBoxLayout(panel);
    hp->setContentsMargins(8, 4, 8, 4);
    rbFolio = new QRadioButton(QStringLiteral("&Folio"), panel);
    rbFolio->setChecked(true);
    Busca = new QLineEdit(panel);
    Busca->setObjectName(QStringLiteral("Busca"));
    Busca->setFixedWidth(260);
    Busca->installEventFilter(this);
    hp->addWidget(rbFolio);
    hp->addWidget(Busca);
    hp->addStretch(1);
    raiz->addWidget(panel);

    pCargando = CreaPanelCargando(this);

    connect(bAbrir, &QToolButton::clicked, this, [this] { Abrir(); });
    connect(bNuevo, &QToolButton::clicked, this, [this] { Nuevo(); });
    connect(bPeriodo, &QToolButton::clicked, this, [this] { PeriodoClick(); });
    connect(bActualizar, &QToolButton::clicked, this, [this] { SetDate(); });
    connect(rbFolio, &QRadioButton::clicked, this, [this] {
        Busca->clear();
        Busca->setFocus();
    });
    connect(Busca, &QLineEdit::textChanged, this, &TfListaMovimientos::buscaCambio);
    auto cambio = [this](QComboBox* combo) {
        if (Closing) return;
        ajustaAncho(combo);
        SetDate();
    };
    connect(vAlmacen, &QComboBox::currentIndexChanged, this, [this, cambio] { cambio(vAlmacen); });
    connect(vConcepto, &QComboBox::currentIndexChanged, this, [this, cambio] { cambio(vConcepto); });
}

TfListaMovimientos::~TfListaMovimientos() {
    Closing = true;
    if (fListaMovimientos == this) fListaMovimientos = nullptr;
}

void TfListaMovimientos::closeEvent(QCloseEvent* e) {
    // an open movement window belongs to this list
    if (m_editor) {
        e->ignore();
        return;
    }
    Closing = true;
    TMForm::closeEvent(e);
    if (!e->isAccepted()) Closing = false;
}

void TfListaMovimientos::primeraVez() {
    const QDate hoy = QDate::currentDate();
    try {
        LeePeriodoCaptura(m_c, m_periodo, hoy);
        m_almacenes = m_docs->Almacenes();
        vAlmacen->clear();
        vAlmacen->addItem(QStringLiteral("Todos"));
        for (const auto& [id, nombre] : m_almacenes)
            vAlmacen->addItem(nombre, qint64(id));
        vAlmacen->setCurrentIndex(0);
        vConcepto->setCurrentIndex(0);
        if (LeePeriodo(m_c, SistemaPeriodo, VisorPeriodo, m_periodo, hoy))
            lbPeriodo->setText(TituloPeriodo(m_periodo, hoy));
        else
            lbPeriodo->clear();
        lbPeriodo->setVisible(!lbPeriodo->text().isEmpty());
        // the count list stores values this list has no choice for (pending, sent): they show all
        const QString guardado =
            ajustes::Lee(m_registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers));
        const int v = Str2Int(guardado);
        ponEstatus(Trim(guardado) == QString::number(v) && (v == EstatusCancelados || v == EstatusAplicados)
                       ? v
                       : EstatusTodos);
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
    Closing = false;
    SetDate();
}

void TfListaMovimientos::ponEstatus(int valor) {
    m_estatus = valor;
    QAction* a = valor == EstatusCancelados ? aCancelados : valor == EstatusAplicados ? aAplicados : aTodos;
    a->setChecked(true);
    cEstatus = valor == EstatusCancelados  ? QStringLiteral("S")
               : valor == EstatusAplicados ? QStringLiteral("N")
                                           : QStringLiteral("O");
    bEstatus->setText(a->text());
}

void TfListaMovimientos::EstatusClick(int valor) {
    try {
        ajustes::Guarda(m_registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers), valor);
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
    ponEstatus(valor);
    SetDate();
}

void TfListaMovimientos::PeriodoClick() {
    const QDate hoy = QDate::currentDate();
    Periodo p = m_periodo;
    if (!TfPeriodo::Elige(this, p, hoy)) return;
    m_periodo = p;
    lbPeriodo->setText(TituloPeriodo(m_periodo, hoy));
    lbPeriodo->setVisible(true);
    lbPeriodo->setFixedWidth(lbPeriodo->fontMetrics().horizontalAdvance(lbPeriodo->text()) + 15);
    QString mensaje;
    if (!GuardaPeriodo(m_c, GlobalClavePers, SistemaPeriodo, VisorPeriodo, m_periodo, &mensaje))
        MsgBox(mensaje, TituloAviso, mb::IconInformation);
    SetDate();
}

void TfListaMovimientos::ajustaAncho(QComboBox* combo) {
    const QFontMetrics fm(font());
    combo->setMinimumWidth(fm.horizontalAdvance(combo->currentText() + QStringLiteral("AAA")) + 20);
}

void TfListaMovimientos::recargaFilas(bool limpiaBusqueda) {
    if (limpiaBusqueda) Busca->clear();
    SetDate();
}

void TfListaMovimientos::SetDate() {
    if (Closing) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    MuestraPanelCargando(pCargando);
    const int renglon = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : 0;
    try {
        FiltroMovimientos f;
        if (m_periodo.cPeriodo != periodo::Todos) f.periodo = LimitesPeriodo(m_periodo, QDate::currentDate());
        if (m_estatus == EstatusCancelados)
            f.cancelado = QStringLiteral("S");
        else if (m_estatus == EstatusAplicados)
            f.cancelado = QStringLiteral("N");
        const int ia = vAlmacen->currentIndex();
        if (ia > 0 && ia - 1 < m_almacenes.size()) f.almacenId = m_almacenes[ia - 1].first;
        if (vConcepto->currentIndex() == 1) f.naturaleza = QLatin1Char('E');
        if (vConcepto->currentIndex() == 2) f.naturaleza = QLatin1Char('S');
        const QList<FilaMovimiento> filas = m_docs->Lista(f);
        mt::UpdateGuard guarda(*mInventarios);
        mInventarios->clear();
        mInventarios->reserve(int(filas.size()));
        for (const FilaMovimiento& m : filas)
            mInventarios->append({m.id, m.folio, m.estatus, m.almacenId, m.almacen, m.fecha, m.usuario,
                                  m.folioCompleto, m.descripcion, m.naturaleza, m.conceptoId, m.concepto,
                                  m.almacenDestinoId, m.sucursalId});
    } catch (const std::exception& e) {
        pCargando->hide();
        QApplication::restoreOverrideCursor();
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    if (!SortOrder.isEmpty())
        mInventarios->setOrderByNames(SortOrder, OrderDesc);
    else
        mInventarios->setOrderByNames(QStringLiteral("Fecha"));
    pCargando->hide();
    QApplication::restoreOverrideCursor();
    rbFolio->setChecked(true);
    Busca->clear();
    Busca->setFocus();
    irA(renglon);
}

void TfListaMovimientos::ordenCambio(int columna, Qt::SortOrder orden) {
    if (columna < 0 || columna >= Modelo->columnCount()) return;
    SortOrder = Modelo->column(columna).field;
    OrderDesc = orden == Qt::DescendingOrder;
    mInventarios->setOrderByNames(SortOrder, OrderDesc);
}

void TfListaMovimientos::buscaCambio(const QString& texto) {
    if (PasaBusquedaAMayusculas(Busca, texto)) return;
    BusquedaLibreLista(m_listaP, texto, QStringLiteral(" "));
    mInventarios->refilter();
    if (!Grid->currentIndex().isValid()) irA(0);
}

void TfListaMovimientos::irA(int renglon) { IrARenglon(Grid, renglon); }

bool TfListaMovimientos::Mueve(int delta) {
    const QModelIndex actual = Grid->currentIndex();
    if (!actual.isValid()) return false;
    const int destino = actual.row() + delta;
    if (destino < 0 || destino >= Modelo->rowCount()) return false;
    irA(destino);
    return true;
}

std::optional<FilaMovimiento> TfListaMovimientos::filaActual() const {
    const int r = Modelo->tableRow(Grid->currentIndex());
    if (r < 0) return std::nullopt;
    const mt::Table& t = *mInventarios;
    FilaMovimiento m;
    m.id = t.integer(r, fID);
    m.folio = t.text(r, fFolio);
    m.estatus = t.text(r, fEstatus);
    m.almacenId = t.integer(r, fAlmacen_ID);
    m.almacen = t.text(r, fAlmacen);
    m.fecha = t.date(r, fFecha);
    m.usuario = t.text(r, fUsuario);
    m.folioCompleto = t.text(r, fFolio_Completo);
    m.descripcion = t.text(r, fDescripcion);
    m.naturaleza = t.text(r, fConcepto);
    m.conceptoId = t.integer(r, fConcepto_ID);
    m.concepto = t.text(r, fConcepto_Nombre);
    m.almacenDestinoId = t.integer(r, fAlmacen_Destino);
    m.sucursalId = t.integer(r, fSucursal_Id);
    return m;
}

void TfListaMovimientos::Abrir() {
    if (Modelo->rowCount() == 0 || !Grid->currentIndex().isValid()) return;
    if (m_editor) return; // one movement window at a time
    if (!TieneAcceso(Modulo, 2, QStringLiteral("consultar un inventario."))) return;
    abreEditor(false);
}

void TfListaMovimientos::Nuevo() {
    if (m_editor) return;
    if (!TieneAcceso(Modulo, 4, QStringLiteral("hacer un nuevo inventario."))) return;
    abreEditor(true);
}

void TfListaMovimientos::abreEditor(bool nuevo) {
    QPointer<TfListaMovimientos> yo(this);
    auto* w = new Tfinv_movimientos(this, m_c, m_registro);
    m_editor = w;
    if (nuevo) w->PreparaDesdeLista();
    w->ShowModal();
    if (!yo) return;
    m_editor = nullptr;
    w->deleteLater();
    SetDate();
}

bool TfListaMovimientos::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return TMForm::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == Busca) {
        if (enter) {
            Abrir();
            return true;
        }
        if (TeclaBusquedaEnRejilla(k, Busca, Grid)) return true;
    } else if (o == Grid) {
        if (TeclaRejillaABusqueda(k, Busca, IniciaBusquedaDocumentos)) return true;
        if (enter) {
            if (bAbrir->isEnabled()) Abrir();
            return true;
        }
    }
    return TMForm::eventFilter(o, e);
}

Tfinv_movimientos* TfListaMovimientos::editor() const { return m_editor; }
