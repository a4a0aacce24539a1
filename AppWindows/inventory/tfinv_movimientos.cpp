/*
 * Edits one inventory movement, an entry, an exit or a transfer out, from capture to storing,
 * printing and cancelling. The lines live in the memory table mDetalle, shown through Modelo in
 * Grid, while the header lives in the boxes; Documento() gathers both into the structure that
 * m_docs stores. The first showEvent() either prepares a new document, when PreparaDesdeLista()
 * ran before it, or loads the list's current row with Carga(). Modificar() opens and closes edit
 * mode, which capture and the save commands depend on. Changes of branch, warehouse and movement
 * type cascade through the combo signals, and m_llenando mutes those handlers while code fills the
 * boxes.
 */
#include "tfinv_movimientos.h"

#include "base/accesos.h"
#include "base/busqueda.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/formatos.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/llenar.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/teclas_busqueda.h"
#include "comun/tfimprimirreporte.h"
#include "fb/statement.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cmath>

namespace {

// The same number asks for the access word and finds the program's menu action for the list.
constexpr int Modulo = modulo::Movimientos;

// Applied twice: while the user types and again when Documento() takes the text.
constexpr int LargoDescripcion = 200;

const QString TxtSinArticulos = QStringLiteral("El inventario no tiene artículos");
const QString TxtSinMovimiento = QStringLiteral("Seleccione el tipo de movimiento. ");
const QString TxtSinAlmacen = QStringLiteral("Debe seleccionar un almacén");
const QString TxtSinDestino = QStringLiteral("Debe seleccionar un almacén destino");
const QString TextoCostoInvalido = QStringLiteral("El costo especificado no es válido");
const QStringList CarpetaFormas = {QStringLiteral("Inventarios"), QStringLiteral("Formas")};

// The nearest whole number, halves to even, as the quantity checks take it.
double redondeoPar(double v) {
    // nearbyint follows the current rounding mode, half to even by default: 0.5 gives 0 and fails
    // a check for at least 1, while 0.6 gives 1 and passes.
    return std::nearbyint(v);
}

// Shows the warehouse in the box, added to its list when the list no longer holds it.
void muestraEnCombo(QComboBox* combo, int id, const QString& nombre) {
    // Zero or less means no warehouse: the box is left without a selection and nothing is added to
    // it.
    if (id <= 0) {
        combo->setCurrentIndex(-1);
        return;
    }
    // Without a name the number itself becomes the label, so warehouse 7 appears as "7".
    if (combo->findData(qint64(id)) < 0)
        combo->addItem(nombre.isEmpty() ? QString::number(id) : nombre, qint64(id));
    combo->setCurrentIndex(combo->findData(qint64(id)));
}

bool opcion(quint32 acceso, quint32 bit) {
    return (acceso & bit) != 0;
}

} // namespace

// The owner is the given parent, else the list's window, else none. The order of the body matters:
// line table and columns first, then construye(), then the connections to the widgets it made, and
// last the options and first fill, which work on those widgets.
Tfinv_movimientos::Tfinv_movimientos(ListaDocumentosMovimiento* lista, Conexiones& c, AlmacenRegistro& registro,
                                     QWidget* parent)
    : EditorDocumento(parent ? parent : lista ? lista->ventanaLista() : nullptr), m_lista(lista), m_c(c), m_registro(registro),
      m_docs(std::make_unique<InvDocumentos>(c, registro)), mConceptos(std::make_unique<mt::Table>()) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Movimientos de inventario"));
    setObjectName(QStringLiteral("finv_movimientos"));
    Tag = -1;

    using mt::Field;
    using mt::Type;
    // Cells are read and written by position through the f constants, so a field added or moved
    // here must be matched there.
    creaLineas(
        {Field{QStringLiteral("ID"), Type::Integer}, Field{QStringLiteral("ID_Articulo"), Type::Integer},
         Field{QStringLiteral("Clave"), Type::Text, 20}, Field{QStringLiteral("Nombre"), Type::Text, 200},
         Field{QStringLiteral("U_Medida"), Type::Text, 20}, Field{QStringLiteral("Cantidad"), Type::Double},
         Field{QStringLiteral("Tipo_Movto"), Type::Text, 1},
         Field{QStringLiteral("Existencia"), Type::Double}, Field{QStringLiteral("Costo"), Type::Money},
         Field{QStringLiteral("Partida"), Type::Integer}, Field{QStringLiteral("Fecha"), Type::Text, 10},
         Field{QStringLiteral("Fecha_Hora"), Type::Text, 16}, Field{QStringLiteral("Folio"), Type::Text, 9},
         Field{QStringLiteral("Usuario"), Type::Text, 31},
         Field{QStringLiteral("ID_Almacen"), Type::Integer}},
        {fID_Articulo, fCantidad, cClave, cCantidad}, false);
    FieldIndex = fNombre;
    // Builds the display function of a numeric column. A cell is blank only when the row has no
    // article and the field is null: a line begun by nuevaFila() shows its quantity of zero but
    // leaves cost and stock empty.
    auto vacioSinArticulo = [](int campo, bool esDinero) {
        return [campo, esDinero](const mt::RowRef& r) {
            if (r.integer(fID_Articulo) <= 0 && r.isNull(campo)) return QString();
            return esDinero ? r.money(campo).format(2) : FormatoCantidad(r.real(campo));
        };
    };
    Modelo->setColumns({
        {QStringLiteral("Clave"), QStringLiteral("Clave"), 130, {}, {}, false, true},
        {QStringLiteral("Nombre"), QStringLiteral("Artículo"), 330},
        {QStringLiteral("U_Medida"), QStringLiteral("Unidad"), 80},
        {QStringLiteral("Cantidad"),
         QStringLiteral("Cantidad"),
         90,
         {},
         vacioSinArticulo(fCantidad, false),
         false,
         true},
        {QStringLiteral("Costo"),
         QStringLiteral("Costo"),
         90,
         {},
         vacioSinArticulo(fCosto, true),
         false,
         true},
        {QStringLiteral("Existencia"),
         QStringLiteral("Existencia"),
         90,
         {},
         vacioSinArticulo(fExistencia, false)},
    });
    // Edits are taken over by editaCelda(), which checks the value and writes it to the table
    // itself; other roles are declined.
    Modelo->setEditHook([this](int row, int column, const QVariant& v, int role) {
        if (role != Qt::EditRole) return false;
        return editaCelda(row, column, v);
    });

    // The connections below dereference the buttons and boxes, so they must exist by now.
    construye();

    // actions
    connect(bGuardarCerrar, &QToolButton::clicked, this, [this] { GuardarCerrar(); });
    connect(bGuardarNuevo, &QToolButton::clicked, this, [this] { GuardarNuevo(); });
    connect(bNuevoDoc, &QToolButton::clicked, this, [this] { NuevoDocumento(); });
    connect(bImprimir, &QToolButton::clicked, this, [this] { Imprimir(); });
    // Connected to toggled, which also fires when code changes the button. That is why the places
    // that only want to move the button wrap setChecked() in a QSignalBlocker.
    connect(bModificar, &QToolButton::toggled, this, [this](bool on) { Modificar(on); });
    connect(bCancelar, &QToolButton::clicked, this, [this] { CancelarTraspaso(); });
    connect(bArriba, &QToolButton::clicked, this, [this] { Arriba(); });
    connect(bAbajo, &QToolButton::clicked, this, [this] { Abajo(); });
    connect(bArticulos, &QToolButton::clicked, this, [this] { ListaArticulos(); });
    connect(CbMov, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_llenando) movimientoCambio();
    });
    // No m_llenando test is needed: the handler only shows or hides the destination boxes, so it
    // may run in the middle of a fill.
    connect(vConceptos, &QComboBox::currentIndexChanged, this, [this] { conceptoCambio(); });
    connect(vAlmacenes, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_llenando) almacenCambio();
    });
    // sucursalCambio() tests m_llenando itself, because even during a fill it has to note which
    // branch is shown.
    connect(vSucursal, &QComboBox::currentIndexChanged, this, [this] { sucursalCambio(); });
    // The destination has no bearing on the captured lines, so its warehouses are reloaded without
    // asking.
    connect(vSucursalDest, &QComboBox::currentIndexChanged, this, [this] {
        if (m_llenando || !m_usarSucursales) return;
        cargaAlmacenes(vDestino, ValorCombo(vSucursalDest).toInt(), true);
    });
    connect(rbClave, &QRadioButton::clicked, this, [this] { EligeBusqueda(true); });
    connect(rbNombre, &QRadioButton::clicked, this, [this] { EligeBusqueda(false); });
    connect(vBusca, &QLineEdit::textChanged, this, &Tfinv_movimientos::buscaCambio);
    // Text of 205 characters is cut to its first 200. The blocker stops setPlainText() from
    // calling this handler again, and the cursor is sent to the end because setPlainText() puts it
    // at the start.
    connect(vObs, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = vObs->toPlainText();
        if (t.size() > LargoDescripcion) {
            QSignalBlocker b(vObs);
            vObs->setPlainText(t.left(LargoDescripcion));
            vObs->moveCursor(QTextCursor::End);
        }
    });

    // creation
    Acceso = PalabraAcceso(Modulo);
    // Reads Acceso, so it has to follow its assignment.
    habilitaPorOpciones();
    // A settings read that fails is reported and the window still opens.
    try {
        m_usarSucursales = ajustes::LeeSiNo(m_registro, ajustes::UsarSucursales);
        CostoM = ajustes::LeeSiNo(m_registro, ajustes::CostoManual);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    // The same flag decides in cantidadAceptada() whether Enter goes to the cost cell, so the
    // cursor is not sent to a hidden column.
    Grid->setColumnHidden(cCosto, !CostoM);
    cargaSucursales();
    // The window starts closed to editing; Modificar() opens it.
    aplicaEdicion(false);
    lbSucursalDest->hide();
    vSucursalDest->hide();
    lbDestino->hide();
    vDestino->hide();

    // the window sees every key first
    qApp->installEventFilter(this);
}

