/*
 * Runs the window where a physical count, or a combination of several, is captured, edited,
 * stored, sent and printed. Lines live in the memory table mDetalle, the header in widgets and
 * members such as Almacen_ID and ID_Elegido. Loading spreads a Conteo over them, conteoActual()
 * gathers them back, and the two services work on that copy. Nuevo, Combinado, Escritorio and
 * Estatus decide what each action may do, so they must be right before ponEdicion() sets the
 * controls. Code that fills the combos raises m_llenando, or the change handlers would take it for
 * a user's choice.
 */
#include "tfinv_mov.h"

#include "base/accesos.h"
#include "base/busqueda.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/folios.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/teclas_busqueda.h"
#include "comun/tfimprimirreporte.h"
#include "inventory/inv_envio.h"
#include "inventory/previsualizacion.h"
#include "inventory/sin_recalculo.h"
#include "inventory/tffiltro_linea.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <cmath>

namespace {

// Used both for the folder lookup on the first show and for the print call, so the two name the
// same folder.
const QStringList CarpetaFormas{QStringLiteral("Ostrevia"), QStringLiteral("Inventarios"),
                                QStringLiteral("Formas")};
const QString Inventarios = QStringLiteral("Inventarios");

// halves to even, as the quantity check rounds
double redondeoPar(double v) {
    // nearbyint() follows the current rounding mode, by default to nearest with ties to even: 0.5
    // gives 0, 1.5 gives 2 and 2.5 gives 2.
    return std::nearbyint(v);
}

} // namespace

// ---- Tfinv_mov -------------------------------------------------------------------------------

Tfinv_mov::Tfinv_mov(ListaDocumentosConteo* lista, QWidget* parent) : EditorDocumento(parent), m_lista(lista) {
    setWindowTitle(QStringLiteral("Inventario Físico"));
    setObjectName(QStringLiteral("finv_mov"));
    // Closing hides the window without freeing it; whoever created it stays in charge of its life.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1360, 700);
    // Without a running program both services stay null, which is why the actions test m_servicio
    // or m_envio before working. The send service takes a reference to the count service, so it is
    // created second.
    if (Modulos* p = programa()) {
        m_c = &p->conexionesSesion();
        m_reg = &p->registroSesion();
        m_servicio = std::make_unique<ServicioConteos>(*m_c, *m_reg, GlobalClavePers);
        m_envio = std::make_unique<EnvioConteos>(*m_c, *m_reg, *m_servicio, GlobalClavePers);
    }

    // The rest of the class reaches these fields by index (fID, fClave, fOrden and so on), so a
    // field added or moved here must be matched in those indexes.
    creaLineas(
        {
            {QStringLiteral("ID"), mt::Type::Int64},
            {QStringLiteral("ID_Inventario"), mt::Type::Int64},
            {QStringLiteral("ID_Articulo"), mt::Type::Integer},
            {QStringLiteral("Clave"), mt::Type::Text, 20},
            {QStringLiteral("Nombre"), mt::Type::Text, 200},
            {QStringLiteral("U_Medida"), mt::Type::Text, 20},
            {QStringLiteral("Cantidad"), mt::Type::Double},
            {QStringLiteral("Existencia"), mt::Type::Double},
            {QStringLiteral("Fecha"), mt::Type::Text, 10},
            {QStringLiteral("Fecha_Hora"), mt::Type::DateTime},
            {QStringLiteral("Folio"), mt::Type::Text, 20},
            {QStringLiteral("Usuario"), mt::Type::Text, 31},
            {QStringLiteral("Partida"), mt::Type::Integer},
            {QStringLiteral("ID_Almacen"), mt::Type::Integer},
            {QStringLiteral("Orden"), mt::Type::Integer},
        },
        {fID_Articulo, fCantidad, cClave, cCantidad}, true);
    FieldIndex = fNombre;
    {
        // Only the key and the quantity are editable; the other columns are filled from the
        // article or the stored line. The c-prefixed column indexes follow this order.
        std::vector<mt::Column> c;
        mt::Column clave{QStringLiteral("Clave"), QStringLiteral("Clave"), 120, {}, {}};
        clave.editable = true;
        c.push_back(clave);
        c.push_back({QStringLiteral("Nombre"), QStringLiteral("Artículo"), 380, {}, {}});
        c.push_back({QStringLiteral("U_Medida"), QStringLiteral("Unidad"), 70, {}, {}});
        mt::Column cant{
            QStringLiteral("Cantidad"), QStringLiteral("Cantidad"), 90, {}, [](const mt::RowRef& r) {
                // The capture line has no quantity yet and shows a blank here, not a zero.
                return r.isNull(fCantidad) ? QString() : FormatoCantidad(r.real(fCantidad));
            }};
        cant.editable = true;
        c.push_back(cant);
        c.push_back(
            {QStringLiteral("Existencia"), QStringLiteral("Existencia"), 90, {}, [](const mt::RowRef& r) {
                 // The test is on the article, not on the quantity on hand: a line with an article
                 // shows a number, the capture line shows a blank.
                 return r.isNull(fID_Articulo) ? QString() : FormatoNumero(r.real(fExistencia), 2, 2);
             }});
        c.push_back({QStringLiteral("Fecha_Hora"),
                     QStringLiteral("Fecha y Hora de Captura"),
                     160,
                     {},
                     [](const mt::RowRef& r) {
                         // An invalid date and time formats as an empty string, so a line without
                         // a capture time stays blank.
                         return r.dateTime(fFecha_Hora).toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
                     }});
        c.push_back({QStringLiteral("Folio"), QStringLiteral("Folio"), 90, {}, {}});
        c.push_back({QStringLiteral("Usuario"), QStringLiteral("Usuario"), 90, {}, {}});
        Modelo->setColumns(std::move(c));
    }
    // What a cell editor leaves is handled here and not stored as typed: a key goes to
    // capturaClave() and a quantity to editaCantidad(), which may refuse it.
    Modelo->setEditHook([this](int row, int columna, const QVariant& valor, int role) {
        if (role != Qt::EditRole) return false;
        // How the editor was closed matters: whether anything was typed decides for the key, and
        // the closing key decides which quantities are allowed.
        const auto cierre = cierreDeCelda();
        if (columna == cClave) {
            // a key cell opened and left as it was captures nothing: its line keeps its quantity
            if (!cierre.tecleado) return true;
            capturaClave(row, valor.toString());
            return true;
        }
        if (columna == cCantidad) return editaCantidad(row, valor.toString(), cierre.tecla);
        return true;
    });

    construye();

    connect(bGuardarCerrar, &QToolButton::clicked, this, &Tfinv_mov::GuardarCerrar);
    connect(bGuardarNuevo, &QToolButton::clicked, this, &Tfinv_mov::GuardarNuevo);
    connect(bModificar, &QToolButton::toggled, this, &Tfinv_mov::Modificar);
    connect(bNuevoDoc, &QToolButton::clicked, this, &Tfinv_mov::NuevoDocumento);
    connect(bCancelar, &QToolButton::clicked, this, &Tfinv_mov::Cancelar);
    connect(bEliminar, &QToolButton::clicked, this, &Tfinv_mov::Eliminar);
    connect(bNoContados, &QToolButton::clicked, this, &Tfinv_mov::NoContados);
    connect(bTomaOriginal, &QToolButton::clicked, this, &Tfinv_mov::TomaOriginal);
    connect(bPrevio, &QToolButton::clicked, this, &Tfinv_mov::Previsualizar);
    connect(bEnviar, &QToolButton::clicked, this, &Tfinv_mov::Enviar);
    connect(bImprimir, &QToolButton::clicked, this, &Tfinv_mov::Imprimir);
    connect(bArriba, &QToolButton::clicked, this, [this] { Arriba(); });
    connect(bAbajo, &QToolButton::clicked, this, [this] { Abajo(); });
    connect(bArticulos, &QToolButton::clicked, this, &Tfinv_mov::ListaArticulos);
    // clicked is not emitted by setChecked(), so EligeBusqueda() can check these buttons itself
    // without being called again.
    connect(rbClave, &QRadioButton::clicked, this, [this] { EligeBusqueda(0); });
    connect(rbNombre, &QRadioButton::clicked, this, [this] { EligeBusqueda(1); });
    connect(Busca, &QLineEdit::textChanged, this, &Tfinv_mov::buscaCambio);
    // Both combos also signal changes made by code; the handlers look at m_llenando to tell those
    // from the user's.
    connect(cbAlmacen, &QComboBox::currentIndexChanged, this, [this] { almacenCambio(); });
    connect(cbSucursal, &QComboBox::currentIndexChanged, this, [this] { sucursalCambio(); });
    connect(vDescripcion, &QPlainTextEdit::textChanged, this, [this] {
        // at most 200 characters
        if (vDescripcion->toPlainText().size() <= 200) return;
        // setPlainText() emits textChanged again, but the nested call finds 200 characters and
        // returns. Pasting 250 therefore cuts the text once and leaves the cursor at its end.
        QTextCursor cur = vDescripcion->textCursor();
        vDescripcion->setPlainText(vDescripcion->toPlainText().left(200));
        cur.movePosition(QTextCursor::End);
        vDescripcion->setTextCursor(cur);
    });

    // creation: the buttons each option of module 132 enables
    Escritorio = true;
    // Read once; opcion() tests bits of this mask for as long as the window lives, also later in
    // ponEdicion() and guarda().
    m_acceso = PalabraAcceso(modulo::Inventarios);
    bModificar->setEnabled(opcion(acceso::inventarios::Modificar));
    bNuevoDoc->setEnabled(opcion(acceso::inventarios::Nuevo));
    bCancelar->setEnabled(opcion(acceso::inventarios::Cancelar));
    bNoContados->setEnabled(opcion(acceso::inventarios::AgregarNoContados));
    bEnviar->setEnabled(opcion(acceso::inventarios::EnviarInventario));
    bImprimir->setEnabled(opcion(acceso::inventarios::Imprimir));
    bArticulos->setEnabled(opcion(acceso::inventarios::ConsultarArticulos));
    bGuardarCerrar->setEnabled(false);
    bGuardarNuevo->setEnabled(false);
    ponEdicion(false);

    if (m_servicio) {
        try {
            llenaSucursales();
        } catch (const std::exception& e) {
            MsgBox(QStringLiteral("Error al cargar las sucursales: ") + QLatin1Char('\r') +
                       QString::fromLocal8Bit(e.what()),
                   QStringLiteral("Error"), mb::IconError);
        }
        // In its own try block, so a failed branch list does not keep the settings from being
        // read.
        try {
            const AjustesConteo a = m_servicio->LeeAjustes();
            // Whether the database has the branch column decides if suc_id is taken from the main
            // branch, the settings or a later choice in the combo.
            exstsuc =
                ObjetosBase(*m_c).ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("SUCURSAL_ID"));
            UsarSucursales = a.usarSucursales;
            if (exstsuc) {
                // The main branch is the fallback and the configured one overrides it only when
                // branches are in use. With main branch 1 and configured branch 3, suc_id is 3
                // with branches on and 1 with them off.
                if (const std::optional<int> m = m_servicio->SucursalMatriz()) suc_id = *m;
                if (a.usarSucursales && a.sucursal) suc_id = *a.sucursal;
            }
            OrdenarAlf = a.ordenarAlf;
            ArtNoContadosSinExist = a.noArtSinExistencia;
        } catch (const std::exception& e) {
            MuestraError(e);
        }
    }
}

