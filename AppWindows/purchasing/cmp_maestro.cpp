/*
 * Shows the purchase documents in a filtered, sortable list and opens the editor for a new or an
 * existing one. The menus set cTipo and cEstatus, and every load goes through llenaFilas, which
 * gathers those letters, the period, the warehouse and the user's access into one filter for
 * ListaCompras. Rows live in mCompras, whose field order is shared by the code that fills and
 * reads it. Opening goes through a replaceable function, installed by registraCompras, after the
 * access for that kind of document has been checked. The sort order is read per user at the first
 * showing and stored again at closing.
 */
#include "cmp_maestro.h"

#include "base/comun.h"
#include "base/configuracion.h"
#include "base/permisos.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/tfacceso.h"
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
#include <QTableView>
#include <QToolButton>
#include <stdexcept>

// Set by the factory in registraCompras; as a QPointer it also turns null by itself when the
// window is destroyed.
QPointer<Tfcmp_maestro> fcmp_maestro;

namespace {

// "05/01/2026 14:30"
QString fechaLista(const QDateTime& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

Tfcmp_maestro::AbreEditor& abreEditor() {
    // Built at the first call, so setAbreEditor can run at any moment of the start-up. One opener
    // serves every list window.
    static Tfcmp_maestro::AbreEditor f;
    return f;
}

} // namespace

// With nuevo false, fila is dereferenced and must not be null. Without a running programa()
// nothing opens.
void Tfcmp_maestro::abreDetalle(Tfcmp_maestro& lista, bool nuevo, QChar tipo, const FilaCompra* fila) {
    Modulos* p = programa();
    if (!p) return;
    auto* w = new Tfcmp_detalle(&lista, p->conexionesSesion(), p->registroSesion());
    if (nuevo)
        w->PreparaNuevo(tipo);
    else
        w->PreparaFila(*fila);
    // The editor takes the list's access word before it runs, so it works under the same rights.
    w->Acceso = lista.Acceso;
    lista.correEditor(w, false);
}

Tfcmp_detalle* Tfcmp_maestro::editor() const {
    // Gives nullptr both when no editor is open and when the open one is of another class.
    return qobject_cast<Tfcmp_detalle*>(m_editor.data());
}

void registraCompras() {
    // Until this runs, abre finds no opener and does nothing.
    Tfcmp_maestro::setAbreEditor(Tfcmp_maestro::abreDetalle);
    registraModulo(Tfcmp_maestro::Modulo, QStringLiteral("Tfcmp_maestro"), [](QWidget* parent) -> TMForm* {
        Modulos* p = programa();
        // The window needs the session's connections and settings, so without a session the
        // factory throws and creates nothing.
        if (!p) throw std::runtime_error("no hay conexión con la empresa");
        auto* w = new Tfcmp_maestro(p->conexionesSesion(), p->registroSesion(), parent);
        fcmp_maestro = w;
        return w;
    });
}

void Tfcmp_maestro::setAbreEditor(AbreEditor f) {
    abreEditor() = std::move(f);
}

Tfcmp_maestro::Tfcmp_maestro(Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : VentanaListaDocumentos(parent, QStringLiteral("Compras"), QStringLiteral("VisorCOMPRAS"),
                             Barra::TextoAlLado),
      m_c(c), m_registro(registro) {
    setWindowTitle(QStringLiteral("Compras"));
    setObjectName(QStringLiteral("fcmp_maestro"));
    setAutoFillBackground(true); // module windows share the main window's panel

    using mt::Field;
    using mt::Type;
    // llenaFilas appends its values by position in this order, and the f... indexes used to read
    // them must follow it too. A field added or moved here has to be changed in all of them.
    mCompras = new mt::Table(
        {Field{QStringLiteral("docto_cm_id"), Type::Integer}, Field{QStringLiteral("folio"), Type::Text, 9},
         Field{QStringLiteral("fecha"), Type::DateTime}, Field{QStringLiteral("proveedor"), Type::Text, 100},
         Field{QStringLiteral("almacen"), Type::Text, 50}, Field{QStringLiteral("Estatus"), Type::Text, 30},
         Field{QStringLiteral("Tipo"), Type::Text, 20}, Field{QStringLiteral("CFD"), Type::Bool}},
        this);
    mCompras->addIndexByNames(QStringLiteral("fecha"), QStringLiteral("fecha"));
    auto* modelo = new mt::TableModel(mCompras, this);
    modelo->setColumns({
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

    construyeLista(mCompras, modelo, true);
    // Columns are looked up by field name, so moving them in the list above does not break the
    // highlighting.
    Resalta->ColumnaCheck = Modelo->columnOf(u"CFD");
    Resalta->Columna = Modelo->columnOf(u"folio");
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* icono = new QLabel(barra()->parentWidget());
    icono->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(24, 24));
    barra()->addWidget(icono);
    bNuevo = botonBarra(QStringLiteral("Nuevo"), QStyle::SP_FileIcon);
    QMenu* mn = menuBarra(bNuevo);
    aNuevoOrden = opcionMenu(mn, nullptr, QStringLiteral("Orden de compra"));
    aNuevoCompra = opcionMenu(mn, nullptr, QStringLiteral("Compra"));
    aNuevoRecepcion = opcionMenu(mn, nullptr, QStringLiteral("Recepción de mercancía"));
    connect(aNuevoOrden, &QAction::triggered, this, [this] { Nuevo(QLatin1Char('O')); });
    connect(aNuevoCompra, &QAction::triggered, this, [this] { Nuevo(QLatin1Char('C')); });
    connect(aNuevoRecepcion, &QAction::triggered, this, [this] { Nuevo(QLatin1Char('R')); });
    bAbrir = botonBarra(QStringLiteral("Abrir"), QStyle::SP_DialogOpenButton);
    bPeriodo = botonBarra(QStringLiteral("Periodo"), QStyle::SP_FileDialogDetailedView);
    bPeriodo->setToolTip(QStringLiteral("Periodo que se muestra"));
    etiquetaPeriodo();
    lbPeriodo->setStyleSheet(QStringLiteral("color: red;"));
    // a choice of the menu with its letter
    auto opcion = [this](QMenu* m, QActionGroup* g, const QString& texto, auto accion, char letra) {
        QAction* a = opcionMenu(m, g, texto);
        // The letter and the member function are captured by value, since the connection outlives
        // this constructor. Status and kind options share this helper and differ only in the
        // function they call.
        connect(a, &QAction::triggered, this, [this, accion, letra] { (this->*accion)(QLatin1Char(letra)); });
        return a;
    };
    QActionGroup* g = nullptr;
    bEstatus = botonBarra(QStringLiteral("Estatus"), QStyle::SP_FileDialogListView);
    QMenu* me = menuBarra(bEstatus, &g);
    aCanceladas = opcion(me, g, QStringLiteral("Canceladas"), &Tfcmp_maestro::EstatusClick, 'C');
    aDevueltas = opcion(me, g, QStringLiteral("Devueltas"), &Tfcmp_maestro::EstatusClick, 'D');
    aPendientes = opcion(me, g, QStringLiteral("Pendientes"), &Tfcmp_maestro::EstatusClick, 'P');
    aNormales = opcion(me, g, QStringLiteral("Normales"), &Tfcmp_maestro::EstatusClick, 'N');
    aTodas = opcion(me, g, QStringLiteral("Todas"), &Tfcmp_maestro::EstatusClick, 'T');
    aTodas->setChecked(true);
    bTipo = botonBarra(QStringLiteral("Tipo"), QStyle::SP_FileDialogInfoView);
    // The second menuBarra call receives g again, so the options of the kind menu use the group it
    // gives and not the one used for the statuses. The underscore keeps the variable apart from
    // the namespace mt.
    QMenu* mt_ = menuBarra(bTipo, &g);
    aTipoOrden = opcion(mt_, g, QStringLiteral("Orden de compra"), &Tfcmp_maestro::TipoClick, 'O');
    aTipoCompra = opcion(mt_, g, QStringLiteral("Compra"), &Tfcmp_maestro::TipoClick, 'C');
    aTipoRecepcion = opcion(mt_, g, QStringLiteral("Recepción de mercancía"), &Tfcmp_maestro::TipoClick, 'R');
    aTipoTodos = opcion(mt_, g, QStringLiteral("Todos"), &Tfcmp_maestro::TipoClick, 'T');
    aTipoTodos->setChecked(true);
    vAlmacen = filtroBarra(QStringLiteral("Almacén"), &lbAlmacen);
    vAlmacen->setToolTip(QStringLiteral("Filtrar por almacén"));
    vAlmacen->setMaxVisibleItems(20);
    cierraBarra();

    rbProveedor = campoBusqueda(QStringLiteral("&Proveedor"), fProveedor);
    rbFolio = campoBusqueda(QStringLiteral("&Folio"), fFolio);
    // The checked button and FieldIndex must name the same field, or the first search would look
    // in a column other than the one marked.
    rbFolio->setChecked(true);
    FieldIndex = fFolio;
}

Tfcmp_maestro::~Tfcmp_maestro() {
    // Another window may have been created since and taken the global pointer; only the window it
    // points to clears it.
    if (fcmp_maestro == this) fcmp_maestro = nullptr;
}

void Tfcmp_maestro::alCerrar() {
    guardaOrden();
}

void Tfcmp_maestro::primeraVez() {
    // Period, warehouses and sort order are read before Recarga, which fills and orders the rows
    // by them. A failure is shown and skips the reads after it, but the list still loads with the
    // values the members then hold.
    try {
        leePeriodo();
        llenaAlmacenes(vAlmacen, QStringLiteral(" < Todos >"), AlmacenesCompras(m_c));
        SortOrder = ajustes::Lee(m_registro, ajustes::orden_val.deUsuario(GlobalClavePers));
        OrderDesc =
            ajustes::Lee(m_registro, ajustes::orden_tipo.deUsuario(GlobalClavePers)) == QLatin1String("S");
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    // Brings the menus and button texts in line with the current letters; neither call loads rows.
    ponTipo(cTipo);
    ponEstatus(cEstatus);
    Closing = false;
    Recarga();
}

void Tfcmp_maestro::guardaOrden() {
    // A failure to store is shown and caught here, so the exception does not leave alCerrar. The
    // letters "S" and "N" match the comparison made in primeraVez.
    try {
        ajustes::Guarda(m_registro, ajustes::orden_val.deUsuario(GlobalClavePers), SortOrder);
        ajustes::Guarda(m_registro, ajustes::orden_tipo.deUsuario(GlobalClavePers),
                        OrderDesc ? QStringLiteral("S") : QStringLiteral("N"));
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
}

void Tfcmp_maestro::ponTipo(QChar tipo) {
    // llenaFilas reads this letter at the next load; the caller decides when to reload. A letter
    // other than O, C or R marks the option for all kinds.
    cTipo = tipo;
    QAction* a = tipo == QLatin1Char('O')   ? aTipoOrden
                 : tipo == QLatin1Char('C') ? aTipoCompra
                 : tipo == QLatin1Char('R') ? aTipoRecepcion
                                            : aTipoTodos;
    // setChecked does not emit triggered, so marking the option from code does not run TipoClick
    // again.
    a->setChecked(true);
    bTipo->setText(tipo == QLatin1Char('O')   ? QStringLiteral("Orden")
                   : tipo == QLatin1Char('C') ? QStringLiteral("Compra")
                   : tipo == QLatin1Char('R') ? QStringLiteral("Recepción")
                                              : QStringLiteral("Tipo: Todos"));
}

void Tfcmp_maestro::ponEstatus(QChar estatus) {
    cEstatus = estatus;
    QAction* a = estatus == QLatin1Char('P')   ? aPendientes
                 : estatus == QLatin1Char('C') ? aCanceladas
                 : estatus == QLatin1Char('D') ? aDevueltas
                 : estatus == QLatin1Char('N') ? aNormales
                                               : aTodas;
    // As in ponTipo, marking the option does not come back through EstatusClick.
    a->setChecked(true);
    bEstatus->setText(estatus == QLatin1Char('P')   ? QStringLiteral("Pendiente")
                      : estatus == QLatin1Char('C') ? QStringLiteral("Cancelada")
                      : estatus == QLatin1Char('D') ? QStringLiteral("Devuelta")
                      : estatus == QLatin1Char('N') ? QStringLiteral("Normal")
                                                    : QStringLiteral("Estatus: Todos"));
}

void Tfcmp_maestro::TipoClick(QChar tipo) {
    // 'T' needs no question to the user's access here, because llenaFilas limits it to the kinds
    // TiposConsultables gives.
    bool ok = true;
    if (tipo == QLatin1Char('C'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::ConsultaCompra, QStringLiteral("consultar compras"));
    else if (tipo == QLatin1Char('O'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::ConsultarOrden,
                         QStringLiteral("consultar ordenes de compra"));
    else if (tipo == QLatin1Char('R'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::ConsultaRecepcion,
                         QStringLiteral("consultar recepciones de compra"));
    if (!ok) {
        // The click has already marked the refused option in the menu; cTipo still holds the
        // former kind, so this puts the mark and the button text back. The rows are left as they
        // are.
        ponTipo(cTipo);
        return;
    }
    ponTipo(tipo);
    LlenarGrid();
}

void Tfcmp_maestro::EstatusClick(QChar estatus) {
    ponEstatus(estatus);
    LlenarGrid();
}

void Tfcmp_maestro::recargaFilas(bool limpiaBusqueda) {
    // The flag stays up through both the clearing of the search box and the reload, so code run by
    // either can tell this case from an ordinary load.
    recargaDelEditor = true;
    if (limpiaBusqueda) Busca->clear();
    Recarga();
    recargaDelEditor = false;
}

void Tfcmp_maestro::llenaFilas() {
    FiltroCompras f;
    f.tipo = cTipo;
    // Worked out at each load from the current access word, so "all kinds" means those this user
    // may consult.
    f.consultables = TiposConsultables(Acceso);
    f.estatus = cEstatus;
    // For the period of all dates f.periodo keeps its default and no limits are computed.
    // Otherwise they are worked out with today's date at each load, not once when the period is
    // chosen.
    if (periodo().cPeriodo != periodo::Todos) f.periodo = LimitesPeriodo(periodo(), QDate::currentDate());
    // Zero or less means no warehouse was picked, and almacenId stays 0, which adds no condition.
    if (const int a = almacenElegido(vAlmacen); a > 0) f.almacenId = a;
    const QList<FilaCompra> filas = ListaCompras(m_c, f);
    mCompras->reserve(int(filas.size()));
    // The values go in the order of the fields declared in the constructor. The letters of status
    // and kind are not stored; filaActual finds them again from the texts.
    for (const FilaCompra& m : filas)
        mCompras->append({m.id, m.folio, m.fecha, m.proveedor, m.almacen, m.estatus, m.tipo, m.cfd});
}

void Tfcmp_maestro::trasCargar(int renglon) {
    Busca->clear();
    // The requested row is visited last so that the list ends on it and not on the first one.
    irA(0);
    irA(renglon);
    Grid->setFocus();
}

void Tfcmp_maestro::aplicaOrden() {
    // only the names of this list's fields: the stored value is the user's, not the program's
    QStringList campos;
    // A stored "proveedor; otro ;fecha" keeps proveedor and fecha, in that order, and drops the
    // name that is no field of the table.
    for (const QString& n : SortOrder.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (mCompras->indexOf(n.trimmed()) >= 0) campos << n.trimmed();
    if (campos.isEmpty()) {
        mCompras->setOrderByNames(QStringLiteral("folio"));
        // Section -1 takes the arrow away, so ordering by folio as a fallback does not look like a
        // choice of the user.
        Grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    mCompras->setOrderByNames(campos.join(QLatin1Char(';')), OrderDesc);
    // The header can show a single arrow, so it goes on the first field of the order. The name is
    // taken back from the table, which gives columnOf the table's own spelling whatever was
    // stored.
    const int col = Modelo->columnOf(mCompras->field(mCompras->indexOf(campos.first())).name);
    // setSortIndicator emits sortIndicatorChanged just as a click on a header does; blocked, an
    // order applied from code is not taken for a new one.
    const QSignalBlocker b(Grid->horizontalHeader());
    Grid->horizontalHeader()->setSortIndicator(col, OrderDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool Tfcmp_maestro::IrAFolio(const QString& folio) {
    for (int r = 0; r < Modelo->rowCount(); ++r) {
        // The loop counts rows as shown and tableRow turns each into a row of the table, since
        // sorting or searching can make them differ. The text is read with t, but irA needs r.
        const int t = Modelo->tableRow(Modelo->index(r, 0));
        // The table holds the short folio from ListaCompras, so the argument must be in that form;
        // the comparison is exact.
        if (t >= 0 && mCompras->text(t, fFolio) == folio) {
            irA(r);
            return true;
        }
    }
    return false;
}

std::optional<FilaCompra> Tfcmp_maestro::filaActual() const {
    const int r = Modelo->tableRow(Grid->currentIndex());
    // No current row, as in an empty list, gives nullopt, which Abrir reports to the user.
    if (r < 0) return std::nullopt;
    const mt::Table& t = *mCompras;
    FilaCompra m;
    m.id = t.integer(r, fDocto_cm_id);
    m.folio = t.text(r, fFolio);
    m.fecha = t.dateTime(r, fFecha);
    m.proveedor = t.text(r, fProveedor);
    m.almacen = t.text(r, fAlmacen);
    m.estatus = t.text(r, fEstatus);
    m.tipo = t.text(r, fTipo);
    m.cfd = t.boolean(r, fCFD);
    // Each letter's text is compared with the one shown: "Recibida" gives 'R'. An unknown status
    // has an empty text, matches none and leaves the letter null. A status added to
    // TextoEstatusCompra needs its letter here as well.
    for (QChar l : QStringLiteral("PRCFDN"))
        if (TextoEstatusCompra(l) == m.estatus) m.letraEstatus = l;
    // Abrir chooses the access to check by this letter, so a kind missing here could not be
    // opened.
    for (QChar l : QStringLiteral("COR"))
        if (TextoTipoCompra(l) == m.tipo) m.letraTipo = l;
    return m;
}

void Tfcmp_maestro::Abrir() {
    const std::optional<FilaCompra> f = filaActual();
    if (!f || f->id <= 0) {
        MsgBox(QStringLiteral("No hay datos para mostrar."), QStringLiteral("Aviso"), mb::IconInformation);
        return;
    }
    // One editor at a time: while m_editor is set, the request is dropped without a message.
    if (m_editor) return;
    // Starts false so that a row whose kind is unknown matches no branch and does not open.
    bool ok = false;
    if (f->letraTipo == QLatin1Char('C'))
        ok =
            TieneAcceso(m_c, Modulo, acceso::compras::ConsultaCompra, QStringLiteral("consultar una compra"));
    else if (f->letraTipo == QLatin1Char('O'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::ConsultarOrden,
                         QStringLiteral("consultar una orden de compra"));
    else if (f->letraTipo == QLatin1Char('R'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::ConsultaRecepcion,
                         QStringLiteral("consultar una recepción"));
    if (!ok) return;
    // The pointer is to a local value and is good only during the call; an opener that needs the
    // row later must copy it.
    abre(false, f->letraTipo, &*f);
}

void Tfcmp_maestro::Nuevo(QChar tipo) {
    if (m_editor) return;
    // As in Abrir, a letter outside O, C and R stays refused. Each kind has its own right for
    // creating, apart from the one for consulting.
    bool ok = false;
    if (tipo == QLatin1Char('O'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::NuevaOrden,
                         QStringLiteral("hacer una orden de compra nueva"));
    else if (tipo == QLatin1Char('C'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::NuevaCompra, QStringLiteral("hacer una compra nueva"));
    else if (tipo == QLatin1Char('R'))
        ok = TieneAcceso(m_c, Modulo, acceso::compras::NuevaRecepcion,
                         QStringLiteral("hacer una recepción nueva"));
    if (!ok) return;
    abre(true, tipo, nullptr);
}

void Tfcmp_maestro::abre(bool nuevo, QChar tipo, const FilaCompra* fila) {
    // fila is null for a new document and points to the chosen row otherwise; the opener relies on
    // nuevo to tell which.
    if (abreEditor()) abreEditor()(*this, nuevo, tipo, fila);
}