Tfinv_movimientos::~Tfinv_movimientos() {
    // The filter hangs on the application, not on a child, so it comes off here, before the
    // members that eventFilter() uses are destroyed.
    qApp->removeEventFilter(this);
}

// The save buttons do not depend on the access word; what holds them back is edit mode, which both
// save commands test first. The rest follow one access bit each.
void Tfinv_movimientos::habilitaPorOpciones() {
    bGuardarCerrar->setEnabled(true);
    bGuardarNuevo->setEnabled(true);
    bNuevoDoc->setEnabled(opcion(Acceso, OpNuevo));
    bImprimir->setEnabled(opcion(Acceso, OpImprimir));
    bModificar->setEnabled(opcion(Acceso, OpModificar));
    bCancelar->setEnabled(opcion(Acceso, OpCancelar));
    bArticulos->setEnabled(opcion(Acceso, OpArticulos));
}

// The session's user wins; without a program or with an empty session name the global key stands
// in.
QString Tfinv_movimientos::usuario() const {
    if (Modulos* p = programa(); p && !p->usuarioSesion().isEmpty()) return p->usuarioSesion();
    return GlobalClavePers;
}

// Fills the source and destination branch boxes alike, leaves both unselected, then picks the
// configured branch if there is one. It ends by setting m_llenando to false, not to its earlier
// value, so it must not be called from inside another fill.
void Tfinv_movimientos::cargaSucursales() {
    m_llenando = true;
    try {
        vSucursal->clear();
        vSucursalDest->clear();
        for (const auto& [id, nombre] : m_docs->Sucursales()) {
            vSucursal->addItem(nombre, qint64(id));
            vSucursalDest->addItem(nombre, qint64(id));
        }
        vSucursal->setCurrentIndex(-1);
        vSucursalDest->setCurrentIndex(-1);
        if (const std::optional<int> s = ajustes::LeeEntero(m_registro, ajustes::Sucursal)) {
            PonValorCombo(vSucursal, *s);
            PonValorCombo(vSucursalDest, *s);
        }
    } catch (const std::exception& e) {
        MsgBox(QStringLiteral("Error al cargar las sucursales: ") + QLatin1Char('\r') +
                   MensajeDeFallo(e).texto,
               QStringLiteral("Error"), mb::IconError);
    }
    m_llenando = false;
}

// No value for the branch means working without branches. With eligePredeterminado, a branch
// selects its last warehouse (index 2 of three) and no branch selects the default one if it is
// above zero; otherwise the first stays selected.
void Tfinv_movimientos::cargaAlmacenes(QComboBox* combo, std::optional<int> sucursal,
                                       bool eligePredeterminado) {
    // The earlier value is put back at the end because Prepara(), Carga() and others call this in
    // the middle of their own fill.
    const bool antes = m_llenando;
    m_llenando = true;
    try {
        int predet = 0;
        // Read before the box is cleared, so a failed query leaves the old list in place.
        const auto almacenes = m_docs->Almacenes(sucursal, &predet);
        combo->clear();
        for (const auto& [id, nombre] : almacenes)
            combo->addItem(nombre, qint64(id));
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        if (eligePredeterminado) {
            if (sucursal)
                combo->setCurrentIndex(combo->count() - 1); // the last of the branch
            else if (predet > 0)
                PonValorCombo(combo, predet);
        }
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    m_llenando = antes;
    // Reloading the source box also moves the reference that aceptaAlmacen() compares with. A
    // caller that still has to ask about the old warehouse must save it first, as sucursalCambio()
    // does.
    if (combo == vAlmacenes) m_almacenAnterior = ValorCombo(vAlmacenes).toInt();
}

void Tfinv_movimientos::cargaConceptos(const QString& naturaleza) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    // Padding of fixed-length CHAR values would otherwise stay in the names, and conceptoTexto()
    // is compared whole against concept names.
    q.setTrimChar(true);
    LlenarCombobox2(vConceptos, QStringLiteral("CONCEPTOS_IN"), QStringLiteral("CONCEPTO_IN_ID"),
                    QStringLiteral("NOMBRE_ABREV"), naturaleza, *mConceptos, q);
}