// Defaulted here, where the service classes are complete types, as deleting them through the
// unique_ptr members requires.
Tfinv_mov::~Tfinv_mov() = default;

bool Tfinv_mov::opcion(quint32 bit) const {
    return (m_acceso & bit) != 0;
}

// A new count matches no status, whatever Estatus holds, so the status refusals do not apply to
// it.
bool Tfinv_mov::estatusEs(const QString& letra) const {
    return !Nuevo && Estatus == TextoEstatusConteo(letra);
}

// A cancelled count can no longer be stored, so there is no point in asking about its changes.
bool Tfinv_mov::cierraSinPregunta() const {
    return estatusEs(estatus_conteo::Cancelado);
}

// Shows a service's message and, for a missing warehouse, takes the user to the combo. That
// refusal is recognised by its text, so the service must return this very constant.
void Tfinv_mov::muestra(const ResultadoConteo& r) {
    MuestraResultado(r);
    // after the focus moves the last capture queued
    if (r.texto == ServicioConteos::TextoSinAlmacen)
        QMetaObject::invokeMethod(
            cbAlmacen, [this] { cbAlmacen->setFocus(); }, Qt::QueuedConnection);
}

// Runs with m_llenando up, so filling the combo does not count as a branch change;
// sucursalCambio() still notes which branch ends up shown.
void Tfinv_mov::llenaSucursales() {
    m_llenando = true;
    cbSucursal->clear();
    for (const auto& [id, nombre] : m_servicio->Sucursales())
        cbSucursal->addItem(nombre, id);
    // The first item added is selected by the combo itself, so a missing or unlisted setting
    // leaves the first branch chosen.
    if (const std::optional<int> s = ajustes::LeeEntero(*m_reg, ajustes::Sucursal)) {
        const int i = cbSucursal->findData(*s);
        if (i >= 0) cbSucursal->setCurrentIndex(i);
    }
    m_llenando = false;
}

// Rebuilds the warehouse list for a branch and sets Almacen_ID to match the selection. A requested
// warehouse wins over the default the service reports. If warehouse 7 is requested and not listed,
// it is added under nombreElegido, or as "7" when that is empty.
void Tfinv_mov::llenaAlmacenes(std::optional<int> sucursal, std::optional<int> elegido,
                               const QString& nombreElegido) {
    if (!m_servicio) return;
    m_llenando = true;
    std::optional<int> predet;
    const ListaCatalogo l = m_servicio->Almacenes(sucursal, &predet);
    cbAlmacen->clear();
    for (const auto& [id, nombre] : l)
        cbAlmacen->addItem(nombre, id);
    // a stored count shows its own warehouse, also one its branch no longer lists
    if (elegido && *elegido > 0 && cbAlmacen->findData(*elegido) < 0)
        cbAlmacen->addItem(nombreElegido.isEmpty() ? QString::number(*elegido) : nombreElegido, *elegido);
    // With neither a requested nor a default warehouse the index is -1: the combo stays empty and
    // the user has to choose.
    const std::optional<int> quiere = elegido ? elegido : predet;
    cbAlmacen->setCurrentIndex(quiere ? cbAlmacen->findData(*quiere) : -1);
    // almacenCambio() ignores changes while m_llenando is up, so the member is brought into line
    // here; no selection gives 0.
    Almacen_ID = cbAlmacen->currentIndex() >= 0 ? cbAlmacen->currentData().toInt() : 0;
    m_llenando = false;
}

// Puts the controls in the state for edit mode on or off; it does not check the status, which
// Modificar() does first. It can be called again with the same value after Escritorio or Combinado
// changes.
void Tfinv_mov::ponEdicion(bool on) {
    // With its signals blocked the button can follow the mode without calling Modificar() again.
    const bool antes = bModificar->blockSignals(true);
    bModificar->setChecked(on);
    bModificar->blockSignals(antes);
    rejillaEditable(on);
    vDescripcion->setReadOnly(!on);
    vFecha->setEnabled(on && opcion(acceso::inventarios::CambiarFecha));
    // Warehouse and branch stay closed, even in edit mode, for a combination and for a count whose
    // Escritorio is false.
    cbAlmacen->setEnabled(on && Escritorio && !Combinado);
    cbSucursal->setEnabled(on && Escritorio && !Combinado);
    // A combination is not stored from here; it leaves the window through sending, so neither save
    // button opens for it.
    bGuardarCerrar->setEnabled(on && !Combinado);
    bGuardarNuevo->setEnabled(on && !Combinado);
}

// The click has already checked the button when this runs. A refusal therefore calls
// ponEdicion(false) first, which unchecks it silently before the message appears. Applied and
// cancelled counts are refused; a sent one may be edited.
void Tfinv_mov::Modificar(bool on) {
    if (on && estatusEs(estatus_conteo::Aplicado)) {
        ponEdicion(false);
        MsgBox(EnvioConteos::TextoEditarAplicado, TituloAviso, mb::IconInformation);
        return;
    }
    if (on && estatusEs(estatus_conteo::Cancelado)) {
        ponEdicion(false);
        MsgBox(EnvioConteos::TextoEditarCancelado, TituloAviso, mb::IconInformation);
        return;
    }
    if (on) entraEdicion();
    ponEdicion(on);
    if (on) alFinal();
}

