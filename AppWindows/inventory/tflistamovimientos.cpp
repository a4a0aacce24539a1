/*
 * Lists inventory documents in a grid and opens the movement window on the current one or on a new
 * one. Each reload turns the chosen period, status, warehouse and nature into a FiltroMovimientos,
 * asks InvDocumentos for the rows and appends them to a memory table. That table is the sole copy
 * of the rows, so the current document is rebuilt from its fields when needed. The first show
 * restores the stored filters before the first load, and a status choice is stored, applied and
 * then reloaded.
 */
#include "tflistamovimientos.h"

#include "base/accesos.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/tfacceso.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <stdexcept>

QPointer<TfListaMovimientos> fListaMovimientos;

namespace {

constexpr int Modulo = modulo::Movimientos;

// "05-Ene-2025 "
QString fechaLista(const QDate& d) {
    // The check also protects the month lookup, since an invalid date has month 0.
    if (!d.isValid()) return QString();
    return QStringLiteral("%1-%2-%3 ")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(ShortMonths[size_t(d.month())])
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

} // namespace

void registraMovimientos() {
    registraModulo(Modulo, QStringLiteral("TfListaMovimientos"), [](QWidget* parent) -> TMForm* {
        Modulos* p = programa();
        // The constructor takes references, so the window cannot be built without a running
        // program. The exception leaves the factory before anything is allocated and goes to
        // whoever asked for the window.
        if (!p) throw std::runtime_error("no hay conexión con la empresa");
        auto* w = new TfListaMovimientos(p->conexionesSesion(), p->registroSesion(), parent);
        fListaMovimientos = w;
        return w;
    });
}

// The window keeps references to the connections and the registry and gives the same two to
// InvDocumentos, so both must outlive it.
TfListaMovimientos::TfListaMovimientos(Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : VentanaListaDocumentos(parent, QStringLiteral("Inventarios"), QStringLiteral("VisorENTRADAS"),
                             Barra::TextoAlLado),
      m_c(c), m_registro(registro), m_docs(std::make_unique<InvDocumentos>(c, registro)) {
    setWindowTitle(QStringLiteral("Lista de movimientos de inventario."));
    setObjectName(QStringLiteral("fListaMovimientos"));
    setAutoFillBackground(true); // module windows share the main window's panel

    using mt::Field;
    using mt::Type;
    // This order is shared by enum Campo, whose constants are column numbers, and by the
    // positional append in llenaFilas. A new field has to go at the same position in all three.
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
    auto* modelo = new mt::TableModel(mInventarios, this);
    modelo->setColumns({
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
    m_ordenInicial = QStringLiteral("Fecha");
    construyeLista(mInventarios, modelo, false);

    bAbrir = botonBarra(QStringLiteral("Abrir"), QStyle::SP_DialogOpenButton);
    bAbrir->setToolTip(QStringLiteral("Abrir la venta"));
    bNuevo = botonBarra(QStringLiteral("Nuevo"), QStyle::SP_FileIcon);
    connect(bNuevo, &QToolButton::clicked, this, [this] { Nuevo(); });
    bPeriodo = botonBarra(QStringLiteral("Periodo que se muestra"), QStyle::SP_FileDialogDetailedView);
    etiquetaPeriodo();
    lbPeriodo->setFrameShape(QFrame::StyledPanel);
    bEstatus = botonBarra(QStringLiteral("Todos"), QStyle::SP_FileDialogListView);
    QActionGroup* grupo = nullptr;
    QMenu* menu = menuBarra(bEstatus, &grupo);
    // The outer captures are by reference because the helper runs only inside this constructor.
    // The click handler lives longer and therefore holds its own copy of valor.
    auto accion = [&](const QString& texto, int valor) {
        QAction* a = opcionMenu(menu, grupo, texto);
        connect(a, &QAction::triggered, this, [this, valor] { EstatusClick(valor); });
        return a;
    };
    aCancelados = accion(QStringLiteral("Cancelados"), EstatusCancelados);
    aAplicados = accion(QStringLiteral("Aplicados"), EstatusAplicados);
    aTodos = accion(QStringLiteral("Todos"), EstatusTodos);
    aTodos->setChecked(true);
    vAlmacen = filtroBarra(QStringLiteral("Almacén"), &lbAlmacen);
    vAlmacen->setToolTip(QStringLiteral("Filtrar por almacén"));
    vConcepto = filtroBarra(QStringLiteral("Concepto"), &lbConcepto);
    // The positions carry meaning: llenaFilas reads index 1 as nature "E" and index 2 as "S", and
    // 0 sets no filter. Adding or moving an entry means changing that code too.
    vConcepto->addItems({QStringLiteral("Todos"), QStringLiteral("Entrada"), QStringLiteral("Salida")});
    cierraBarra();

    rbFolio = campoBusqueda(QStringLiteral("&Folio"), fFolio);
}

TfListaMovimientos::~TfListaMovimientos() {
    Closing = true;
    if (fListaMovimientos == this) fListaMovimientos = nullptr;
}

// Fills the filters first and loads once at the end. An exception skips the remaining steps, is
// shown, and the list still loads with the filters as they then stand.
void TfListaMovimientos::primeraVez() {
    try {
        leePeriodo();
        // the framed period text keeps its natural width until a period is chosen
        lbPeriodo->setMinimumWidth(15);
        lbPeriodo->setMaximumWidth(QWIDGETSIZE_MAX);
        llenaAlmacenes(vAlmacen, QStringLiteral("Todos"), m_docs->Almacenes());
        vConcepto->setCurrentIndex(0);
        // the count list stores values this list has no choice for (pending, sent): they show all
        const QString guardado =
            ajustes::Lee(m_registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers));
        // The number must turn back into the same text, which rejects values that are not plain
        // numbers. "4" gives 4 and selects "Aplicados"; "2" is a number but no choice here, and
        // "03" differs from "3", so both show all.
        const int v = Str2Int(guardado);
        ponEstatus(Trim(guardado) == QString::number(v) && (v == EstatusCancelados || v == EstatusAplicados)
                       ? v
                       : EstatusTodos);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    Closing = false;
    Recarga();
}

void TfListaMovimientos::ponEstatus(int valor) {
    m_estatus = valor;
    QAction* a = valor == EstatusCancelados ? aCancelados : valor == EstatusAplicados ? aAplicados : aTodos;
    a->setChecked(true);
    // Kept for readers outside this class: llenaFilas filters by m_estatus and not by this letter.
    cEstatus = valor == EstatusCancelados  ? QStringLiteral("S")
               : valor == EstatusAplicados ? QStringLiteral("N")
                                           : QStringLiteral("O");
    bEstatus->setText(a->text());
}

// The choice is applied and the list reloaded even when saving fails; the user sees the error and
// the filter holds for this session.
void TfListaMovimientos::EstatusClick(int valor) {
    try {
        ajustes::Guarda(m_registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers), valor);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    ponEstatus(valor);
    Recarga();
}

void TfListaMovimientos::recargaFilas(bool limpiaBusqueda) {
    if (limpiaBusqueda) Busca->clear();
    Recarga();
}

void TfListaMovimientos::llenaFilas() {
    FiltroMovimientos f;
    if (periodo().cPeriodo != periodo::Todos) f.periodo = LimitesPeriodo(periodo(), QDate::currentDate());
    // Here "S" and "N" answer whether the document is cancelled, so "Aplicados" asks for those
    // that are not. The "S" given to naturaleza below means "Salida" instead.
    if (m_estatus == EstatusCancelados)
        f.cancelado = QStringLiteral("S");
    else if (m_estatus == EstatusAplicados)
        f.cancelado = QStringLiteral("N");
    // A warehouse id of 0 or less counts as no choice and leaves the filter out.
    if (const int a = almacenElegido(vAlmacen); a > 0) f.almacenId = a;
    if (vConcepto->currentIndex() == 1) f.naturaleza = QLatin1Char('E');
    if (vConcepto->currentIndex() == 2) f.naturaleza = QLatin1Char('S');
    const QList<FilaMovimiento> filas = m_docs->Lista(f);
    mInventarios->reserve(int(filas.size()));
    // Values are matched to fields by position alone, so their order must follow the field list in
    // the constructor. The nature goes to the field Concepto and the concept's name to
    // Concepto_Nombre.
    for (const FilaMovimiento& m : filas)
        mInventarios->append({m.id, m.folio, m.estatus, m.almacenId, m.almacen, m.fecha, m.usuario,
                              m.folioCompleto, m.descripcion, m.naturaleza, m.conceptoId, m.concepto,
                              m.almacenDestinoId, m.sucursalId});
}

// The search box is emptied and given the focus before the move to renglon, so the user can type a
// folio straight after a load.
void TfListaMovimientos::trasCargar(int renglon) {
    Busca->clear();
    Busca->setFocus();
    irA(renglon);
}

// The reverse of the append in llenaFilas: a member added to FilaMovimiento has to be handled in
// both places, or it comes back with its default value. Without a current row the result is
// nullopt.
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
    // The names cross here: naturaleza comes from the field Concepto, and concepto from
    // Concepto_Nombre.
    m.naturaleza = t.text(r, fConcepto);
    m.conceptoId = t.integer(r, fConcepto_ID);
    m.concepto = t.text(r, fConcepto_Nombre);
    m.almacenDestinoId = t.integer(r, fAlmacen_Destino);
    m.sucursalId = t.integer(r, fSucursal_Id);
    return m;
}

// Needs a valid current row, not just a filled list. The open-window test comes before the
// permission test, so a second request ends quietly without asking for access.
void TfListaMovimientos::Abrir() {
    if (Modelo->rowCount() == 0 || !Grid->currentIndex().isValid()) return;
    if (m_editor) return; // one movement window at a time
    if (!TieneAcceso(m_c, Modulo, acceso::movimientos::Consulta, QStringLiteral("consultar un inventario."))) return;
    correEditor(new Tfinv_movimientos(this, m_c, m_registro));
}

void TfListaMovimientos::Nuevo() {
    if (m_editor) return;
    if (!TieneAcceso(m_c, Modulo, acceso::movimientos::Nuevo, QStringLiteral("hacer un nuevo inventario."))) return;
    auto* w = new Tfinv_movimientos(this, m_c, m_registro);
    // Prepared before it goes to correEditor, so the window is already set up for a new document
    // when it runs. Abrir leaves this step out, and that is what separates the two.
    w->PreparaDesdeLista();
    correEditor(w);
}

// The unchecked cast holds because Abrir and Nuevo pass nothing but Tfinv_movimientos to
// correEditor. Null stays null.
Tfinv_movimientos* TfListaMovimientos::editor() const {
    return static_cast<Tfinv_movimientos*>(m_editor.data());
}