// Index 0 loads the entry concepts and index 1 the exit ones; with nothing selected the list stays
// as it is. conceptoCambio() is called at the end because a refilled list can change the concept,
// and with it the need for a destination.
void Tfinv_movimientos::movimientoCambio() {
    if (CbMov->currentIndex() < 0) return;
    try {
        cargaConceptos(CbMov->currentIndex() == 0 ? QStringLiteral("E") : QStringLiteral("S"));
    } catch (const std::exception& e) {
        MuestraFallo(e);
        return;
    }
    conceptoCambio();
}

QString Tfinv_movimientos::conceptoTexto() const {
    return vConceptos->currentIndex() < 0 ? QString() : vConceptos->currentText();
}

// A transfer is recognised by the concept's displayed name, not by its id. guarda() and
// Documento() both rely on this answer to demand and to store the destination.
bool Tfinv_movimientos::esTraspaso() const {
    return conceptoTexto() == conceptos_in::TraspasoSalida;
}

// Hiding the boxes does not clear them; a destination left over from a transfer is kept out of the
// document by Documento(), which then writes 0.
void Tfinv_movimientos::conceptoCambio() {
    const bool t = esTraspaso();
    lbSucursalDest->setVisible(t);
    vSucursalDest->setVisible(t);
    lbDestino->setVisible(t);
    vDestino->setVisible(t);
}

void Tfinv_movimientos::almacenCambio() {
    // The box already shows the new warehouse when the signal arrives, so a refusal has to put the
    // old one back.
    if (aceptaAlmacen(ValorCombo(vAlmacenes).toInt())) return;
    // "No" keeps the warehouse the lines were captured in
    const bool antes = m_llenando;
    m_llenando = true;
    PonValorCombo(vAlmacenes, m_almacenAnterior);
    m_llenando = antes;
}

// Returns false when the user keeps the captured lines. With lines under warehouse 3, choosing 5
// asks; emptying the box directly does not; a branch change that ends with no warehouse asks,
// because porSucursal is true. On yes, Limpia() drops the lines and the new warehouse becomes the
// reference.
bool Tfinv_movimientos::aceptaAlmacen(int nuevo, bool porSucursal) {
    // the lines do not move to another warehouse unasked, whether the document is new or stored (the
    // box is open in edit mode only); an emptied box moves nothing, a branch without warehouses does
    if (m_almacenAnterior > 0 && nuevo != m_almacenAnterior && (nuevo > 0 || porSucursal) && Partidas() > 0) {
        const int r = MsgBox(QStringLiteral("Se perderá la captura. ¿Desea continuar?"),
                             QStringLiteral("Cancelar"), mb::YesNo | mb::IconQuestion | mb::DefButton2);
        if (r != mb::IdYes) return false;
        Limpia();
    }
    m_almacenAnterior = nuevo;
    return true;
}

void Tfinv_movimientos::sucursalCambio() {
    const int s = ValorCombo(vSucursal).toInt();
    // During a fill the branch is only noted, so that a later refusal knows where to return.
    if (m_llenando || !m_usarSucursales) {
        m_sucursalMostrada = s;
        return;
    }
    // the branch's warehouse is a warehouse change like a direct one
    const int anterior = m_sucursalMostrada;
    const int almacen = m_almacenAnterior;
    const QString nombre = vAlmacenes->currentText();
    cargaAlmacenes(vAlmacenes, s, true);
    // cargaAlmacenes() has just replaced this with the new branch's warehouse. Without putting the
    // old one back, aceptaAlmacen() would compare the new warehouse with itself and not ask.
    m_almacenAnterior = almacen;
    if (!aceptaAlmacen(ValorCombo(vAlmacenes).toInt(), true)) {
        // "No": the branch, its warehouses and the warehouse as they were
        m_llenando = true;
        // Muted, so the handler triggered here takes its short path and notes the former branch
        // again instead of starting another change.
        PonValorCombo(vSucursal, anterior);
        m_llenando = false;
        cargaAlmacenes(vAlmacenes, anterior, false);
        // The old warehouse may no longer be in its branch's list, so it is shown with the name
        // saved before the reload.
        muestraEnCombo(vAlmacenes, almacen, nombre);
        m_almacenAnterior = almacen;
        return;
    }
    m_sucursalMostrada = s;
}

// Meant to run before the window is first shown: Nuevo is what makes showEvent() prepare an empty
// document instead of loading the list's row.
void Tfinv_movimientos::PreparaDesdeLista() {
    Nuevo = true;
    bGuardarCerrar->setEnabled(true);
    {
        // Blocked, or toggled would run Modificar() without the force flag. The explicit call
        // below opens edit mode even when the user lacks the right to modify stored documents.
        QSignalBlocker b(bModificar);
        bModificar->setChecked(true);
    }
    Modificar(true, true);
}

void Tfinv_movimientos::showEvent(QShowEvent* e) {
    EditorDocumento::showEvent(e);
    try {
        // Read again on each show, unlike the rest of this method, which runs on the first show
        // only.
        exstFolios = m_docs->FoliosPorConcepto();
    } catch (const std::exception&) {
        exstFolios = false;
    }
    if (!PrimeraVez) return;
    PrimeraVez = false;
    // centred on its owner
    if (QWidget* o = parentWidget()) {
        const QRect r = o->window()->geometry();
        // With the owner's centre at (800, 500) and a window of 600 by 400, whose own centre is
        // (299, 199), the corner goes to (501, 301).
        move(r.center() - rect().center());
    }
    if (Nuevo) {
        Prepara();
    } else if (m_lista) {
        if (const std::optional<FilaMovimiento> f = m_lista->filaActual()) Carga(*f);
    }
    try {
        // A folder that cannot be found leaves -1 and no message; it does not stop the window from
        // opening.
        FolderID = CarpetaReportes(m_c, CarpetaFormas);
    } catch (const std::exception&) {
        FolderID = -1;
    }
    Totales();
    // Set piece by piece rather than through EligeBusqueda(), which would also reorder the lines
    // and take the focus to the search box.
    rbNombre->setChecked(true);
    FieldIndex = fNombre;
    cxField = cNombre;
    Delegado->Columna = cxField;
}

// A status other than these three, such as the empty one of a new document, hides the stamps. A
// cancelled document also has its grid disabled.
void Tfinv_movimientos::muestraEstatus() {
    imgCancelado->setVisible(Estatus == QLatin1String("Cancelado"));
    imgPendiente->setVisible(Estatus == QLatin1String("Pendiente"));
    imgAplicado->setVisible(Estatus == QLatin1String("Aplicado"));
    Grid->setEnabled(Estatus != QLatin1String("Cancelado"));
}