void Tfinv_mov::SetButtons() {
    // setChecked(true) emits toggled only when the state changes. If edit mode is already on
    // nothing would run, so the other branch applies the control states directly.
    if (!enEdicion())
        bModificar->setChecked(true); // through Modificar
    else
        ponEdicion(true);
    if (enEdicion() && mDetalle->rowCount() == 0) lineaVacia();
}

// Keeps the status text and shows the one matching picture. A text that is none of the four, such
// as the empty one of a new count, hides them all.
void Tfinv_mov::muestraEstatus(const QString& texto) {
    Estatus = texto;
    imgAplicado->setVisible(texto == TextoEstatusConteo(estatus_conteo::Aplicado));
    imgEnviado->setVisible(texto == TextoEstatusConteo(estatus_conteo::Enviado));
    imgPendiente->setVisible(texto == TextoEstatusConteo(estatus_conteo::Pendiente));
    imgCancelado->setVisible(texto == TextoEstatusConteo(estatus_conteo::Cancelado));
}

// ---- showing and loading ----

void Tfinv_mov::showEvent(QShowEvent* e) {
    EditorDocumento::showEvent(e);
    // Only the first show loads. A later one must leave the captured lines alone and only recover
    // the keyboard.
    if (m_cargado) {
        // shown again by the picker: the modal window takes the keyboard back once it is up
        QTimer::singleShot(0, this, [this] {
            if (!isVisible()) return;
            raise();
            activateWindow();
            Grid->setFocus();
        });
        if (enEdicion()) alFinal();
        return;
    }
    if (m_lista && !m_lista->editorPorCargar()) return;
    // Both flags change before the load starts, so a load that fails is reported once and not
    // tried again on the next show.
    m_cargado = true;
    if (m_lista) m_lista->ponEditorPorCargar(false);
    try {
        if (Combinado) {
            cargaCombinado();
            // The lines of a combination come from several counts, so the columns that tell them
            // apart are opened.
            Grid->setColumnHidden(cFolio, false);
            Grid->setColumnHidden(cUsuario, false);
        } else if (Nuevo) {
            iniciaBlanco();
        } else if (m_lista) {
            // The starting value for a listed count: cargaExistente() replaces it only when the
            // count is pending, so in any other status warehouse and branch stay closed.
            Escritorio = false;
            if (const std::optional<FilaConteo> f = m_lista->filaActual()) cargaExistente(*f);
        }
        if (m_c) FolderID = CarpetaReportes(*m_c, CarpetaFormas);
    } catch (const std::exception& ex) {
        MuestraError(ex);
    }
    CalcTotal();
    EligeBusqueda(1);
    // Has to follow EligeBusqueda(), which puts the focus on the search box; on the first
    // activation the warehouse takes it back.
    if (m_primeraActivacion && !banderaArt) {
        m_primeraActivacion = false;
        cbAlmacen->setFocus();
    }
}

// Empties the capture but not the count's identity: id, folio, status and warehouse stay.
// aceptaAlmacen() relies on that, and the loading methods set those themselves afterwards.
void Tfinv_mov::limpia() {
    mDetalle->clear();
    m_partida = 0;
    Busca->clear();
    vDescripcion->clear();
    CalcTotal();
}

// Turns the window into a new, empty count in edit mode, whatever it showed before. It asks
// nothing, so callers must settle unsaved work first.
void Tfinv_mov::iniciaBlanco() {
    limpia();
    muestraEstatus(QString());
    FechaCreacion = QDateTime::currentDateTime();
    vFecha->setDate(QDate::currentDate());
    // Whatever belongs to the previous count goes, or conteoActual() would pass its folio, its
    // Microsip id and its loaded lines along with the new one.
    vFolio->clear();
    m_folioCompleto.clear();
    m_idMicrosip.reset();
    m_cargadas.clear();
    m_lineasDelErp = false;
    ID_Elegido = 0;
    IDs.clear();
    Guardado = false;
    Escritorio = true;
    if (!UsarSucursales) {
        llenaAlmacenes(std::nullopt, std::nullopt);
    } else {
        llenaAlmacenes(suc_id, std::nullopt);
        // llenaAlmacenes() lowered the flag on its way out, so it is raised again for the branch
        // selection; otherwise this would run as a user's branch change.
        m_llenando = true;
        cbSucursal->setCurrentIndex(cbSucursal->findData(suc_id));
        m_llenando = false;
    }
    // Set before SetButtons(): that path reads Combinado and Escritorio to open the fields, and
    // Nuevo to pass the status checks in Modificar().
    Combinado = false;
    Nuevo = true;
    Grid->setEnabled(true);
    SetButtons();
    if (!banderaArt) cbAlmacen->setFocus();
}

// Replaces all the lines under one update guard and restarts the Partida numbering, so the first
// line gets 1.
void Tfinv_mov::ponLineas(const QList<LineaConteo>& lineas) {
    mt::UpdateGuard g(*mDetalle);
    mDetalle->clear();
    m_partida = 0;
    for (const LineaConteo& l : lineas) {
        const int row = mDetalle->append();
        llenaLinea(row, l);
    }
}

// Writes a line over a row of the table. It does not clear first: an id of 0 or less and an
// invalid capture time leave the row's former values in place, so a reused row must be prepared by
// the caller.
void Tfinv_mov::llenaLinea(int row, const LineaConteo& l) {
    if (l.id > 0) mDetalle->set(row, fID, l.id);
    if (l.idInventario > 0) mDetalle->set(row, fID_Inventario, l.idInventario);
    mDetalle->set(row, fID_Articulo, l.articuloId);
    mDetalle->set(row, fClave, l.clave);
    mDetalle->set(row, fNombre, l.nombre);
    mDetalle->set(row, fU_Medida, l.unidad);
    mDetalle->set(row, fCantidad, l.cantidad);
    mDetalle->set(row, fExistencia, l.existencia);
    if (l.fechaHora.isValid()) {
        mDetalle->set(row, fFecha, l.fechaHora.date().toString(QStringLiteral("dd/MM/yyyy")));
        mDetalle->set(row, fFecha_Hora, l.fechaHora);
    }
    mDetalle->set(row, fFolio, l.folio);
    mDetalle->set(row, fUsuario, l.usuario);
    // Each fill takes the next number, so a line whose article is replaced counts as the latest
    // entered.
    mDetalle->set(row, fPartida, ++m_partida);
    // Zero marks a line with an article; the empty capture line has 1 and so sorts below these.
    mDetalle->set(row, fOrden, 0);
}

void Tfinv_mov::cargaExistente(const FilaConteo& fila) {
    if (!m_servicio) return;
    // read first: a load that fails leaves the window showing the count it had, lines and key together
    const Conteo c = m_servicio->Carga(fila, OrdenarAlf);
    limpia();
    ID_Elegido = c.id;
    IDs = QString::number(c.id);
    m_folioCompleto = c.folio;
    m_idMicrosip = c.idMicrosip;
    m_cargadas = c.cargadas;
    m_lineasDelErp = c.lineasDelErp;
    vDescripcion->setPlainText(c.descripcion);
    FechaCreacion = c.fechaCreacion;
    muestraEstatus(c.estatus);
    Grid->setEnabled(c.estatus != TextoEstatusConteo(estatus_conteo::Cancelado));
    // Only a pending count brings its own value; for the others the one the caller set remains.
    if (c.letra == estatus_conteo::Pendiente) Escritorio = c.escritorio;
    ponLineas(c.lineas);
    vFolio->setText(FolioCorto(c.folio));
    vFecha->setDate(c.fecha);
    suc_id = c.sucursalId;
    // The row's warehouse name is passed along for the case where the branch no longer lists this
    // warehouse.
    llenaAlmacenes(UsarSucursales ? std::optional<int>(c.sucursalId) : std::nullopt, c.almacenId,
                   fila.almacen);
    // The branch is shown without running a branch change, which would reload the warehouses and
    // could ask to drop the lines just loaded.
    m_llenando = true;
    cbSucursal->setCurrentIndex(cbSucursal->findData(c.sucursalId));
    m_llenando = false;
    Nuevo = false;
    // what a stored count shows is stored: nothing to ask or rewrite until it is edited
    Editado = false;
    Guardado = false;
    ponEdicion(false);
    QTimer::singleShot(200, this, [this] {
        // edit mode entered meanwhile keeps the cursor on its capture line
        if (!enEdicion())
            enfoca(0, cClave, false);
        else if (isVisible())
            Grid->setFocus();
    });
}

