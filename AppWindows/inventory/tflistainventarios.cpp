/*
 * Shows the physical inventory counts in a grid and opens the count editor on one of them, on a
 * new one or on several combined. The first show restores the stored period, warehouses and
 * status, then each reload turns those filters into a FiltroConteos and copies the rows from
 * ServicioConteos into a memory table. The full records stay beside the table in m_filas, keyed by
 * id, so the current grid row can be turned back into its record. Pressing "Nuevo" takes a
 * snapshot of the ticked rows in mSeleccionados, which the editor reads through
 * idsSeleccionados().
 */
#include "tflistainventarios.h"

#include "base/accesos.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/permisos.h"
#include "base/registro.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

QPointer<TfListaInventarios> fListaInventarios;

// Hands the module registry a factory; no window exists until that factory is called. It also
// points fListaInventarios at the newest window, which the destructor takes back.
void registraInventarios() {
    registraModulo(modulo::Inventarios, QStringLiteral("TfListaInventarios"), [](QWidget* parent) -> TMForm* {
        auto* w = new TfListaInventarios(parent);
        fListaInventarios = w;
        return w;
    });
}

namespace {

// The status buttons by the value "FiltroEstatusFis" stores: the letter ("P", "E", "C", "A";
// empty for all) and the caption.
QString letraEstatus(int valor) {
    switch (valor) {
    case 1:
        return estatus_conteo::Pendiente;
    case 2:
        return estatus_conteo::Enviado;
    case 3:
        return estatus_conteo::Cancelado;
    case 4:
        return estatus_conteo::Aplicado;
    // Covers the stored 0 as well as unknown numbers: an empty letter, which stands for all
    // statuses.
    default:
        return QString();
    }
}

QString captionEstatus(int valor) {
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

// "05-Ene-2025 09:30 am"
QString textoFecha(const QDateTime& t) {
    // An invalid date gives an empty cell. The check also guards the month lookup below, because
    // an invalid QDate has month 0.
    if (!t.isValid()) return QString();
    const QDate d = t.date();
    const QTime h = t.time();
    // Converts to a 12-hour clock, where both midnight and noon leave remainder 0 and must read
    // 12. For example 00:05 gives "12:05 am", 12:05 gives "12:05 pm" and 15:05 gives "03:05 pm".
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

} // namespace

TfListaInventarios::TfListaInventarios(QWidget* parent)
    : VentanaListaDocumentos(parent, QStringLiteral("Inventarios"), QStringLiteral("VisorENTRADAS"),
                             Barra::TextoDebajo) {
    setWindowTitle(QStringLiteral("Inventarios físicos "));
    setObjectName(QStringLiteral("fListaInventarios"));
    // Without a running program both pointers stay null. conexiones() then returns null, and
    // primeraVez, Abrir and Nuevo stop early.
    if (Modulos* p = programa()) {
        m_c = &p->conexionesSesion();
        m_reg = &p->registroSesion();
    }

    // The field order must match enum Campo, because the rest of the class uses those constants as
    // column numbers. A field inserted here needs its constant at the same position, or reads and
    // writes land in the wrong column.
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
    mInventarios->addIndexByNames(QStringLiteral("iFecha"), QStringLiteral("Fecha"));
    auto* modelo = new mt::TableModel(mInventarios, this);
    {
        std::vector<mt::Column> c;
        mt::Column sel;
        sel.field = QStringLiteral("Seleccion");
        sel.caption = QString(QChar(u' '));
        sel.width = 24;
        // The tick is stored in the Seleccion field of the table itself, where Nuevo reads it.
        sel.checkable = true;
        c.push_back(sel);
        c.push_back({QStringLiteral("Folio"), QStringLiteral("Folio"), 90, {}, {}});
        // Formats for display and leaves the field a real DateTime, so the iFecha index orders by
        // time and not by the text, where "05-Ene" would come before "31-Dic".
        c.push_back({QStringLiteral("Fecha"), QStringLiteral("Fecha"), 150, {}, [](const mt::RowRef& r) {
                         return textoFecha(r.dateTime(fFecha));
                     }});
        c.push_back({QStringLiteral("Sucursal"), QStringLiteral("Sucursal"), 150, {}, {}});
        c.push_back({QStringLiteral("Almacén"), QStringLiteral("Almacén"), 180, {}, {}});
        c.push_back({QStringLiteral("Estatus"), QStringLiteral("Estatus"), 90, {}, {}});
        c.push_back({QStringLiteral("Usuario"), QStringLiteral("Usuario"), 110, {}, {}});
        c.push_back({QStringLiteral("Folio_Microsip"), QStringLiteral("Folio Microsip"), 110, {}, {}});
        modelo->setColumns(std::move(c));
    }
    m_columnaMinima = 1; // the check column
    construyeLista(mInventarios, modelo, true);
    Grid->setTabKeyNavigation(false);
    // These two are grid column positions in the order pushed above, not Campo values: 0 is the
    // tick box and 1 is Folio.
    Resalta->ColumnaCheck = 0;
    Resalta->Columna = 1;
    Busca->setMinimumWidth(260);
    Busca->setMaximumWidth(QWIDGETSIZE_MAX);

    // "Abrir", "Nuevo", period, status, warehouse, "Actualizar"
    bAbrir = botonBarra(QStringLiteral("Abrir"), QStyle::SP_DialogOpenButton);
    bNuevo = botonBarra(QStringLiteral("Nuevo"), QStyle::SP_FileIcon);
    connect(bNuevo, &QToolButton::clicked, this, [this] { Nuevo(); });
    barra()->addSpacing(8);
    bPeriodo = botonBarra(QStringLiteral("Periodo que se muestra"), QStyle::SP_FileDialogDetailedView);
    etiquetaPeriodo();
    barra()->addSpacing(8);
    bEstatus = botonBarra(captionEstatus(1), QStyle::SP_FileDialogListView);
    QActionGroup* grupo = nullptr;
    QMenu* menu = menuBarra(bEstatus, &grupo);
    accionesEstatus.resize(5);
    for (int valor : {1, 2, 3, 4, 0}) {
        QAction* a = opcionMenu(menu, grupo, captionEstatus(valor));
        a->setData(valor);
        accionesEstatus[valor] = a;
        // Qt emits triggered for a user's choice but not for setChecked, so restoring the status
        // in primeraVez neither saves it again nor starts a second reload.
        connect(a, &QAction::triggered, this, [this, valor] { EligeEstatus(valor); });
    }
    // Agrees with the initial valorEstatus of 1 and the pending letter in cEstatus. These three
    // and the button caption describe one choice and must change together.
    accionesEstatus[1]->setChecked(true);
    cbAlmacen = filtroBarra(QStringLiteral("Almacén"), &lbAlmacen);
    cierraBarra();

    rbFolio = campoBusqueda(QStringLiteral("&Folio"), fFolio);
    rbFolioMicrosip = campoBusqueda(QStringLiteral("& Folio Microsip"), fFolio_Microsip);
}

// Clears the global pointer just when it still refers to this window, so closing an older window
// does not drop a newer one.
TfListaInventarios::~TfListaInventarios() {
    if (fListaInventarios == this) fListaInventarios = nullptr;
}

// Gives the connections only when the registry is there too, since the queries in this class need
// both.
Conexiones* TfListaInventarios::conexiones() const {
    return m_reg ? m_c : nullptr;
}

// Restores the filters before the first load, so the list is queried once with the user's own
// settings. If a step throws, the steps after it are skipped and their defaults stay, for instance
// pending counts; the failure is shown and the list still loads.
void TfListaInventarios::primeraVez() {
    Conexiones* c = conexiones();
    if (!c) return;
    try {
        leePeriodo();
        llenaAlmacenes(cbAlmacen, QStringLiteral("Todos"),
                       ServicioConteos(*c, *m_reg, GlobalClavePers).Almacenes());
        int valor = 1;
        const std::optional<int> guardado = ajustes::LeeEntero(
            *m_reg, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers));
        // The stored number becomes an index into accionesEstatus, so it must lie within 0 to 4. A
        // stored 7, or nothing stored, keeps 1 (pending).
        if (guardado && *guardado >= 0 && *guardado <= 4) valor = *guardado;
        valorEstatus = valor;
        accionesEstatus[valor]->setChecked(true);
        cEstatus = letraEstatus(valor);
        bEstatus->setText(captionEstatus(valor));
    } catch (const std::exception& e) {
        MuestraFallo(e);
    }
    Closing = false;
    Recarga();
}

void TfListaInventarios::recargaFilas(bool limpiaBusqueda) {
    if (limpiaBusqueda) Busca->clear();
    Recarga();
}

// Reads the snapshot taken by the last "Nuevo", not the present ticks, so it keeps its order and
// content while the editor runs, even if the rows are reloaded.
QList<qint64> TfListaInventarios::idsSeleccionados() const {
    QList<qint64> ids;
    for (const ConteoSeleccionado& sel : mSeleccionados)
        ids << sel.ID;
    return ids;
}

// Appends to mInventarios without emptying it, so the table must already be empty. It also
// dereferences the connections and the registry, so both must exist before it is called.
void TfListaInventarios::llenaFilas() {
    FiltroConteos f;
    const RangoFechas r = LimitesPeriodo(periodo, QDate::currentDate());
    if (periodo.cPeriodo != periodo::Todos && r.activo()) f.periodo = std::make_pair(r.desde, r.hasta);
    f.estatus = cEstatus;
    if (const int a = almacenElegido(cbAlmacen); a > 0) f.almacenId = a;
    const QList<FilaConteo> filas =
        ServicioConteos(*conexiones(), *m_reg, GlobalClavePers).Lista(f);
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
        // A count without an ERP document leaves the field unset instead of storing an id of 0.
        if (x.idMicrosip) mInventarios->set(row, fID_Microsip, *x.idMicrosip);
        mInventarios->set(row, fFolio_Microsip, x.folioMicrosip);
        // Ticks do not survive a reload: each row starts unmarked.
        mInventarios->set(row, fSeleccion, false);
        mInventarios->set(row, fSucursal_Id, x.sucursalId);
        mInventarios->set(row, fSucursal, x.sucursal);
        m_filas.insert(x.id, x);
    }
}