void Tfinv_movimientos::Prepara() {
    Estatus.clear();
    muestraEstatus();
    // The click goes through toggled to Modificar(true). It is skipped when PreparaDesdeLista()
    // already pressed the button, since a second click would close edit mode.
    if (!bModificar->isChecked() && bModificar->isEnabled()) bModificar->click();
    vFecha->setDate(QDate::currentDate());
    edtFolio->clear();
    m_llenando = true;
    // With branches in use and none chosen, 0 is passed rather than no value, because no value
    // means working without branches.
    if (m_usarSucursales) {
        const QVariant suc = ValorCombo(vSucursal);
        cargaAlmacenes(vAlmacenes, suc.isValid() ? std::optional<int>(suc.toInt()) : std::optional<int>(0),
                       true);
        cargaAlmacenes(vDestino, suc.isValid() ? std::optional<int>(suc.toInt()) : std::optional<int>(0),
                       true);
    } else {
        cargaAlmacenes(vAlmacenes, std::nullopt, true);
        cargaAlmacenes(vDestino, std::nullopt, false);
    }
    m_llenando = false;
    m_almacenAnterior = ValorCombo(vAlmacenes).toInt();
    // Carga() may have switched some of these off for the document shown before.
    for (QWidget* w : {static_cast<QWidget*>(vAlmacenes), static_cast<QWidget*>(vSucursal),
                       static_cast<QWidget*>(vConceptos), static_cast<QWidget*>(CbMov)})
        w->setEnabled(true);
    if (!banderaArt) vAlmacenes->setFocus();
}