// Loads the counts selected in the list as one set of lines. A refused combination shows its
// message and leaves the window without lines from it.
void Tfinv_mov::cargaCombinado() {
    if (!m_lista || !m_envio) return;
    const QList<qint64> ids = m_lista->idsSeleccionados();
    const Combinacion cb = m_envio->JuntarDetalles(ids, ID_Elegido);
    if (!cb.resultado) {
        muestra(cb.resultado);
        return;
    }
    vFolio->setText(cb.folios);
    IDs = cb.IDs;
    m_cargadas = cb.cargadas;
    Escritorio = cb.escritorio;
    llenaAlmacenes(UsarSucursales ? std::optional<int>(suc_id) : std::nullopt, cb.almacenId, cb.almacen);
    // The combined result has not been sent yet, so it is shown as pending until enviaCombinado()
    // succeeds.
    muestraEstatus(TextoEstatusConteo(estatus_conteo::Pendiente));
    ponLineas(cb.lineas);
    Nuevo = false;
    // Keeps the mode as it is; the call is there because Escritorio has just changed and the
    // controls must follow it.
    ponEdicion(enEdicion());
}

ConteoCombinado Tfinv_mov::combinacionActual() {
    // Cleared before the visible rows are walked below, so no search text is in force while the
    // lines are gathered.
    Busca->clear();
    ConteoCombinado c;
    // IDs holds the counts separated by commas: "12,15" gives the ids 12 and 15, and empty pieces
    // are skipped.
    for (const QString& id : IDs.split(QLatin1Char(','), Qt::SkipEmptyParts))
        c.ids << id.toLongLong();
    c.idElegido = ID_Elegido;
    c.almacenId = Almacen_ID;
    c.sucursalId = suc_id;
    c.descripcion = vDescripcion->toPlainText();
    c.cargadas = m_cargadas;
    // in grid order
    const QList<LineaConteo> todas = conteoActual().lineas;
    // Links each table row to its place in conteoActual().lineas, which skips rows without an
    // article; n must count exactly the same rows. With rows A, empty, B the list is A, B and the
    // map says A is 0 and B is 1. If the grid shows B first, the lines go out as B, A.
    QHash<qint64, int> deFila;
    int n = 0;
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (!mDetalle->isNull(r, fID_Articulo)) deFila.insert(mDetalle->rowId(r), n++);
    for (int p = 0; p < mDetalle->visibleCount(); ++p) {
        const auto it = deFila.constFind(mDetalle->rowId(mDetalle->visibleRow(p)));
        // The empty capture line has no entry in the map and is left out.
        if (it != deFila.constEnd()) c.lineas << todas[*it];
    }
    return c;
}

// Sends the combination and, on success, marks it as sent and stored. Closing is left to the
// callers, since Imprimir() prints before it ends the window.
bool Tfinv_mov::enviaCombinado() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ResultadoEnvio r = m_envio->InsertarInventarioCombinado(combinacionActual());
    // Back to the normal cursor before muestra() can open a message box.
    QApplication::restoreOverrideCursor();
    if (!r) {
        muestra(r);
        return false;
    }
    muestraEstatus(TextoEstatusConteo(estatus_conteo::Enviado));
    Guardado = true;
    return true;
}

// ---- header choices ----

void Tfinv_mov::almacenCambio() {
    if (m_llenando) return;
    const int nuevo = cbAlmacen->currentIndex() >= 0 ? cbAlmacen->currentData().toInt() : 0;
    // After a "No", Almacen_ID still holds the old warehouse and the combo is set back to it, with
    // m_llenando up so the question is not asked again.
    if (aceptaAlmacen(nuevo)) return;
    m_llenando = true;
    cbAlmacen->setCurrentIndex(cbAlmacen->findData(Almacen_ID));
    m_llenando = false;
}