// Goes from the grid index to the table row, then by the row's id to the stored record. The table
// row is needed because the grid's order and search can differ from the table's. No current row,
// or an id not in m_filas, gives nullopt.
std::optional<FilaConteo> TfListaInventarios::filaActual() const {
    const int row = Modelo->tableRow(Grid->currentIndex());
    if (row < 0) return std::nullopt;
    const auto it = m_filas.constFind(mInventarios->int64(row, fID));
    if (it == m_filas.constEnd()) return std::nullopt;
    return *it;
}

bool TfListaInventarios::seleccionaId(qint64 id) {
    const int row = mInventarios->find(fID, id);
    if (row < 0) return false;
    // Column 1 is Folio; column 0 holds the tick box and is kept out of the current cell. A row
    // that has no index in the model returns false and leaves the current row as it was.
    const QModelIndex i = Modelo->indexOfRow(row, 1);
    if (!i.isValid()) return false;
    Grid->setCurrentIndex(i);
    return true;
}

// Saves the choice, then applies it and reloads. A failed save is shown but does not stop the
// filter from changing for this session. Values outside 0 to 4 are ignored before they can index
// accionesEstatus.
void TfListaInventarios::EligeEstatus(int valor) {
    if (valor < 0 || valor > 4) return;
    valorEstatus = valor;
    accionesEstatus[valor]->setChecked(true);
    try {
        if (AlmacenRegistro* reg = m_reg)
            ajustes::Guarda(*reg, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers), valor);
    } catch (const std::exception& e) {
        MuestraFallo(e);
    }
    cEstatus = letraEstatus(valor);
    bEstatus->setText(captionEstatus(valor));
    Recarga();
}