// Returns false only when the lines cannot be read. A later failure with concepts or warehouses is
// reported, but the document counts as loaded.
bool Tfinv_movimientos::Carga(const FilaMovimiento& f) {
    // read first: a read that fails leaves the window showing the document it had, lines and id
    // together
    QList<LineaMovimiento> lineas;
    try {
        lineas = m_docs->Lineas(f.id, f.almacenId);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return false;
    }
    // Has to precede the assignments below: it empties the folio, the description, the date and
    // the combos, and sets the line counter back to zero.
    Limpia();
    Nuevo = false;
    // what a stored document shows is stored: nothing to ask on closing until it is edited
    Editado = false;
    Guardado = false;
    // Without this, choosing the movement type would run movimientoCambio() and load the concepts
    // before the explicit load further down.
    m_llenando = true;
    Folio = f.folio;
    Folio_Completo = f.folioCompleto;
    ID_Elegido = f.id;
    Almacen = f.almacenId;
    Almacen_ID = f.almacenId;
    Almacen_Destino = f.almacenDestinoId;
    Concepto = f.conceptoId;
    suc_id = f.sucursalId;
    edtFolio->setText(Folio);
    vObs->setPlainText(f.descripcion);
    vFecha->setDate(f.fecha);
    const bool entrada = f.naturaleza == QLatin1String("Entrada");
    CbMov->setCurrentIndex(entrada ? 0 : 1);
    Estatus = f.estatus;
    {
        mt::UpdateGuard g(*mDetalle);
        for (const LineaMovimiento& l : lineas) {
            const int r = mDetalle->append();
            mDetalle->set(r, fID, l.lineaId);
            mDetalle->set(r, fID_Articulo, l.articuloId);
            mDetalle->set(r, fClave, l.clave);
            mDetalle->set(r, fNombre, l.nombre);
            mDetalle->set(r, fU_Medida, l.unidad);
            mDetalle->set(r, fCantidad, l.cantidad);
            mDetalle->set(r, fTipo_Movto, l.tipo);
            mDetalle->set(r, fCosto, l.costo);
            mDetalle->set(r, fExistencia, l.existencia);
            // Numbers run from 1 and AgregaArt() carries them on: after three stored lines the
            // next one captured is 4.
            mDetalle->set(r, fPartida, ++m_partida);
            mDetalle->set(r, fFolio, Folio_Completo);
            mDetalle->set(r, fID_Almacen, f.almacenId);
        }
    }
    try {
        cargaConceptos(entrada ? QStringLiteral("E") : QStringLiteral("S"));
        if (!PonValorCombo(vConceptos, Concepto)) {
            // a concept the ERP keeps for itself: shown all the same
            const int r = mConceptos->append({qint64(Concepto), m_docs->NombreConcepto(Concepto)});
            Q_UNUSED(r);
            // This second try finds the concept because the box lists the rows of mConceptos,
            // where it was just appended.
            PonValorCombo(vConceptos, Concepto);
        }
        muestraAlmacenes(f);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    m_llenando = false;
    // The lines belong to the document's warehouse whatever the box ended up showing, so that is
    // the reference for later changes.
    m_almacenAnterior = Almacen;
    muestraEstatus();
    conceptoCambio();
    // A stored document opens for viewing; aplicaEdicion() gives these back when edit mode starts.
    vAlmacenes->setEnabled(false);
    vSucursal->setEnabled(false);
    vDestino->setEnabled(false);
    vSucursalDest->setEnabled(false);
    CbMov->setEnabled(false);
    vFecha->setEnabled(false);
    // The timer fires 200 ms later, when the window may have been closed or already put into edit
    // mode; both are tested again then.
    QPointer<Tfinv_movimientos> yo(this);
    QTimer::singleShot(200, this, [yo] {
        // edit mode entered meanwhile keeps its cursor
        if (yo && !yo->enEdicion() && yo->Modelo->rowCount() > 0)
            yo->Grid->setCurrentIndex(yo->Modelo->index(0, cClave));
    });
    return true;
}

// Runs within Carga()'s fill with m_llenando up, so setting a branch here neither reloads
// warehouses by signal nor asks about the lines; both lists are loaded explicitly.
void Tfinv_movimientos::muestraAlmacenes(const FilaMovimiento& f) {
    // the document's own branch: a rewrite stores this box as the document's
    if (const int i = vSucursal->findData(qint64(f.sucursalId)); i >= 0) vSucursal->setCurrentIndex(i);
    const std::optional<int> suc = m_usarSucursales ? std::optional<int>(f.sucursalId) : std::nullopt;
    cargaAlmacenes(vAlmacenes, suc, false);
    muestraEnCombo(vAlmacenes, f.almacenId, f.almacen);
    m_almacenAnterior = ValorCombo(vAlmacenes).toInt();
    // the destination under the branch that lists it
    std::optional<int> sucDestino = suc;
    // Source and destination may be in different branches, so the destination's is looked up by
    // warehouse. If none is found, its branch box is emptied and the list falls back to the
    // document's branch.
    if (m_usarSucursales && f.almacenDestinoId > 0) {
        sucDestino = m_docs->SucursalDeAlmacen(f.almacenDestinoId);
        if (sucDestino)
            PonValorCombo(vSucursalDest, *sucDestino);
        else
            vSucursalDest->setCurrentIndex(-1);
    }
    cargaAlmacenes(vDestino, m_usarSucursales ? std::optional<int>(sucDestino.value_or(f.sucursalId)) : std::nullopt,
                   false);
    // The name is queried only when the loaded list lacks the destination; for an id of 0 the box
    // is simply left unselected.
    muestraEnCombo(vDestino, f.almacenDestinoId,
            f.almacenDestinoId > 0 && vDestino->findData(qint64(f.almacenDestinoId)) < 0
                ? m_docs->NombreAlmacen(f.almacenDestinoId)
                : QString());
}

// Clears lines, header text, date, movement type and concept, but leaves the id, Nuevo, the status
// and the warehouse boxes alone. That lets aceptaAlmacen() drop a capture without changing which
// document is open; code that changes document must reset the others itself.
void Tfinv_movimientos::Limpia() {
    mDetalle->clear();
    m_partida = 0;
    vObs->clear();
    edtFolio->clear();
    lbPartidas->setText(QStringLiteral("Partidas:0"));
    lbUnidades->setText(QStringLiteral("Unidades:0"));
    vFecha->setDate(QDate::currentDate());
    const bool antes = m_llenando;
    m_llenando = true;
    CbMov->setCurrentIndex(-1);
    vConceptos->setCurrentIndex(-1);
    m_llenando = antes;
    // The concept signal can be missing when nothing was selected before, so the destination boxes
    // are brought in line by a direct call.
    conceptoCambio();
}

void Tfinv_movimientos::aplicaEdicion(bool on) {
    rejillaEditable(on);
    vObs->setEnabled(on);
    // The date needs its own right on top of edit mode.
    vFecha->setEnabled(on && opcion(Acceso, OpFecha));
    for (QWidget* w : {static_cast<QWidget*>(vAlmacenes), static_cast<QWidget*>(vConceptos),
                       static_cast<QWidget*>(vDestino), static_cast<QWidget*>(vSucursal),
                       static_cast<QWidget*>(vSucursalDest), static_cast<QWidget*>(CbMov)})
        w->setEnabled(on);
}

// Opens or closes edit mode and keeps the button in step. A refusal releases the button through
// suelta(), whose blocker prevents toggled from calling this method again; forzar skips the access
// test but not the tests on stored documents.
void Tfinv_movimientos::Modificar(bool presionado, bool forzar) {
    auto suelta = [this] {
        QSignalBlocker b(bModificar);
        bModificar->setChecked(false);
    };
    if (!presionado) {
        suelta();
        aplicaEdicion(false);
        return;
    }
    if (!forzar && !opcion(Acceso, OpModificar)) {
        suelta();
        return;
    }
    // These refusals concern stored documents only: physical counts and cancelled ones cannot be
    // edited. A new document goes straight through.
    if (!Nuevo && ID_Elegido > 0) {
        QString concepto;
        try {
            concepto = m_docs->NombreConcepto(Concepto);
        } catch (const std::exception&) {
        }
        if (conceptos_in::EsInvFisico(concepto)) {
            MsgBox(InvDocumentos::MsgEditarInvFisico, TituloAviso, mb::IconInformation);
            suelta();
            return;
        }
        if (Estatus == QLatin1String("Cancelado")) {
            MsgBox(QStringLiteral("No es posible editar un inventario cancelado"), TituloAviso,
                   mb::IconInformation);
            suelta();
            return;
        }
    }
    // Needed when the call did not come from the button, so that its state still shows edit mode.
    if (!bModificar->isChecked()) {
        QSignalBlocker b(bModificar);
        bModificar->setChecked(true);
    }
    aplicaEdicion(true);
    entraEdicion();
}

void Tfinv_movimientos::Totales() {
    const auto [cuenta, suma] = totalesLineas();
    lbPartidas->setText(cuenta == 0 ? QStringLiteral("Partidas:0")
                                    : QStringLiteral("Partidas: %1").arg(cuenta));
    lbUnidades->setText(QStringLiteral("Unidades: ") + FormatoCantidad(suma));
}

// Moves to a blank line for the next key and reuses the last one if it has no article: Enter
// pressed repeatedly does not pile up empty lines.
void Tfinv_movimientos::nuevaFila() {
    if (!vBusca->text().isEmpty()) vBusca->clear(); // a blank row passes no search
    // The last row of the view is translated to its table row, since sorting and searching make
    // the two numberings differ.
    int ultima = Modelo->rowCount() > 0 ? Modelo->tableRow(Modelo->rowCount() - 1) : -1;
    if (ultima < 0 || mDetalle->integer(ultima, fID_Articulo) > 0) {
        ultima = mDetalle->append();
        mDetalle->set(ultima, fCantidad, 0.0);
    }
    enfocaCelda(ultima, cClave);
}

// Writes the article into a line and returns true only if it got there. The quantity argument is
// ignored: the line starts at 1. An id below 1 is refused without a message, the other refusals
// with one.
bool Tfinv_movimientos::AgregaArt(int ID, double, const QString&, const QString&) {
    if (ID < 1) return false;
    if (!enEdicion()) {
        MsgBox(QStringLiteral("No se está modificando el documento, no se permite agregar artículos"));
        return false;
    }
    try {
        const std::optional<ArticuloMovimiento> a = m_docs->Articulo(ID);
        if (!a) {
            MsgBox(QStringLiteral("El artículo no existe"));
            return false;
        }
        if (!a->almacenable) {
            MsgBox(QStringLiteral("El artículo no es almacenable."));
            return false;
        }
        if (a->estatus == QLatin1String("B")) {
            MsgBox(QStringLiteral("El artículo está dado de baja"));
            return false;
        }
        const int almacen = ValorCombo(vAlmacenes).toInt();
        // Stock and average cost are read before the table is touched, so a failed query leaves no
        // half-filled line behind.
        const double existencia = m_docs->Existencia(ID, almacen);
        const Currency costo = m_docs->CostoPromedio(ID, almacen);
        int r = filaActual();
        // Takes over the current line if it has no article yet, otherwise adds one.
        if (r < 0 || mDetalle->integer(r, fID_Articulo) > 0) r = mDetalle->append();
        const QDateTime ahora = QDateTime::currentDateTime();
        {
            mt::UpdateGuard g(*mDetalle);
            mDetalle->set(r, fID_Articulo, ID);
            mDetalle->set(r, fClave, a->clave);
            mDetalle->set(r, fNombre, a->nombre);
            mDetalle->set(r, fU_Medida, a->unidad);
            mDetalle->set(r, fCantidad, 1.0);
            mDetalle->set(r, fTipo_Movto,
                          CbMov->currentIndex() == 0   ? QStringLiteral("E")
                          : CbMov->currentIndex() == 1 ? QStringLiteral("S")
                                                       : QString());
            mDetalle->set(r, fExistencia, existencia);
            mDetalle->set(r, fCosto, costo);
            mDetalle->set(r, fPartida, ++m_partida);
            mDetalle->set(r, fFecha, ahora.toString(QStringLiteral("d/M/yy")));
            mDetalle->set(r, fFecha_Hora, ahora.toString(QStringLiteral("d/M/yy hh:mm")));
            mDetalle->set(r, fUsuario, usuario());
            mDetalle->set(r, fID_Almacen, almacen);
        }
        enfocaCelda(r, cClave);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return false;
    }
    Totales();
    return true;
}

void Tfinv_movimientos::ClaveCapturada(const QString& texto) {
    capturaClave(filaActual(), texto);
}

// Stock and cost are looked up per warehouse, so a key is of no use until one is chosen; the user
// is told and taken to the box.
bool Tfinv_movimientos::almacenCaptura() {
    if (ValorCombo(vAlmacenes).toInt() > 0) return true;
    MsgBox(TxtSinAlmacen);
    vAlmacenes->setFocus();
    return false;
}

// Three outcomes: a positive id, 0 when no article has the key, and -1 when the lookup failed. The
// user has been told in the last two cases.
int Tfinv_movimientos::articuloDeClave(const QString& texto) {
    int id = 0;
    try {
        id = m_docs->BuscaClave(texto);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return -1;
    }
    if (id > 0) return id;
    MsgBox(QStringLiteral("El artículo con clave: '") + texto +
           QStringLiteral("' no existe, favor de verificar"));
    return 0;
}

int Tfinv_movimientos::agregaDeClave(int articulo, int) {
    // on the current line when it has no article, else on a new one; the key cell stays when refused
    const bool agregado = AgregaArt(articulo, 1, QString(), QString());
    // AgregaArt() left the cursor on the line it wrote, so the current row is the one to return;
    // -1 tells the caller there is no line to go on with.
    const int r = filaActual();
    if (r < 0) return -1;
    if (!agregado) {
        enfocaCelda(r, cClave);
        return -1;
    }
    return r;
}

// Checks a typed value and writes it to the table. It returns true on each path, refusals
// included, so the model does not store the raw value itself.
bool Tfinv_movimientos::editaCelda(int row, int column, const QVariant& valor) {
    const auto cierre = cierreDeCelda();
    if (!enEdicion()) return true; // read-only outside edit mode
    // a cell opened and left as it was changes nothing: a key cell adds no second line
    if (!cierre.tecleado) return true;
    const QString texto = valor.toString().trimmed();
    // a refused value stays to be corrected: the line keeps the one before, the cell stays current
    auto rechaza = [this, row, column](const QString& aviso) {
        rechazaCelda();
        MsgBox(aviso);
        // The row is remembered by id because its position can change before the timer fires; a
        // line removed meanwhile gives a negative row and is left alone.
        const mt::RowId id = mDetalle->rowId(row);
        QPointer<Tfinv_movimientos> yo(this);
        // Put off until control is back in the event loop, because this code still runs inside the
        // closing of the cell being edited.
        QTimer::singleShot(0, this, [yo, id, column] {
            if (!yo) return;
            if (const int r = yo->mDetalle->rowOfId(id); r >= 0) yo->enfocaCelda(r, column);
        });
        return true;
    };
    switch (column) {
    case cClave:
        ClaveCapturada(texto);
        return true;
    case cCantidad: {
        bool ok = false;
        // Read with a decimal point whatever the system's language, matching the text that
        // textoEnCelda() puts in the cell.
        const double v = QLocale::c().toDouble(texto, &ok);
        // TopeCantidad or more is a bar code scanned into the quantity
        if (!ok || !std::isfinite(v) || redondeoPar(v) < 1 || v >= TopeCantidad)
            return rechaza(TextoCantidadInvalida);
        // Rounding serves the check only; the quantity is stored as typed, so 1.4 stays 1.4, while
        // 0.5 was refused because it rounds to 0.
        mDetalle->set(row, fCantidad, v);
        Totales();
        return true;
    }
    case cCosto: {
        const std::optional<Currency> c = Currency::fromString(texto);
        if (!c) return rechaza(TextoCostoInvalido);
        // Zero is accepted here, although enterEnOtra() does not go on to a new line until the
        // cost is above zero.
        if (*c < Currency()) return rechaza(QStringLiteral("El valor no debe ser negativo"));
        mDetalle->set(row, fCosto, *c);
        Totales();
        return true;
    }
    default:
        return true;
    }
}

void Tfinv_movimientos::EnterEnCelda() {
    if (enEdicion()) enterEnLinea();
}

// With manual costs the cost has to be filled in before the next line; otherwise the line is
// complete.
void Tfinv_movimientos::cantidadAceptada(int row) {
    if (CostoM)
        enfocaCelda(row, cCosto);
    else
        nuevaFila();
}

void Tfinv_movimientos::enterEnOtra(int row, int columna) {
    if (columna == cCosto && CostoM && mDetalle->integer(row, fID_Articulo) > 0 &&
        redondeoPar(mDetalle->real(row, fCantidad)) >= 1 && mDetalle->money(row, fCosto) > Currency())
        nuevaFila();
}

void Tfinv_movimientos::BorraLinea() {
    if (!enEdicion()) return;
    const int r = filaActual();
    if (r < 0) return;
    mDetalle->remove(r);
    // The last line removed is replaced by a blank one, so there is still a cell to type a key
    // into.
    if (mDetalle->rowCount() == 0) mDetalle->set(mDetalle->append(), fCantidad, 0.0);
    Totales();
}

// Switches search and sorting together, so the lines are ordered by the field being searched.
// setChecked() does not emit clicked, so this does not call itself back. The old search text goes
// first, as it was meant for the other field.
void Tfinv_movimientos::EligeBusqueda(bool porClave) {
    FieldIndex = porClave ? fClave : fNombre;
    cxField = porClave ? cClave : cNombre;
    (porClave ? rbClave : rbNombre)->setChecked(true);
    Delegado->Columna = cxField;
    vBusca->clear();
    mDetalle->setOrder({mt::SortKey{FieldIndex}});
    Modelo->refreshAll();
    vBusca->setFocus();
}

void Tfinv_movimientos::buscaCambio(const QString& texto) {
    buscaEnLineas(vBusca, texto);
}

// Takes a snapshot of boxes and lines without changing the window. The destination is written only
// for a transfer, and the folio is empty for a new document, as it has none yet.
DocumentoInventario Tfinv_movimientos::Documento() const {
    DocumentoInventario d;
    d.id = ID_Elegido;
    d.almacenId = ValorCombo(vAlmacenes).toInt();
    d.conceptoId = ValorCombo(vConceptos).toInt();
    d.naturaleza = CbMov->currentIndex() == 0 ? QLatin1Char('E') : QLatin1Char('S');
    d.fecha = vFecha->date();
    d.descripcion = vObs->toPlainText().left(LargoDescripcion);
    d.almacenDestinoId = esTraspaso() ? ValorCombo(vDestino).toInt() : 0;
    d.sucursalId = ValorCombo(vSucursal).toInt();
    // The branch kept from loading or from the last save, passed beside the one now in the box,
    // since the two can differ after an edit.
    d.sucursalFolio = suc_id;
    d.folio = Nuevo ? QString() : edtFolio->text();
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        // Lines still waiting for an article are not part of the document.
        if (mDetalle->integer(r, fID_Articulo) <= 0) continue;
        d.lineas << LineaInventario{mDetalle->integer(r, fID_Articulo), mDetalle->text(r, fClave),
                                    mDetalle->real(r, fCantidad), mDetalle->money(r, fCosto)};
    }
    return d;
}