// Decides whether a warehouse change may go ahead. It returns false only when the user refuses to
// lose the capture, and then nothing has changed, so the caller can restore its combos from
// Almacen_ID.
bool Tfinv_mov::aceptaAlmacen(int nuevo, bool porSucursal) {
    if (nuevo == Almacen_ID) return true;
    // the lines were counted in the warehouse they have: they do not move to another one unasked,
    // whether the count is new or stored (the box is open in edit mode only); an emptied box moves
    // nothing, a branch without warehouses does
    if (Almacen_ID > 0 && (nuevo > 0 || porSucursal) && lineasConArticulo() > 0 && !pickerAbierto()) {
        if (MsgBox(QString::fromUtf8("Se perderá la captura. ¿Desea continuar?"), QStringLiteral("Cancelar"),
                   mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
            return false;
        // The count keeps its id and folio and loses its lines and description. Only a new count
        // gets today's date again; a stored one keeps its own.
        limpia();
        if (Nuevo) vFecha->setDate(QDate::currentDate());
        if (enEdicion()) lineaVacia();
    }
    Almacen_ID = nuevo;
    return true;
}

void Tfinv_mov::sucursalCambio() {
    if (cbSucursal->currentIndex() < 0) return;
    const int s = cbSucursal->currentData().toInt();
    // A change made by code is not acted on, but the branch shown is noted, since a later refusal
    // has to return to it.
    if (m_llenando) {
        m_sucursalMostrada = s;
        return;
    }
    if (UsarSucursales) {
        // the branch's warehouse is a warehouse change like a direct one
        const int anterior = m_sucursalMostrada;
        // Saved before the refill, which overwrites both the member and the combo; the name is
        // needed if the old branch does not list this warehouse.
        const int almacen = Almacen_ID;
        const QString nombre = cbAlmacen->currentText();
        // Puts the old branch back as a change by code, so the nested sucursalCambio() only notes
        // it. It also lowers m_llenando, which llenaAlmacenes() leaves raised when its read
        // throws.
        const auto vuelveSucursal = [&] {
            m_llenando = true;
            cbSucursal->setCurrentIndex(cbSucursal->findData(anterior));
            m_llenando = false;
        };
        try {
            llenaAlmacenes(s, std::nullopt);
            // The refill has already moved Almacen_ID to the new branch's default. The old value
            // goes back so that aceptaAlmacen() can compare the two. With old 3 and new 8 it asks
            // if there are lines; "Yes" leaves 8, "No" leaves 3.
            const int nuevo = Almacen_ID;
            Almacen_ID = almacen;
            if (!aceptaAlmacen(nuevo, true)) {
                // "No": the branch, its warehouses and the warehouse as they were
                vuelveSucursal();
                llenaAlmacenes(anterior, almacen, nombre);
                return;
            }
        } catch (const std::exception& e) {
            // a failed read of either list: the branch goes back, the lines stay
            vuelveSucursal();
            MuestraFallo(e);
            return;
        }
    }
    m_sucursalMostrada = s;
    // a company without branches keeps its counts without one
    if (exstsuc) suc_id = s;
}

// ---- lines ----

int Tfinv_mov::lineaVacia() {
    // An existing empty line is reused, so repeated calls do not pile up blank rows.
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->isNull(r, fID_Articulo)) return r;
    const int row = mDetalle->append();
    // Sorts the capture line after the lines with an article, which have 0; llenaLinea() resets it
    // once the line gets one.
    mDetalle->set(row, fOrden, 1);
    return row;
}

// Makes sure there is a capture line and moves the cursor to it once the current event is done.
void Tfinv_mov::alFinal() {
    lineaVacia();
    QTimer::singleShot(0, this, [this] {
        if (!enEdicion()) return;
        // Asked for again inside the timer, because the line may have been filled or removed in
        // the meantime and its index may have moved.
        const QModelIndex i = Modelo->indexOfRow(lineaVacia(), cClave);
        if (!i.isValid()) return;
        Grid->setCurrentIndex(i);
        Grid->scrollTo(i);
    });
}

// Goes from the last row up, so a removal does not shift the rows still to be visited. The row
// whose cell editor is open is kept, or the editor would lose its line.
void Tfinv_mov::quitaLineasVacias() {
    const int editando = Delegado->editorAbierto ? filaActual() : -1;
    for (int r = mDetalle->rowCount() - 1; r >= 0; --r)
        if (mDetalle->isNull(r, fID_Articulo) && r != editando) mDetalle->remove(r);
}

// Moves the cursor to a cell, at once or after the current event.
void Tfinv_mov::enfoca(int row, int columna, bool queued) {
    // The row is remembered by its id, not its index: by the time the timer fires, sorting or a
    // removal may have put another line at that index.
    auto hazlo = [this, columna, id = row >= 0 && row < mDetalle->rowCount() ? mDetalle->rowId(row) : -1] {
        const int r = id >= 0 ? mDetalle->rowOfId(id) : -1;
        QModelIndex i = r >= 0 ? Modelo->indexOfRow(r, columna) : QModelIndex();
        // When the line is gone or not shown, the cursor goes to the first visible row, if there
        // is one.
        if (!i.isValid() && Modelo->rowCount() > 0) i = Modelo->index(0, columna);
        if (!i.isValid()) return;
        Grid->setCurrentIndex(i);
        Grid->scrollTo(i);
        if (isVisible()) Grid->setFocus();
    };
    if (queued)
        QTimer::singleShot(0, this, hazlo);
    else
        hazlo();
}

// Adds an article with no line given as target, then leaves a capture line ready for the next. A
// refused article returns false and the cursor is not sent to the end.
bool Tfinv_mov::AgregaArt(int ID, double Cantidad, const QString&, const QString& FechayHora) {
    if (!agrega(ID, Cantidad, FechayHora, -1)) return false;
    alFinal();
    return true;
}

// The single path by which an article gets into the lines, whether by typed key or through
// AgregaArt(). It validates, asks if needed, picks the line and fills it; false means the lines
// are unchanged.
bool Tfinv_mov::agrega(int ID, double Cantidad, const QString& FechayHora, int filaDestino) {
    if (!m_servicio) return false;
    if (ID <= 0) return false;
    // While this is up changeEvent() does not remove empty lines, so a message box that takes the
    // activation cannot delete the line about to be filled. Fin lowers it on every way out.
    m_ocupado = true;
    struct Fin {
        bool& b;
        ~Fin() { b = false; }
    } fin{m_ocupado};
    ValidacionArticulo v;
    try {
        v = m_servicio->ValidaArticulo(ID, Almacen_ID, enEdicion(), ArtNoContadosSinExist);
    } catch (const std::exception& e) {
        MsgBox(QString::fromLocal8Bit(e.what()), TituloAviso, mb::IconInformation);
        return false;
    }
    if (v.resultado == ValidacionArticulo::Rechaza) {
        // A rejection may come without a text; the article is then turned down without a message.
        if (!v.texto.isEmpty()) MsgBox(v.texto, v.titulo, v.flags);
        return false;
    }
    if (v.resultado == ValidacionArticulo::Pregunta && MsgBox(v.texto, v.titulo, v.flags) != mb::IdYes)
        return false;

    // the edited line, else the current one when it has no article yet, else a new one
    int row = filaDestino;
    if (row < 0 || row >= mDetalle->rowCount()) {
        const int actual = filaActual();
        row = actual >= 0 && mDetalle->isNull(actual, fID_Articulo) ? actual : -1;
    }
    if (row < 0) {
        row = mDetalle->append();
    }
    QDateTime captura;
    // The formats are tried in turn until one fits: a text with hours and minutes but no seconds
    // fails the first and is read by the second. If none fits, or the text is empty, captura stays
    // invalid and goes to NuevaLinea() like that.
    if (!FechayHora.trimmed().isEmpty()) {
        for (const QString& formato :
             {QStringLiteral("dd/MM/yyyy hh:mm:ss"), QStringLiteral("dd/MM/yyyy hh:mm"),
              QStringLiteral("yyyy-MM-dd hh:mm:ss"), QStringLiteral("yyyy-MM-ddThh:mm:ss")}) {
            captura = QDateTime::fromString(FechayHora.trimmed(), formato);
            if (captura.isValid()) break;
        }
    }
    const LineaConteo l = ServicioConteos::NuevaLinea(v.articulo, Cantidad, captura);
    try {
        // Filling the line changes the fields it is sorted by, so from here on the row is found by
        // its id each time.
        const mt::RowId id = mDetalle->rowId(row);
        mt::UpdateGuard g(*mDetalle);
        // A replaced line would keep its stored id, because llenaLinea() writes ids above 0 only.
        // Cleared here, the new article does not pass for the line it replaces.
        mDetalle->setNull(mDetalle->rowOfId(id), fID);
        llenaLinea(mDetalle->rowOfId(id), l);
        row = mDetalle->rowOfId(id);
    } catch (const std::exception& e) {
        MsgBox(QString::fromLocal8Bit(e.what()), TituloAviso, mb::IconInformation);
    }
    enfoca(row, cClave);
    CalcTotal();
    return true;
}

// Capture needs a warehouse because agrega() validates every article against Almacen_ID.
bool Tfinv_mov::almacenCaptura() {
    if (!m_servicio) return false;
    if (Almacen_ID <= 0) {
        MsgBox(ServicioConteos::TextoSinAlmacen, TituloAviso, mb::IconInformation);
        cbAlmacen->setFocus();
        return false;
    }
    return true;
}

// Gives the article id for a typed key. It is -1 when the lookup itself failed and 0 when no
// article was settled on; the user is told in the first case, and in the second if the service
// supplies a text.
int Tfinv_mov::articuloDeClave(const QString& texto) {
    ClaveCapturada k;
    try {
        k = m_servicio->BuscaClave(texto);
    } catch (const std::exception& e) {
        MsgBox(QString::fromLocal8Bit(e.what()), TituloAviso, mb::IconInformation);
        return -1;
    }
    if (k.articuloId == 0 && !k.texto.isEmpty()) MsgBox(k.texto, k.titulo, mb::IconInformation);
    return k.articuloId;
}

int Tfinv_mov::agregaDeClave(int articulo, int row) {
    // a key typed on a line that has an article replaces it; on the empty line it fills it
    const int destino = row >= 0 && row < mDetalle->rowCount() ? row : -1;
    // The id is taken before agrega() runs, since the filled line may sort to another row. The row
    // returned is where the line ended up, or -1 if the article was refused.
    const mt::RowId id = destino >= 0 ? mDetalle->rowId(destino) : -1;
    // A typed key counts one unit; the quantity can then be corrected in its own cell.
    if (!agrega(articulo, 1, QString(), destino)) {
        enfoca(destino, cClave);
        return -1;
    }
    return id >= 0 ? mDetalle->rowOfId(id) : filaActual();
}

void Tfinv_mov::enfocaCaptura(int row, int columna) {
    // after the view's own move off the posted cell
    enfoca(row, columna);
}

// Checks a typed quantity and stores it exactly as read, since the rounding serves only the check.
// It answers true in every case because the edit has been dealt with, refused or not.
bool Tfinv_mov::editaCantidad(int row, const QString& texto, int tecla) {
    if (mDetalle->integer(row, fID_Articulo) <= 0) return true; // a line without article takes no quantity
    const double d = ServicioConteos::LeeCantidad(texto);
    // Enter takes a quantity that rounds to one or more; Tab or leaving the cell also takes 0; below 0,
    // not a number or TopeCantidad or more (a bar code scanned into the quantity) is no count
    const bool conEnter = tecla == Qt::Key_Return;
    // With Enter 0.5 rounds to 0 and is refused, while 0.6 rounds to 1 and is stored as 0.6. With
    // Tab both pass, and so does 0. The finite test comes first because comparisons with a value
    // that is not a number are false and would let it through.
    if (!std::isfinite(d) || d >= TopeCantidad || (conEnter ? redondeoPar(d) < 1 : d < 0)) {
        // Nothing has been written at this point, so the line still has its former quantity while
        // the user corrects the cell.
        rechazaCelda();
        MsgBox(TextoCantidadInvalida, TituloAviso, mb::IconInformation);
        enfoca(row, cCantidad);
        return true;
    }
    mDetalle->set(row, fCantidad, d);
    CalcTotal();
    // Queued so that the cursor moves only after the cell editor has finished closing.
    if (conEnter) QTimer::singleShot(0, this, [this] { enterCantidad(); });
    return true;
}

void Tfinv_mov::cantidadAceptada(int) {
    enterCantidad();
}

void Tfinv_mov::enfocaCelda(int row, int columna) {
    enfoca(row, columna, false);
}

void Tfinv_mov::enterCantidad() {
    // to the last line, with a new empty one when the last has an article
    Busca->clear();
    const int row = lineaVacia();
    enfoca(row, cClave, false);
}

// Removes the current line in edit mode only. alFinal() then provides a capture line, so deleting
// the last one does not leave an empty grid.
void Tfinv_mov::BorraLinea() {
    if (!enEdicion()) return;
    const int row = filaActual();
    if (row < 0) return;
    mDetalle->remove(row);
    alFinal();
    CalcTotal();
}

// The totals are not kept up by the table; every method that changes lines or quantities has to
// call this afterwards.
void Tfinv_mov::CalcTotal() {
    const auto [partidas, unidades] = totalesLineas();
    lbPartidas->setText(partidas > 0 ? QStringLiteral("Partidas: ") + QString::number(partidas)
                                     : QStringLiteral("Partidas:0"));
    lbUnidades->setText(partidas > 0 ? QStringLiteral("Unidades: ") + FormatoCantidad(unidades)
                                     : QStringLiteral("Unidades:0"));
}

// Takes a copy of the window as a Conteo for the services. A new count goes with id 0, whatever
// ID_Elegido still holds, which makes it an insertion and not a rewrite.
Conteo Tfinv_mov::conteoActual() const {
    Conteo c;
    c.id = Nuevo ? 0 : ID_Elegido;
    c.folio = m_folioCompleto;
    if (!Nuevo && !Estatus.isEmpty()) {
        c.estatus = Estatus;
        // Only the status text is kept in the window; its letter is found again by comparing it
        // with the four texts. For a new count both stay as Conteo sets them.
        for (const QString& l : {estatus_conteo::Pendiente, estatus_conteo::Enviado,
                                 estatus_conteo::Cancelado, estatus_conteo::Aplicado})
            if (TextoEstatusConteo(l) == Estatus) c.letra = l;
    }
    c.almacenId = Almacen_ID;
    c.sucursalId = suc_id;
    c.descripcion = vDescripcion->toPlainText();
    c.fecha = vFecha->date();
    c.fechaCreacion = FechaCreacion;
    c.idMicrosip = m_idMicrosip;
    c.escritorio = Escritorio;
    c.lineasDelErp = m_lineasDelErp;
    c.cargadas = m_cargadas;
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        // The capture line is left out, so a position in c.lineas counts lines with an article,
        // not table rows. guarda() and combinacionActual() depend on this when they go from one to
        // the other.
        if (mDetalle->isNull(r, fID_Articulo)) continue;
        LineaConteo l;
        l.id = mDetalle->int64(r, fID);
        l.idInventario = mDetalle->int64(r, fID_Inventario);
        l.articuloId = mDetalle->integer(r, fID_Articulo);
        l.clave = mDetalle->text(r, fClave);
        l.nombre = mDetalle->text(r, fNombre);
        l.unidad = mDetalle->text(r, fU_Medida);
        l.cantidad = mDetalle->real(r, fCantidad);
        l.existencia = mDetalle->real(r, fExistencia);
        l.fechaHora = mDetalle->dateTime(r, fFecha_Hora);
        l.folio = mDetalle->text(r, fFolio);
        l.usuario = mDetalle->text(r, fUsuario);
        c.lineas << l;
    }
    return c;
}