// Tests for an empty list before the permission, so nobody is asked for access when there is
// nothing to open.
void TfListaInventarios::Abrir() {
    if (Modelo->rowCount() == 0) return;
    if (!m_c || !TieneAcceso(*m_c, modulo::Inventarios, acceso::inventarios::Consulta,
                             QStringLiteral("consultar un inventario.")))
        return;
    abreEditor(false, false);
}

// Builds the selection again from the ticks, then chooses the editor mode by its size. Ticked
// counts must share one warehouse, and two or more must all be pending.
void TfListaInventarios::Nuevo() {
    if (!m_c || !TieneAcceso(*m_c, modulo::Inventarios, acceso::inventarios::Nuevo,
                             QStringLiteral("hacer un nuevo inventario.")))
        return;
    mSeleccionados.clear();
    // Counted beforehand because the pending rule depends on the total: a single ticked count may
    // have any status, while with two or more even the first must be pending.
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
        // -1 means no ticked row met yet; the first one sets the warehouse for the rest. With
        // ticked rows in warehouses 3, 3 and 5, the third differs, so the selection is emptied and
        // no editor opens.
        int almacen = -1;
        for (const int r : filas) {
            if (!mInventarios->boolean(r, fSeleccion)) continue;
            if (almacen < 0) almacen = mInventarios->integer(r, fAlmacen_ID);
            if (mInventarios->integer(r, fAlmacen_ID) != almacen) {
                // Emptied before leaving, so idsSeleccionados() does not report the half-built
                // selection.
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
    // None or one ticked opens a new count, two or more a combined one: one tick gives (true,
    // false), three give (false, true).
    abreEditor(mSeleccionados.size() < 2, mSeleccionados.size() >= 2);
}

bool TfListaInventarios::abreEditor(bool nuevo, bool combinado) {
    if (m_editor) return false; // one editor at a time: the picker may have hidden the running one
    auto* ed = new Tfinv_mov(this);
    if (combinado) {
        ed->Combinado = true;
        // The current row is passed on its own and need not be one of the ticked ones. Without a
        // current row ID_Elegido keeps its initial value.
        if (const std::optional<FilaConteo> f = filaActual()) ed->ID_Elegido = f->id;
    } else {
        ed->Nuevo = nuevo;
    }
    // The mode flags are set above, before SetButtons runs on the editor.
    if (nuevo || combinado) {
        ed->bGuardarCerrar->setEnabled(true);
        ed->SetButtons();
    }
    return correEditor(ed);
}

// The cast is unchecked: it relies on m_editor holding nothing but the Tfinv_mov that abreEditor
// passes to correEditor. Null stays null.
Tfinv_mov* TfListaInventarios::editor() const {
    return static_cast<Tfinv_mov*>(m_editor.data());
}