// Stores the document (new or rewritten); false after the store's message.
bool Tfinv_movimientos::guarda(bool) {
    // a transfer out is stored only with the warehouse it goes to
    if (esTraspaso() && ValorCombo(vDestino).toInt() <= 0) {
        MsgBox(TxtSinDestino);
        vDestino->setFocus();
        return false;
    }
    DocumentoInventario d = Documento();
    // Nuevo alone decides between adding and rewriting. This method does not clear it: the callers
    // do after a success, or a second save would store the document again as a new one.
    const ResultadoInventario r = Nuevo ? m_docs->GuardarInventario(d) : m_docs->ActualizarInventario(d);
    if (!r.ok) {
        MuestraResultado(r);
        // Nothing in the window has changed at this point, so the user can correct and save again.
        return false;
    }
    // The id, the folio and its branch are read back from d, which the store receives and fills
    // in; later rewrites, printing and cancelling depend on them.
    ID_Elegido = d.id;
    Folio_Completo = d.folio;
    Folio = FolioCorto(d.folio);
    edtFolio->setText(Folio);
    suc_id = d.sucursalFolio;
    Almacen = d.almacenId;
    Almacen_ID = d.almacenId;
    Almacen_Destino = d.almacenDestinoId;
    Concepto = d.conceptoId;
    Estatus = QStringLiteral("Aplicado");
    return true;
}