// ---- search ----

void Tfinv_mov::EligeBusqueda(int campo) {
    // One choice serves both searching and sorting: 0 is the key, anything else the name.
    FieldIndex = campo == 0 ? fClave : fNombre;
    (campo == 0 ? rbClave : rbNombre)->setChecked(true);
    ordena();
    Busca->clear();
    if (isVisible()) Busca->setFocus();
}

// The capture line (Orden 1) goes below all the others, then the chosen field sorts, and Partida
// settles ties by order of entry. Two lines of one article entered as 2 and 5 appear in that
// order.
void Tfinv_mov::ordena() {
    mDetalle->setOrder({mt::SortKey{fOrden}, mt::SortKey{FieldIndex}, mt::SortKey{fPartida}});
}

void Tfinv_mov::buscaCambio(const QString& texto) {
    buscaEnLineas(Busca, texto);
}

// ---- keys ----

bool Tfinv_mov::teclaVentana(QKeyEvent* k) {
    // Handles the window's shortcuts and returns true when the key is used up, even if the
    // matching button is disabled. Any new press forgets the key noted before.
    m_teclaAtendida = 0;
    const bool ctrl = k->modifiers() & Qt::ControlModifier;
    // F11 and F12 act on their release (TMForm), which an open cell's editor keeps to itself: typed
    // there they act on the press, and their release is then let go
    if ((k->key() == Qt::Key_F11 || k->key() == Qt::Key_F12) && k->modifiers() == Qt::NoModifier &&
        Delegado->editorAbierto) {
        // Noted so that keyReleaseEvent() drops the release that belongs to this press.
        m_teclaAtendida = k->key();
        QToolButton* b = k->key() == Qt::Key_F11 ? bGuardarCerrar : bGuardarNuevo;
        if (b->isEnabled()) b->click();
        return true;
    }
    // the grid's line goes from the grid or its open cell only: elsewhere the keys are the field's
    const QWidget* foco = QApplication::focusWidget();
    // An open cell editor is a child of the viewport, not of the grid, so both have to be tested.
    const bool enRejilla = foco && (foco == Grid || foco->parentWidget() == Grid->viewport());
    if (ctrl && (k->key() == Qt::Key_Delete || k->key() == Qt::Key_B) && enRejilla) {
        // An open editor is closed with its text discarded first; otherwise it could post a value
        // to a line that is being deleted.
        if (QWidget* ed = Delegado->editorAbierto)
            Q_EMIT Delegado->closeEditor(ed, QAbstractItemDelegate::RevertModelCache);
        BorraLinea();
        return true;
    }
    if (ctrl && k->key() == Qt::Key_G) {
        if (bGuardarCerrar->isEnabled()) bGuardarCerrar->click();
        return true;
    }
    if (ctrl && k->key() == Qt::Key_M) {
        // The shortcut only enters edit mode; leaving it takes the button.
        if (bModificar->isEnabled() && !bModificar->isChecked()) bModificar->setChecked(true);
        return true;
    }
    if (k->key() == Qt::Key_F4 && k->modifiers() == Qt::NoModifier) {
        if (bArticulos->isEnabled()) ListaArticulos();
        return true;
    }
    return false;
}

void Tfinv_mov::keyPressEvent(QKeyEvent* e) {
    // Keys from the grid and the search box have already passed through eventFilter(); this serves
    // the rest of the window.
    if (teclaVentana(e)) return;
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    EditorDocumento::keyPressEvent(e);
}

void Tfinv_mov::keyReleaseEvent(QKeyEvent* e) {
    // The action already ran on the press, and letting this release through would run it a second
    // time.
    if (m_teclaAtendida != 0 && e->key() == m_teclaAtendida) {
        m_teclaAtendida = 0;
        return;
    }
    EditorDocumento::keyReleaseEvent(e);
}

// Sees the events of the grid, its viewport and the search box before they do, and returns true
// for the ones it uses up.
bool Tfinv_mov::eventFilter(QObject* o, QEvent* e) {
    if (o == Grid && e->type() == QEvent::FocusIn) {
        // Only focus given by keyboard or mouse starts a capture line. enfoca() sets the focus by
        // code, with another reason, and so does not come back through here.
        const auto r = static_cast<QFocusEvent*>(e)->reason();
        // entering the grid: a line to capture on, at the end
        if (enEdicion() &&
            (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::MouseFocusReason) &&
            Grid->isEnabled()) {
            const bool habia = mDetalle->rowCount() > 0;
            const int row = lineaVacia();
            if (habia) enfoca(row, cClave);
        }
    }
    // With no rows there is no cell to edit, so a double click on the empty area creates the first
    // line.
    if (o == Grid->viewport() && e->type() == QEvent::MouseButtonDblClick && enEdicion() &&
        mDetalle->rowCount() == 0) {
        enfoca(lineaVacia(), cClave);
        return true;
    }
    if (e->type() != QEvent::KeyPress) return EditorDocumento::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (o == Grid) {
        if (teclaVentana(k)) return true;
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // an Enter that leaves a cell editor is the editor's: it posts the cell afterwards
            if (Delegado->editorAbierto) return false;
            if (enEdicion()) enterEnLinea();
            return true;
        }
    } else if (o == Busca) {
        // The keys that work the grid from the search box come first, and only what they leave is
        // tried as a window shortcut.
        if (TeclaBusquedaEnRejilla(k, Busca, Grid)) return true;
        if (teclaVentana(k)) return true;
    }
    return EditorDocumento::eventFilter(o, e);
}

// m_ocupado and the modal check keep the capture line while agrega() is working or a dialog of the
// program is up, since those take the activation without the user leaving the window.
void Tfinv_mov::changeEvent(QEvent* e) {
    // a line begun and never given an article goes when the window loses the focus
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && !m_ocupado && isVisible() &&
        QApplication::activeModalWidget() == nullptr)
        quitaLineasVacias();
    EditorDocumento::changeEvent(e);
}

// ---- closing ----

void Tfinv_mov::closeEvent(QCloseEvent* e) {
    // A refused closing ignores the event, so the window stays open with its edits.
    if (preguntaAlCerrar() && !confirmaCierre()) {
        if (m_lista) m_lista->ventanaLista()->raise();
        e->ignore();
        return;
    }
    if (m_lista) {
        m_lista->ventanaLista()->raise();
        // showEvent() loads a listed count only while this flag is up, so closing raises it again
        // for the next one opened.
        m_lista->ponEditorPorCargar(true);
    }
    EditorDocumento::closeEvent(e);
}

// ---- bar actions ----

void Tfinv_mov::NuevoDocumento() {
    // This is the only question asked: after "Yes" iniciaBlanco() clears the lines and header,
    // stored or not.
    if (MsgBox(QString::fromUtf8("¿Desea iniciar un nuevo documento?"), QStringLiteral("Nuevo"),
               mb::YesNo | mb::IconQuestion) != mb::IdYes)
        return;
    iniciaBlanco();
    CalcTotal();
}

// Shows the count that is delta rows away in the list. The list moves first and the window
// follows, so every way of giving up has to move the list back by -delta.
void Tfinv_mov::mueve(int delta) {
    if (enEdicion() || Combinado || !m_lista) return;
    if (!m_lista->mueveFila(delta)) return;
    // what was edited and not stored goes only when the user says so, as on closing
    if (preguntaAlCerrar() && !confirmaCierre()) {
        m_lista->mueveFila(-delta);
        return;
    }
    const std::optional<FilaConteo> f = m_lista->filaActual();
    if (!f) return;
    // Kept because it is changed before the load. cargaExistente() reads before it clears, so
    // after a failed read restoring this value leaves the window as it was.
    const bool escritorio = Escritorio;
    try {
        Escritorio = false;
        cargaExistente(*f);
    } catch (const std::exception& e) {
        // the list goes back to the count still shown
        Escritorio = escritorio;
        m_lista->mueveFila(-delta);
        MuestraError(e);
    }
    CalcTotal();
}

void Tfinv_mov::ListaArticulos() {
    if (!enEdicion()) {
        MsgBox(QString::fromUtf8("No está modificando el inventario, no se permite agregar artículos"),
               TituloAviso, mb::IconInformation);
        return;
    }
    if (Almacen_ID <= 0) {
        MsgBox(ServicioConteos::TextoSinAlmacen, TituloAviso, mb::IconInformation);
        return;
    }
    if (estatusEs(estatus_conteo::Cancelado) || estatusEs(estatus_conteo::Aplicado)) return;
    if (!programa() || !SelectorLibrePara(this)) return;
    // Posts the open cell before the picker takes over, so what was typed there is already in its
    // line.
    confirmaEdicion();
    abreSelector();
}