// Runs the program's own action for the list; without a program, or with the action disabled,
// nothing happens.
void Tfinv_movimientos::presionaLista() {
    if (!programa()) return;
    if (QAction* a = programa()->accion(Modulo); a && a->isEnabled()) a->trigger();
}

void Tfinv_movimientos::refrescaLista() {
    if (m_lista) m_lista->recargaFilas(false);
}

// Checks, stores, closes the window, brings the list forward and then prints if the user may. A
// failed check returns before anything is stored and leaves edit mode on.
void Tfinv_movimientos::GuardarCerrar() {
    if (!enEdicion()) return;
    // A cell still open has to be settled first, because the checks below read the table and not
    // the editor.
    if (!confirmaEdicion()) return;
    try {
        if (Partidas() == 0) {
            Error(TxtSinArticulos, QStringLiteral("Error"));
            return;
        }
        if (Estatus == QLatin1String("Cancelado")) {
            MsgBox(InvDocumentos::MsgGuardarCancelado);
            return;
        }
        if (CbMov->currentIndex() < 0) {
            MsgBox(TxtSinMovimiento);
            return;
        }
        const DocumentoInventario d = Documento();
        // Only exits can run short of stock. A rewrite passes its own id and a new document passes
        // 0.
        if (CbMov->currentIndex() == 1) {
            const QString falta = m_docs->ChecaExistencias(d, Nuevo ? 0 : ID_Elegido);
            if (!falta.isEmpty()) {
                MsgBox(falta);
                return;
            }
        }
        // An adjustment concept is accepted only under average costing.
        if (conceptos_in::EsAjuste(conceptoTexto()) && !m_docs->CosteoPromedio()) {
            Error(InvDocumentos::MsgAjusteSinPromedio, QStringLiteral("Error"));
            return;
        }
        if (ValorCombo(vSucursal).toInt() <= 0) {
            MensajePlano(QStringLiteral("Seleccione una sucursal"));
            vSucursal->setFocus();
            return;
        }
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    // Kept apart because Nuevo is cleared before it is needed.
    const bool eraNuevo = Nuevo;
    if (!guarda(true)) return;
    Guardado = true;
    Nuevo = false;
    if (eraNuevo) Editado = false;
    {
        QSignalBlocker b(bModificar);
        bModificar->setChecked(false);
    }
    aplicaEdicion(false);
    // Termina() ends the window, which may destroy it; the pointer turns null in that case.
    QPointer<Tfinv_movimientos> yo(this);
    Termina(1);
    presionaLista();
    // Printing reads the window's members, so it goes on only while the window still exists.
    if (!yo) return;
    if (opcion(Acceso, OpImprimir)) imprime(QStringLiteral("Inventarios"), QStringLiteral("Inventarios"));
}

// Stores and stays open on an empty document, without printing.
void Tfinv_movimientos::GuardarNuevo() {
    if (!enEdicion()) return;
    if (!confirmaEdicion()) return;
    try {
        if (CbMov->currentIndex() < 0) {
            MsgBox(TxtSinMovimiento);
            return;
        }
        if (Partidas() == 0) {
            Error(TxtSinArticulos, QStringLiteral("Error"));
            return;
        }
        if (conceptos_in::EsAjuste(conceptoTexto()) && !m_docs->CosteoPromedio()) {
            Error(InvDocumentos::MsgAjusteSinPromedio, QStringLiteral("Error"));
            return;
        }
        if (Estatus == QLatin1String("Cancelado")) {
            MsgBox(InvDocumentos::MsgGuardarCancelado);
            return;
        }
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    if (!guarda(false)) return;
    // Clears the window only after a successful save; a failed one returned above with the capture
    // intact.
    empiezaNuevo();
    refrescaLista();
    {
        // Released silently so that the click below is a real change to pressed and runs
        // Modificar(true) for the new document. Left pressed, the click would close edit mode
        // instead.
        QSignalBlocker b(bModificar);
        bModificar->setChecked(false);
    }
    aplicaEdicion(false);
    if (bModificar->isEnabled()) bModificar->click();
}

void Tfinv_movimientos::Imprimir() {
    if (!opcion(Acceso, OpImprimir)) return;
    if (!confirmaEdicion()) return;
    if (Partidas() == 0) {
        Error(TxtSinArticulos, QStringLiteral("Error"));
        return;
    }
    // The print works from the stored document by its id, so a new or edited one is saved first;
    // one that is only being viewed is printed as stored.
    if (Nuevo || enEdicion()) {
        if (!guarda(false)) return;
        Guardado = true;
        Nuevo = false;
        {
            QSignalBlocker b(bModificar);
            bModificar->setChecked(false);
        }
        aplicaEdicion(false);
        muestraEstatus();
        refrescaLista();
    }
    imprime(QStringLiteral("Formas"), QStringLiteral("Movimientos"));
}

// The print's own row in BOOKMARKS_REPORTES is written in the company write transaction, which the
// print dialog's queries read in; then that row alone goes and the transaction is committed.
void Tfinv_movimientos::imprime(const QString& ventana, const QString& documento) {
    // Without a stored id there is nothing for the report to find.
    if (ID_Elegido <= 0) return;
    // The wait cursor covers the marking only and is restored on both paths before a message or
    // the print dialog appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QByteArray marca;
    try {
        marca = m_docs->MarcaImpresion(ID_Elegido);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        Error(e);
        return;
    }
    QApplication::restoreOverrideCursor();
    try {
        // After "save and close" the window may be hidden, and a dialog owned by it would have no
        // visible owner; the parent takes its place.
        ImprimeDocumento(m_c, m_registro, usuario(), QStringLiteral("Inventarios"), ventana, documento,
                         CarpetaFormas, ID_Elegido, QString(), isVisible() ? this : parentWidget());
        m_docs->QuitaMarca(marca);
    } catch (const std::exception& e) {
        Error(e);
    }
}

// Cancels the stored document on screen, whatever its concept. It needs the right to cancel plus
// either general access or the right to create.
void Tfinv_movimientos::CancelarTraspaso() {
    if (!opcion(Acceso, OpCancelar)) return;
    if (!opcion(Acceso, OpAcceso) && !opcion(Acceso, OpNuevo)) return;
    if (Nuevo || ID_Elegido <= 0) return;
    if (Estatus == QLatin1String("Cancelado")) {
        Error(InvDocumentos::MsgYaCancelado, QStringLiteral("Aviso"));
        return;
    }
    QString concepto;
    try {
        // The stored concept is looked up by id rather than read from the box, which may have been
        // changed in edit mode. If it cannot be read, nothing is cancelled.
        concepto = m_docs->NombreConcepto(Concepto);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    if (conceptos_in::EsInvFisico(concepto)) {
        MsgBox(InvDocumentos::MsgCancelarInvFisico);
        Modificar(false);
        return;
    }
    if (MsgBox(QStringLiteral("¿Desea cancelar el inventario?"), QStringLiteral("Cancelar"),
               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    // Unsaved edits play no part in the cancellation, so edit mode is closed before it.
    if (bModificar->isChecked()) Modificar(false);
    const ResultadoInventario r = m_docs->CancelarInventario(ID_Elegido, usuario());
    if (!r.ok) {
        MuestraResultado(r);
        return;
    }
    // Changed only after the store succeeded; muestraEstatus() then shows the stamp and disables
    // the grid.
    Estatus = QStringLiteral("Cancelado");
    muestraEstatus();
    refrescaLista();
}

// Nuevo, the id and the status are reset before Prepara(), because that may press the edit button,
// and Modificar() would otherwise judge the new document by the state of the previous one.
void Tfinv_movimientos::empiezaNuevo() {
    Limpia();
    Nuevo = true;
    ID_Elegido = 0;
    Folio.clear();
    Folio_Completo.clear();
    Estatus.clear();
    Guardado = false;
    Prepara();
}

void Tfinv_movimientos::NuevoDocumento() {
    if (!opcion(Acceso, OpConsulta)) return;
    // A yes drops whatever was captured, so it is asked first.
    if (MsgBox(QStringLiteral("¿Desea iniciar un nuevo documento?"), QStringLiteral("Nuevo"),
               mb::YesNo | mb::IconQuestion) != mb::IdYes)
        return;
    empiezaNuevo();
}

void Tfinv_movimientos::ListaArticulos() {
    if (!enEdicion()) {
        MsgBox(QStringLiteral("No está modificando el inventario, no se permite agregar artículos"));
        return;
    }
    // AgregaArt() reads stock and cost for this warehouse, so the article list is not opened
    // without one.
    if (ValorCombo(vAlmacenes).toInt() <= 0) {
        MsgBox(TxtSinAlmacen);
        vAlmacenes->setFocus();
        return;
    }
    if (Estatus == QLatin1String("Cancelado")) return;
    if (!programa() || !SelectorLibrePara(this)) return;
    PrimeraV = false;
    abreSelector();
}

// Shows the list's next or previous document, outside edit mode only. The list moves first and is
// moved back if the user or the load refuses: from row 4 a step of 1 goes to 5, and a refusal
// returns it to 4.
void Tfinv_movimientos::mueve(int delta) {
    if (enEdicion() || !m_lista) return;
    if (!m_lista->mueveFila(delta)) return;
    // what was edited and not stored goes only when the user says so, as on closing
    if (preguntaAlCerrar() && !confirmaCierre()) {
        m_lista->mueveFila(-delta);
        return;
    }
    const std::optional<FilaMovimiento> f = m_lista->filaActual();
    // a document that cannot be read leaves the window and the list on the one shown
    if (!f || !Carga(*f)) m_lista->mueveFila(-delta);
    Totales();
}

// A refused question ignores the event, which keeps the window open; the base class then does not
// see it.
void Tfinv_movimientos::closeEvent(QCloseEvent* e) {
    if (preguntaAlCerrar()) {
        const bool si = confirmaCierre();
        // the list is not brought forward under a closing program
        if (salida() == Salida::Ninguna) presionaLista();
        if (!si) {
            e->ignore();
            return;
        }
    }
    EditorDocumento::closeEvent(e);
}

void Tfinv_movimientos::changeEvent(QEvent* e) {
    // losing the focus drops what was typed into a line never stored
    if (perdioActivacion(e)) descartaLineaSinId();
    EditorDocumento::changeEvent(e);
}

// A cancelled document cannot be saved, so there is nothing to ask about.
bool Tfinv_movimientos::cierraSinPregunta() const {
    return Estatus == QLatin1String("Cancelado");
}

void Tfinv_movimientos::descartaLineaSinId() {
    const int r = filaActual();
    // a stored line keeps the view's own way: the open edit is posted
    if (r < 0 || mDetalle->integer(r, fID) > 0) return;
    // The editor is dropped before its row can be removed, so it is not left open over a line that
    // is gone. A line that already has an article survives and loses only the open edit.
    Delegado->descarta();
    // the blank line being begun goes too
    if (mDetalle->integer(r, fID_Articulo) <= 0) {
        mDetalle->remove(r);
        Totales();
    }
}

// Sits on the application and therefore sees the events of other windows too. The first tests let
// through anything but key presses on this window's own widgets while it is visible; returning
// true afterwards consumes the key.
bool Tfinv_movimientos::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !isVisible()) return EditorDocumento::eventFilter(o, e);
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !(w == this || isAncestorOf(w))) return EditorDocumento::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    // Keys on the numeric pad carry an extra modifier, which would make a plain key look modified.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool nada = mods == Qt::NoModifier;
    const int key = k->key();
    // A cell's editor is a child of the grid's viewport, which is how typing in a cell is told
    // from the rest of the window.
    const bool enCelda = w->parentWidget() == Grid->viewport();
    // the grid's line goes from the grid or its open cell only: elsewhere the keys are the field's
    if (ctrl && (key == Qt::Key_Delete || key == Qt::Key_B) && (w == Grid || enCelda)) {
        BorraLinea();
        return true;
    }
    // The key is consumed even when the button is disabled, so it does not reach the field
    // underneath.
    if ((ctrl && key == Qt::Key_G) || (nada && key == Qt::Key_F11)) {
        if (bGuardarCerrar->isEnabled()) GuardarCerrar();
        return true;
    }
    if (nada && key == Qt::Key_F12) {
        if (bGuardarNuevo->isEnabled()) GuardarNuevo();
        return true;
    }
    if (ctrl && key == Qt::Key_M) {
        // The shortcut only enters edit mode; pressed again it does nothing.
        if (bModificar->isEnabled() && !bModificar->isChecked()) bModificar->click();
        return true;
    }
    if (nada && key == Qt::Key_F4) {
        if (bArticulos->isEnabled()) ListaArticulos();
        return true;
    }
    if (w == vBusca && nada && TeclaBusquedaEnRejilla(k, vBusca, Grid)) return true;
    // Inside an open cell Escape belongs to the editor. Elsewhere it closes the window through
    // closeEvent(), with its question.
    if (nada && key == Qt::Key_Escape && !enCelda) {
        close();
        return true;
    }
    if (w == Grid && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        EnterEnCelda();
        return true;
    }
    // Shift is allowed, so a capital letter starts a line too. The table is tested rather than the
    // view: a search that hides the lines does not count as empty.
    if (w == Grid && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && enEdicion() &&
        mDetalle->rowCount() == 0 && !k->text().isEmpty() && k->text().at(0).isPrint()) {
        // typing into an empty grid starts its first line
        nuevaFila();
    }
    return EditorDocumento::eventFilter(o, e);
}

// A quantity opens in the cell with its decimals and no thousands separators.
QString Tfinv_movimientos::textoEnCelda(const QModelIndex& i) {
    const QVariant v = i.data(Qt::EditRole);
    // 1234.5 opens without the comma of 1,234.5, so the text reads back as the same number in
    // editaCelda().
    return i.column() == cCantidad && v.isValid() ? FormatoNumero(v.toDouble(), 0, 5).remove(QLatin1Char(','))
                                                  : v.toString();
}