// Stores the count and then either closes and prints or starts a new one. It returns true only if
// the count was stored; after a refusal the window stays in edit mode with its lines.
bool Tfinv_mov::guarda(bool cerrar) {
    if (!enEdicion() || Combinado || !m_servicio) return false;
    // a refused quantity stays to be corrected: the line still holds the one before it
    if (!confirmaEdicion()) return false;
    if (lineasConArticulo() == 0) {
        Error(QString::fromUtf8("El inventario no tiene artículos"), QStringLiteral("Error"));
        return false;
    }
    if (estatusEs(estatus_conteo::Cancelado)) {
        MsgBox(QStringLiteral("No es posible guardar un inventario cancelado"), TituloAviso,
               mb::IconInformation);
        return false;
    }
    if (estatusEs(estatus_conteo::Aplicado)) {
        MsgBox(QStringLiteral("No es posible guardar un inventario aplicado"), TituloAviso,
               mb::IconInformation);
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // One copy serves the whole operation: the line number in a refusal refers to this list.
    const Conteo c = conteoActual();
    // Noted before storing. A sent count keeps its id and folio and closes the window even from
    // "save and new".
    const bool enviado = c.letra == estatus_conteo::Enviado;
    if (Nuevo) {
        try {
            // Shows the folio from the settings while the save runs. It is for display only, so a
            // failed read is ignored; the folio kept comes from the result, and a refusal clears
            // the field.
            vFolio->setText(FolioCorto(ajustes::Lee(*m_reg, ajustes::FolioInventario)));
        } catch (const std::exception&) {
        }
    }
    const ResultadoConteo r = m_envio->Guarda(c);
    QApplication::restoreOverrideCursor();
    if (!r) {
        if (Nuevo) vFolio->clear();
        muestra(r);
        if (r.linea >= 0 && r.linea < c.lineas.size()) {
            // the refused line, by its place among the lines with an article
            int n = -1;
            for (int row = 0; row < mDetalle->rowCount(); ++row)
                if (!mDetalle->isNull(row, fID_Articulo) && ++n == r.linea) enfoca(row, cCantidad);
        }
        return false;
    }
    if (!enviado) {
        ID_Elegido = r.id;
        if (!r.folio.isEmpty()) m_folioCompleto = r.folio;
    }
    if (cerrar || enviado) {
        Guardado = true;
        ponEdicion(false);
        // Copied before Termina() ends the window, so the print does not depend on the member
        // afterwards.
        const qint64 id = ID_Elegido;
        Termina(1);
        if (opcion(acceso::inventarios::Imprimir)) imprime(id);
    } else {
        // The count just stored leaves the window, and its id and folio go with it, so the next
        // save creates another.
        iniciaBlanco();
        CalcTotal();
    }
    return true;
}

void Tfinv_mov::GuardarCerrar() {
    guarda(true);
}

void Tfinv_mov::GuardarNuevo() {
    guarda(false);
}

// Prints the stored count with this id, not what the grid holds. The list's window is the parent
// when there is one, because guarda() calls this after ending the editor.
void Tfinv_mov::imprime(qint64 id) {
    if (!m_c || !m_reg) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QModelIndex actual = Grid->currentIndex();
    ImprimeDocumento(*m_c, *m_reg, GlobalClavePers, Inventarios, Inventarios, Inventarios, CarpetaFormas, id,
                     QString(), m_lista ? m_lista->ventanaLista() : this);
    QApplication::restoreOverrideCursor();
    if (actual.isValid()) Grid->setCurrentIndex(actual);
}

// Printing works from the database, so whatever is only in the window is stored first. Counts
// already cancelled, sent or applied are printed straight away, and edits to them are not stored
// here.
void Tfinv_mov::Imprimir() {
    if (!m_servicio) return;
    if (!confirmaEdicion()) return;
    if (lineasConArticulo() == 0) {
        Error(QString::fromUtf8("El inventario no tiene artículos"), QStringLiteral("Error"));
        return;
    }
    if (estatusEs(estatus_conteo::Cancelado) || estatusEs(estatus_conteo::Enviado) ||
        estatusEs(estatus_conteo::Aplicado)) {
        imprime(ID_Elegido);
        return;
    }
    if (Combinado) {
        // the combination is sent first; its print goes under the list's chosen count
        if (!enviaCombinado()) return;
        imprime(ID_Elegido);
        Termina(1);
        return;
    }
    // a pending count that was not edited prints as it is stored: a rewrite would put this
    // user on every line
    if (!Nuevo && !Editado) {
        imprime(ID_Elegido);
        return;
    }
    const Conteo c = conteoActual();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ResultadoConteo r = m_envio->Guarda(c);
    QApplication::restoreOverrideCursor();
    if (!r) {
        muestra(r);
        return;
    }
    // What was just written becomes the loaded state, so a later save or send from this window
    // starts from those lines.
    m_cargadas = r.guardadas;
    // From here the count is an existing one. If Nuevo stayed up, conteoActual() would give id 0
    // and the next save would insert it again.
    if (Nuevo) {
        ID_Elegido = r.id;
        m_folioCompleto = r.folio;
        vFolio->setText(FolioCorto(r.folio));
        Nuevo = false;
        muestraEstatus(TextoEstatusConteo(estatus_conteo::Pendiente));
    }
    Guardado = true;
    if (m_lista) {
        // The list is read again before selecting, since a count stored for the first time is not
        // among its rows yet.
        m_lista->recargaFilas(false);
        m_lista->seleccionaId(ID_Elegido);
    }
    ponEdicion(false);
    imprime(ID_Elegido);
}

void Tfinv_mov::Cancelar() {
    if (Nuevo || !m_servicio) return;
    if (Combinado) return;
    if (estatusEs(estatus_conteo::Cancelado)) {
        MsgBox(QString::fromUtf8("El documento ya está cancelado."), QStringLiteral("Aviso"),
               mb::IconInformation);
        return;
    }
    if (estatusEs(estatus_conteo::Aplicado)) {
        MsgBox(QStringLiteral("El documento ya fue aplicado."), QStringLiteral("Aviso"), mb::IconInformation);
        return;
    }
    if (estatusEs(estatus_conteo::Enviado)) {
        MsgBox(QStringLiteral("El documento ya fue enviado."), QStringLiteral("Aviso"), mb::IconInformation);
        return;
    }
    if (MsgBox(QStringLiteral("¿Desea cancelar el inventario?"), QStringLiteral("Cancelar"),
               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    // The checks above use the status this window shows. The service can still refuse, for
    // instance after a send from elsewhere.
    const ResultadoConteo r = m_servicio->Cancela(ID_Elegido);
    if (!r) {
        // refused (a lock, a send): the window stays as it was, edits and edit mode
        muestra(r);
        return;
    }
    ponEdicion(false);
    // From this moment cierraSinPregunta() holds and closing asks nothing about the count.
    muestraEstatus(TextoEstatusConteo(estatus_conteo::Cancelado));
    Grid->setEnabled(false);
}

// Deletes a stored count that is still pending: cancelled, applied and sent ones are each refused
// with their own message, and a combination is ignored because it is not one stored count.
void Tfinv_mov::Eliminar() {
    if (Nuevo || Combinado || !m_servicio) return;
    if (estatusEs(estatus_conteo::Cancelado)) {
        MsgBox(QString::fromUtf8("El documento está cancelado, No se puede eliminar."),
               QStringLiteral("Aviso"), mb::IconInformation);
        return;
    }
    if (estatusEs(estatus_conteo::Aplicado)) {
        MsgBox(QStringLiteral("El documento fue aplicado, No se puede eliminar."), QStringLiteral("Aviso"),
               mb::IconInformation);
        return;
    }
    if (estatusEs(estatus_conteo::Enviado)) {
        MsgBox(QStringLiteral("El documento fue enviado, No se puede eliminar."), QStringLiteral("Aviso"),
               mb::IconInformation);
        return;
    }
    if (MsgBox(QStringLiteral("¿Desea eliminar el documento?"), QStringLiteral("Eliminar"),
               mb::YesNo | mb::IconQuestion) != mb::IdYes)
        return;
    const ResultadoConteo r = m_servicio->Elimina(ID_Elegido);
    if (!r) {
        muestra(r);
        return;
    }
    // Marked before closing, in the same order as after a save or a send: there is nothing left to
    // store.
    Guardado = true;
    Termina(1);
}

void Tfinv_mov::NoContados() {
    if (!enEdicion() || !m_servicio) return;
    // Posts the open cell, so its article is among the lines handed to the service further down.
    confirmaEdicion();
    if (lineasConArticulo() == 0) {
        Error(QString::fromUtf8("El inventario no tiene artículos"), QStringLiteral("Error"));
        return;
    }
    if (estatusEs(estatus_conteo::Cancelado)) {
        MsgBox(QStringLiteral("No es posible guardar un inventario cancelado"), TituloAviso,
               mb::IconInformation);
        return;
    }
    if (estatusEs(estatus_conteo::Aplicado)) {
        MsgBox(QStringLiteral("No es posible guardar un inventario aplicado"), TituloAviso,
               mb::IconInformation);
        return;
    }
    if (estatusEs(estatus_conteo::Enviado)) {
        MsgBox(QString::fromUtf8("Este inventario ya se envió"), TituloAviso, mb::IconInformation);
        return;
    }
    Tffiltro_linea dlg(*m_servicio, this);
    dlg.exec();
    // Without Carga the filter means nothing, and the count stays as it was.
    if (!dlg.Carga) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The whole list is obtained before the table is touched, so a failed read leaves the
        // lines unchanged. The current lines go along so that the service knows what has been
        // counted.
        const QList<LineaConteo> nuevas =
            m_servicio->NoContados(dlg.filtro(), Almacen_ID, conteoActual().lineas, ArtNoContadosSinExist);
        // Blank rows go before the new lines are appended; alFinal() puts one back at the end.
        quitaLineasVacias();
        mt::UpdateGuard g(*mDetalle);
        for (const LineaConteo& l : nuevas)
            llenaLinea(mDetalle->append(), l);
    } catch (const std::exception& e) {
        // Restored before the error box opens, and in this branch only, because the return skips
        // the call below.
        QApplication::restoreOverrideCursor();
        MuestraError(e);
        return;
    }
    QApplication::restoreOverrideCursor();
    alFinal();
    CalcTotal();
}

// Shows the lines the service holds for this count, not those of the grid, so edits made here do
// not appear. A new, combined or pending count does nothing.
void Tfinv_mov::TomaOriginal() {
    if (Nuevo || Combinado || !m_servicio || Estatus == TextoEstatusConteo(estatus_conteo::Pendiente)) return;
    try {
        TSinRecalculo v(m_servicio->TomaOriginal(ID_Elegido, OrdenarAlf), this);
        v.exec();
    } catch (const std::exception& e) {
        MuestraError(e);
    }
}

// Stores the count if necessary and sends it. Storing and sending have separate outcomes,
// r.guardado and r, and both have to be handled.
void Tfinv_mov::Enviar() {
    if (!m_envio) return;
    if (!confirmaEdicion()) return;
    if (Combinado) {
        if (!enviaCombinado()) return;
        // The window is ended before the message, so the success text appears once the editor is
        // done with.
        Termina(1);
        MsgBox(EnvioConteos::TextoExito, TituloAviso, mb::IconInformation);
        return;
    }
    // Not const, because Enviar() writes the id, folio and loaded lines of a stored count back
    // into it.
    Conteo c = conteoActual();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ResultadoEnvio r = m_envio->Enviar(c, Editado);
    QApplication::restoreOverrideCursor();
    if (r.guardado) {
        // stored before the send, whatever the send did: a later send rewrites this count
        ID_Elegido = c.id;
        m_folioCompleto = c.folio;
        m_cargadas = c.cargadas;
        vFolio->setText(FolioCorto(c.folio));
        // Nuevo is tested before it is lowered. If a new count is stored and its send then fails,
        // the window shows it as pending with its id, and sending again rewrites that count and
        // does not create a second one.
        if (Nuevo) muestraEstatus(TextoEstatusConteo(estatus_conteo::Pendiente));
        Nuevo = false;
        Guardado = true;
        ponEdicion(false);
    }
    if (!r) {
        muestra(r);
        return;
    }
    muestraEstatus(TextoEstatusConteo(estatus_conteo::Enviado));
    Guardado = true;
    Termina(1);
    muestra(r);
}

// Computes what a send would write from the lines in the window, stored or not, and shows it. A
// combination goes through its own calculation, with the lines in grid order.
void Tfinv_mov::Previsualizar() {
    if (!m_envio) return;
    confirmaEdicion();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Busca->clear();
    const Previo p = Combinado ? m_envio->PrevisualizacionCombinada(combinacionActual())
                               : m_envio->Previsualizacion(conteoActual());
    QApplication::restoreOverrideCursor();
    if (!p.resultado) {
        muestra(p.resultado);
        // a refusal shows nothing; a failure midway shows the rows computed before it
        if (p.filas.isEmpty()) return;
    }
    TPrevio::Muestra(p, this);
}
