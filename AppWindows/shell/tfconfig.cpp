/*
 * Builds a five-tab settings dialog, fills it from the database and a settings store, and writes
 * the changes back. The constructor creates the widgets, connects them and then runs carga, which
 * gathers the choice lists in m_listas and the stored values in m_leidos before muestra puts them
 * on screen. valores goes the other way, from controls to a ValoresConfig, and bGuardarClick
 * passes that on with m_leidos to be stored. Two flags steer this: m_creando holds until the first
 * show, and m_fallaCarga, set by a failed read, stays set and keeps the dialog from saving.
 */
#include "tfconfig.h"

#include "base/conexiones.h"
#include "base/entorno.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ajustes;

namespace {

// Refills a box with one row per option, the name as text and the id as item data, which elige and
// idDe rely on. Signals are blocked because refilling cbSucursal would otherwise run
// SucursalElegida.
void llena(QComboBox* cb, const QList<Opcion>& l) {
    const QSignalBlocker b(cb);
    cb->clear();
    for (const Opcion& o : l)
        cb->addItem(o.nombre, o.id);
    // Qt makes the first row added to an empty box current, so the selection is cleared to keep
    // that row from passing for a stored choice.
    cb->setCurrentIndex(-1);
}

// An id that is not among the rows gives -1 from findData, so a stored id that is no longer listed
// shows as a blank box, the same as no id.
void elige(QComboBox* cb, std::optional<int> id) {
    const QSignalBlocker b(cb);
    cb->setCurrentIndex(id ? cb->findData(*id) : -1);
}

// No selection comes back as nullopt, not as 0, so that an id of 0 stays distinct from nothing
// chosen.
std::optional<int> idDe(const QComboBox* cb) {
    if (cb->currentIndex() < 0) return std::nullopt;
    return cb->currentData().toInt();
}

// Series have no id: the text itself is the value. findText matches the whole text with case, and
// a series missing from the list leaves the box blank.
void llenaSeries(QComboBox* cb, const QStringList& series, const QString& actual) {
    const QSignalBlocker b(cb);
    cb->clear();
    cb->addItems(series);
    cb->setCurrentIndex(cb->findText(actual));
}

// The box starts on "No", its first row, until eligeSiNo sets the stored value.
QComboBox* siNo(QWidget* padre) {
    auto* cb = new QComboBox(padre);
    cb->addItems({QStringLiteral("No"), QStringLiteral("Si")});
    return cb;
}

// Text other than exactly "No" or "Si" leaves the box blank, and siNoDe then reads it back as an
// empty string.
void eligeSiNo(QComboBox* cb, const QString& v) { cb->setCurrentIndex(cb->findText(v)); }

QString siNoDe(const QComboBox* cb) { return cb->currentIndex() < 0 ? QString() : cb->currentText(); }

// Rebuilds a tick list with the id of each option in Qt::UserRole, where the reader below looks
// for it. Ids in the third argument that match no option get no row, so they do not come back when
// the ticks are read.
void llenaMarcas(QListWidget* l, const QList<Opcion>& opciones, const QList<int>& marcadas) {
    l->clear();
    for (const Opcion& o : opciones) {
        // Passing the list as parent already inserts the item and gives the list ownership, so no
        // addItem call follows.
        auto* i = new QListWidgetItem(o.nombre, l);
        i->setData(Qt::UserRole, o.id);
        i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
        i->setCheckState(marcadas.contains(o.id) ? Qt::Checked : Qt::Unchecked);
    }
}

// The ticked ids in the control's order.
QList<int> marcadas(const QListWidget* l) {
    QList<int> r;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->checkState() == Qt::Checked) r << l->item(i)->data(Qt::UserRole).toInt();
    return r;
}

QString textoError(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Turns typed text into capitals as it is entered. textEdited fires for the user's edits but not
// for setText, so the handler does not trigger itself, and text set by muestra is shown as stored.
void enMayusculas(QLineEdit* e) {
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        if (t == t.toUpper()) return;
        // setText moves the cursor to the end, so its position is kept. Typing b between A and C
        // gives "AbC" with the cursor at 2; the text becomes "ABC" and the cursor returns to 2.
        const int cursor = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(cursor);
    });
}

} // namespace

// The lambda asks programa() for the connections and the settings store when the form is created,
// not at registration, so both need to exist only by then.
void registraConfiguracion() {
    registraModulo(TfConfig::Modulo, QStringLiteral("TfConfig"), [](QWidget* parent) -> TMForm* {
        Modulos& p = *programa();
        return new TfConfig(p.conexionesSesion(), p.registroSesion(), parent);
    });
}

// Both references are kept for the life of the form, so their objects must outlive it. carga runs
// last because it needs the widgets that construye creates.
TfConfig::TfConfig(Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : TMForm(parent), m_c(c), m_registro(registro) {
    construye();
    connect(bModificar, &QToolButton::toggled, this, &TfConfig::ModoEdicion);
    connect(bGuardar, &QToolButton::clicked, this, &TfConfig::bGuardarClick);
    // clicked answers to the user only, so setChecked in carga and muestra does not reload the
    // warehouses.
    connect(ckUsarSucursales, &QCheckBox::clicked, this, [this] { LlenaAlmacenes(); });
    // currentIndexChanged also fires when code changes the selection, which is why the helpers and
    // muestra block the signals of this box.
    connect(cbSucursal, &QComboBox::currentIndexChanged, this, [this] { SucursalElegida(); });
    eFolio->installEventFilter(this);
    carga();
}

// Creates the widgets and layouts only; rows and values arrive later through carga. The tabs must
// keep their order, because bGuardarClick goes to the first three by index.
void TfConfig::construye() {
    setObjectName(QStringLiteral("fConfig"));
    setWindowTitle(QStringLiteral("Configuración"));

    bModificar = new QToolButton(this);
    bModificar->setObjectName(QStringLiteral("bModificar"));
    bModificar->setText(QStringLiteral("Modificar"));
    bModificar->setToolTip(QStringLiteral("Modificar "));
    // The checked state of this button is the edit mode itself: bGuardarClick reads it to decide
    // whether there is anything to store.
    bModificar->setCheckable(true);
    bModificar->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    bModificar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bGuardar = new QToolButton(this);
    bGuardar->setObjectName(QStringLiteral("bGuardar"));
    bGuardar->setText(QStringLiteral("Guardar y cerrar"));
    bGuardar->setToolTip(QStringLiteral("Guardar y cerrar"));
    bGuardar->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bGuardar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    Paginas = new QTabWidget(this);
    Paginas->setObjectName(QStringLiteral("Paginas"));
    // Each call appends a tab, so the order of the calls sets the indexes, starting at 0.
    auto pagina = [this](const QString& titulo) {
        auto* w = new QWidget(Paginas);
        Paginas->addTab(w, titulo);
        return w;
    };
    auto casilla = [](const QString& texto, QWidget* padre) { return new QCheckBox(texto, padre); };

    // "Inventarios"
    QWidget* p = pagina(QStringLiteral("Inventarios"));
    auto* f = new QFormLayout(p);
    eFolio = new QLineEdit(p);
    eFolio->setMaxLength(9);
    enMayusculas(eFolio);
    f->addRow(QStringLiteral("Siguiente folio:"), eFolio);
    ckCostoManual = casilla(QStringLiteral("Ingresar costo manualmente"), p);
    ckOrdenarAlf = casilla(QStringLiteral("Ordenar Artículos alfábeticamente"), p);
    ckNoArtSinExistencia = casilla(QStringLiteral("No agregar artículos no contados sin existencia."), p);
    ckUsarSucursales = casilla(QStringLiteral("Usar sucursales"), p);
    for (QCheckBox* ck : {ckCostoManual, ckOrdenarAlf, ckNoArtSinExistencia, ckUsarSucursales})
        f->addRow(ck);
    cbSucursal = new QComboBox(p);
    cbSucursal->setToolTip(QStringLiteral("Sucursal con la que se ingresaran los inventarios"));
    f->addRow(QStringLiteral("Sucursal:"), cbSucursal);

    // "Configuración Etiquetas"
    p = pagina(QStringLiteral("Configuración Etiquetas"));
    auto* columnas = new QHBoxLayout(p);
    auto* izq = new QFormLayout;
    auto* der = new QVBoxLayout;
    columnas->addLayout(izq, 1);
    columnas->addLayout(der, 1);
    lstPrecios = new QListWidget(p);
    lstPrecios->setMaximumHeight(110);
    izq->addRow(QStringLiteral("Precio:"), lstPrecios);
    cbMoneda = new QComboBox(p);
    izq->addRow(QStringLiteral("Usando la moneda:"), cbMoneda);
    ckSeleccionarPrecio = casilla(QStringLiteral("Seleccionar otra lista de precios en la impresión de etiquetas"), p);
    ckPrecioPromo = casilla(QStringLiteral("No tomar en cuenta políticas de descuento para precio del artículo."), p);
    ckModificaPrecio = casilla(QStringLiteral("Poder modificar el importe del precio cuando es cero."), p);
    ckModifP1 = casilla(QStringLiteral("Modificar precio en lista."), p);
    for (QCheckBox* ck : {ckSeleccionarPrecio, ckPrecioPromo, ckModificaPrecio, ckModifP1})
        izq->addRow(ck);
    cbRolEtiqueta = new QComboBox(p);
    izq->addRow(QStringLiteral("Rol clave etiqueta:"), cbRolEtiqueta);
    ckClaveAlterna = casilla(QStringLiteral("Clave alterna:"), p);
    cbRolAlterna = new QComboBox(p);
    // The tick box takes the place of the row's label, so it and the role box sit on one line.
    izq->addRow(ckClaveAlterna, cbRolAlterna);
    auto* campos = new QGroupBox(QStringLiteral("Campos particulares:"), p);
    auto* fc = new QFormLayout(campos);
    lstCampos = new QListWidget(campos);
    lstCampos->setMaximumHeight(110);
    fc->addRow(QStringLiteral("Campo:"), lstCampos);
    der->addWidget(campos);
    auto* localizacion = new QGroupBox(QStringLiteral("Localización en almacén:"), p);
    auto* fl = new QFormLayout(localizacion);
    cbAlmacenLocalizacion = new QComboBox(localizacion);
    cbAlmacenLocalizacion->setToolTip(QStringLiteral(
        "Seleccione un almacen para llenar campo de Localizacion de almacén dentro del formato de etiqueta."));
    fl->addRow(QStringLiteral("Almacén:"), cbAlmacenLocalizacion);
    der->addWidget(localizacion);
    der->addStretch(1);

    // "Compras"
    p = pagina(QStringLiteral("Compras"));
    auto* columnasC = new QHBoxLayout(p);
    auto* fcmp = new QFormLayout;
    columnasC->addLayout(fcmp, 1);
    cbSerie = new QComboBox(p);
    cbSerieR = new QComboBox(p);
    cbSerieOC = new QComboBox(p);
    fcmp->addRow(QStringLiteral("Serie compras:"), cbSerie);
    fcmp->addRow(QStringLiteral("Serie recepciones:"), cbSerieR);
    fcmp->addRow(QStringLiteral("Serie ordenes de compra:"), cbSerieOC);
    cbAlmacen = new QComboBox(p);
    cbAlmacen->setToolTip(QStringLiteral("Es el almacén predeterminado para compras en esta computadora"));
    auto* lAlmacen = new QLabel(QStringLiteral("Al&macén:"), p);
    // The buddy makes the mnemonic in the label, Alt+M, move the focus to the box.
    lAlmacen->setBuddy(cbAlmacen);
    fcmp->addRow(lAlmacen, cbAlmacen);
    cbFechaEditable = siNo(p);
    cbEditarDescuento = siNo(p);
    cbEditarCosto = siNo(p);
    cbLigarProveedor = siNo(p);
    fcmp->addRow(QStringLiteral("Fecha modificable:"), cbFechaEditable);
    fcmp->addRow(QStringLiteral("Descuento editable:"), cbEditarDescuento);
    fcmp->addRow(QStringLiteral("Costo editable:"), cbEditarCosto);
    fcmp->addRow(QStringLiteral("Ligar artículos al proveedor:"), cbLigarProveedor);
    auto* costo = new QGroupBox(QStringLiteral("Tomar el costo de"), p);
    auto* lc = new QVBoxLayout(costo);
    // Both radio buttons share the group box as parent, so Qt lets only one be checked at a time.
    // valores can therefore read the pair from a single button.
    rbPreciosCompra = new QRadioButton(QStringLiteral("Precios de compra"), costo);
    rbUltimoCosto = new QRadioButton(QStringLiteral("Último costo"), costo);
    lc->addWidget(rbPreciosCompra);
    lc->addWidget(rbUltimoCosto);
    fcmp->addRow(costo);
    auto* excel = new QGroupBox(QStringLiteral("Importar de Excel"), p);
    auto* fe = new QFormLayout(excel);
    // Makes a box for an Excel column given by letters. Three characters are enough for the last
    // column of a sheet, XFD.
    auto columna = [excel] {
        auto* e = new QLineEdit(excel);
        e->setMaxLength(3);
        enMayusculas(e);
        return e;
    };
    eExcelClave = columna();
    eExcelNombre = columna();
    eExcelUnidades = columna();
    eExcelCosto = columna();
    fe->addRow(QStringLiteral("Columna de la clave del artículo:"), eExcelClave);
    fe->addRow(QStringLiteral("Columna del nombre del artículo:"), eExcelNombre);
    fe->addRow(QStringLiteral("Columna de las unidades:"), eExcelUnidades);
    fe->addRow(QStringLiteral("Columna del costo:"), eExcelCosto);
    seExcelRenglon = new QSpinBox(excel);
    // The spin box clamps what it is given, so a stored row of 0 would show as 1 and be returned
    // by valores as 1.
    seExcelRenglon->setRange(1, 65535);
    fe->addRow(QStringLiteral("Renglón donde inician los datos:"), seExcelRenglon);
    auto* derC = new QVBoxLayout;
    derC->addWidget(excel);
    derC->addStretch(1);
    columnasC->addLayout(derC, 1);

    // "Aplicación Smartphone"
    p = pagina(QStringLiteral("Aplicación Smartphone"));
    auto* fs = new QFormLayout(p);
    cbListaColectora = new QComboBox(p);
    fs->addRow(QStringLiteral("Lista de precios:"), cbListaColectora);
    auto conHint = [p](const QString& hint) {
        QComboBox* cb = siNo(p);
        cb->setToolTip(hint);
        return cb;
    };
    cbDescuentoEditableCol = conHint(QStringLiteral("Permite editar el descuento"));
    cbCostoEditableCol = conHint(QStringLiteral("Permite editar el costo"));
    cbCostoVisibleCol = conHint(QStringLiteral("Permite ver el costo en la captura"));
    cbLigarDistribuidor = conHint(QStringLiteral("Liga los artículos a el distribuidor"));
    cbAcumularArtCol = conHint(QStringLiteral("Acomula los artículos en una sola partida"));
    fs->addRow(QStringLiteral("Descuento editable:"), cbDescuentoEditableCol);
    fs->addRow(QStringLiteral("Costo editable:"), cbCostoEditableCol);
    fs->addRow(QStringLiteral("Costo visible:"), cbCostoVisibleCol);
    fs->addRow(QStringLiteral("Ligar a proveedor:"), cbLigarDistribuidor);
    fs->addRow(QStringLiteral("Acumular artículos:"), cbAcumularArtCol);
    ePuerto = new QLineEdit(p);
    fs->addRow(QStringLiteral("Puerto:"), ePuerto);

    // "Colectora Unitech"
    p = pagina(QStringLiteral("Colectora Unitech"));
    auto* fu = new QFormLayout(p);
    cbListaUnitech = new QComboBox(p);
    fu->addRow(QStringLiteral("Lista de precios:"), cbListaUnitech);
    seCom = new QSpinBox(p);
    // Clamped in the same way: a stored port of 25 would show as 19.
    seCom->setRange(1, 19);
    fu->addRow(QStringLiteral("Puerto COM:"), seCom);
    ePtAddress = new QLineEdit(p);
    enMayusculas(ePtAddress);
    fu->addRow(QStringLiteral("Dirección:"), ePtAddress);

    auto* barra = new QHBoxLayout;
    barra->addWidget(bGuardar);
    barra->addWidget(bModificar);
    barra->addStretch(1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(barra);
    l->addWidget(Paginas, 1);
}

// Loads in three separate steps so that a failure in one still lets the others run. Each failure
// is reported and sets m_fallaCarga, and muestra runs in any case with whatever was read, leaving
// the dialog usable for viewing.
void TfConfig::carga() {
    ModoEdicion(false);
    try {
        m_listas.sucursales = LeeSucursales(m_c);
    } catch (const std::exception& e) {
        m_fallaCarga = true;
        MsgBox(QStringLiteral("Error al cargar las sucursales: ") + QLatin1Char('\r') + textoError(e),
               QStringLiteral("Error"), mb::IconError);
    }
    // The branch rows must be in place before the stored branch is selected further down, since
    // elige can only find ids already in the box.
    llena(cbSucursal, m_listas.sucursales);
    // The reads share one try block: the first to throw skips those after it, and their lists stay
    // empty.
    try {
        m_listas.seriesC = LeeSeries(m_c, QStringLiteral("C"));
        m_listas.seriesR = LeeSeries(m_c, QStringLiteral("R"));
        m_listas.seriesO = LeeSeries(m_c, QStringLiteral("O"));
        m_listas.listasPrecios = LeeListasPrecios(m_c);
        m_listas.monedas = LeeMonedas(m_c);
        m_listas.rolesEtiqueta = LeeRoles(m_c, true);
        m_listas.rolesAlterna = LeeRoles(m_c, false);
        m_listas.atributos = LeeAtributos(m_c);
    } catch (const std::exception& e) {
        m_fallaCarga = true;
        MsgBox(QStringLiteral("Error: ") + QLatin1Char('\r') + textoError(e), QStringLiteral("Error"),
               mb::IconError);
    }
    try {
        // the branch first: the warehouse lists depend on it
        const QString suc = Lee(m_registro, Sucursal);
        {
            const QSignalBlocker b(ckUsarSucursales);
            ckUsarSucursales->setChecked(Lee(m_registro, UsarSucursales) == QLatin1String("S"));
        }
        // An empty setting or "N" means no branch and leaves the box blank; a setting of "12"
        // selects the row whose id is 12.
        if (!suc.isEmpty() && suc != QLatin1String("N")) elige(cbSucursal, suc.toInt());
        // Needs the tick box and the branch box already set, because it reads both to choose the
        // warehouses. It handles its own exceptions, so the configuration is still read after a
        // failure there.
        LlenaAlmacenes();
        // Comes after the lists, which it receives as an argument, warehouses included.
        m_leidos = LeeConfiguracion(m_registro, m_listas);
    } catch (const std::exception& e) {
        m_fallaCarga = true;
        MsgBox(QStringLiteral("Error: ") + QLatin1Char('\r') + textoError(e), QStringLiteral("Error"),
               mb::IconError);
    }
    // If the last step threw before the assignment, m_leidos still holds its initial values and
    // those are what is shown.
    muestra(m_leidos);
}

// Copies a set of values to the controls. For each box the rows go in before the selection, since
// llena ends with nothing selected. The two warehouse boxes are only selected here; their rows
// come from LlenaAlmacenes.
void TfConfig::muestra(const ValoresConfig& v) {
    const QSignalBlocker b1(ckUsarSucursales);
    // Without this, selecting the branch would run SucursalElegida and read the warehouses again
    // in the middle of the fill.
    const QSignalBlocker b2(cbSucursal);
    eFolio->setText(v.folio);
    ckCostoManual->setChecked(v.costoManual);
    ckOrdenarAlf->setChecked(v.ordenarAlf);
    ckNoArtSinExistencia->setChecked(v.noArtSinExistencia);
    ckUsarSucursales->setChecked(v.usarSucursales);
    elige(cbSucursal, v.sucursal);

    llenaMarcas(lstPrecios, m_listas.listasPrecios, v.listasEtiquetas);
    llena(cbMoneda, m_listas.monedas);
    elige(cbMoneda, v.moneda);
    ckSeleccionarPrecio->setChecked(v.seleccionarPrecio);
    ckPrecioPromo->setChecked(v.precioPromo);
    ckModificaPrecio->setChecked(v.modificaPrecio);
    ckModifP1->setChecked(v.modifP1);
    llena(cbRolEtiqueta, m_listas.rolesEtiqueta);
    elige(cbRolEtiqueta, v.rolEtiqueta);
    ckClaveAlterna->setChecked(v.claveAlterna);
    llena(cbRolAlterna, m_listas.rolesAlterna);
    elige(cbRolAlterna, v.rolAlterna);
    llenaMarcas(lstCampos, m_listas.atributos, v.atributos);
    elige(cbAlmacenLocalizacion, v.almacenLocalizacion);

    llenaSeries(cbSerie, m_listas.seriesC, v.serie);
    llenaSeries(cbSerieR, m_listas.seriesR, v.serieR);
    llenaSeries(cbSerieOC, m_listas.seriesO, v.serieOC);
    elige(cbAlmacen, v.almacen);
    eligeSiNo(cbFechaEditable, v.fechaEditable);
    eligeSiNo(cbEditarDescuento, v.editarDescuento);
    eligeSiNo(cbEditarCosto, v.editarCosto);
    eligeSiNo(cbLigarProveedor, v.ligarProveedor);
    (v.ultimoCosto ? rbUltimoCosto : rbPreciosCompra)->setChecked(true);
    eExcelClave->setText(v.excelClave);
    eExcelNombre->setText(v.excelNombre);
    eExcelUnidades->setText(v.excelUnidades);
    eExcelCosto->setText(v.excelCosto);
    seExcelRenglon->setValue(v.excelRenglon);

    {
        const QSignalBlocker b(cbListaColectora);
        cbListaColectora->clear();
        // A blank first row lets the user go back to no price list. Choosing it makes idDe return
        // -1, while a box with no selection at all gives nullopt.
        cbListaColectora->addItem(QString(), -1);
        for (const Opcion& o : m_listas.listasPrecios)
            cbListaColectora->addItem(o.nombre, o.id);
    }
    elige(cbListaColectora, v.listaColectora);
    eligeSiNo(cbDescuentoEditableCol, v.descuentoEditableCol);
    eligeSiNo(cbCostoEditableCol, v.costoEditableCol);
    eligeSiNo(cbCostoVisibleCol, v.costoVisibleCol);
    eligeSiNo(cbLigarDistribuidor, v.ligarDistribuidor);
    eligeSiNo(cbAcumularArtCol, v.acumularArtCol);
    ePuerto->setText(v.puerto);

    llena(cbListaUnitech, m_listas.listasPrecios);
    elige(cbListaUnitech, v.listaUnitech);
    seCom->setValue(v.com);
    ePtAddress->setText(v.ptAddress);
}

// Reads the warehouses for the current branch settings and reselects the stored ones. The
// selection comes from the settings store, not from what the boxes showed before, so a warehouse
// picked but not yet saved is replaced.
void TfConfig::LlenaAlmacenes() {
    const std::optional<int> suc = idDe(cbSucursal);
    try {
        // Both reads finish before either box is touched, so if one throws, the boxes keep their
        // earlier rows.
        m_listas.almacenesCompras = LeeAlmacenes(m_c, ckUsarSucursales->isChecked(), suc, false);
        m_listas.almacenesEtiquetas = LeeAlmacenes(m_c, ckUsarSucursales->isChecked(), suc, true);
        llena(cbAlmacen, m_listas.almacenesCompras);
        llena(cbAlmacenLocalizacion, m_listas.almacenesEtiquetas);
        // Turns a setting into an id: "7" gives 7, while empty or non-numeric text gives nullopt
        // and so a blank box.
        auto id = [this](const Ajuste& a) -> std::optional<int> {
            bool ok = false;
            const int n = Lee(m_registro, a).toInt(&ok);
            return ok ? std::optional<int>(n) : std::nullopt;
        };
        elige(cbAlmacenLocalizacion, id(AlmacenLocalizacion));
        elige(cbAlmacen, id(almacen));
    } catch (const std::exception& e) {
        // the lists shown would be another branch's, and a save would store them: shown only
        m_fallaCarga = true;
        // While the form is being built, showEvent will disable the button from m_fallaCarga.
        // After that the form may be in edit mode, so it is taken back to view mode here.
        if (!m_creando) {
            ModoEdicion(false);
            bModificar->setEnabled(false);
        }
        MsgBox(QStringLiteral("Error al cargar los almacenes: ") + QLatin1Char('\r') + textoError(e),
               QStringLiteral("Error"), mb::IconError);
    }
}

// Runs when the selected branch changes. With branches switched off the selection has no effect on
// the warehouses, so nothing is reloaded.
void TfConfig::SucursalElegida() {
    if (!ckUsarSucursales->isChecked()) return;
    // Both flags are cleared at the first show, so filling the form while it opens cannot wipe the
    // stored warehouses.
    if (!m_creando && !PrimeraVez) {
        // the warehouses of another branch no longer hold: emptied at once
        try {
            // These writes go to the store straight away, ahead of bGuardarClick. LlenaAlmacenes
            // then reads the emptied settings and leaves both warehouse boxes blank.
            Guarda(m_registro, AlmacenLocalizacion, QString());
            Guarda(m_registro, almacen, QString());
        } catch (const std::exception& e) {
            MsgBox(textoError(e), TituloAviso, mb::IconInformation);
        }
    }
    // Runs even if the writes failed, so that the rows match the branch now selected.
    LlenaAlmacenes();
}

// The right to edit is worked out again at each show, but the first tab is brought to the front
// only the first time. Clearing the two flags here marks the end of the opening phase for
// SucursalElegida and LlenaAlmacenes.
void TfConfig::showEvent(QShowEvent* e) {
    TMForm::showEvent(e);
    // what could not be read at opening would be stored as the defaults shown in its place
    bModificar->setEnabled((Acceso & acceso::configuracion::Modificar) && !m_fallaCarga);
    if (PrimeraVez) {
        Paginas->setCurrentIndex(0);
        PrimeraVez = false;
        m_creando = false;
    }
}

// Called by the button's toggled signal and also directly from code, so it sets the button itself
// to keep both in step.
void TfConfig::ModoEdicion(bool editar) {
    {
        // toggled is connected to this same method, so an unblocked setChecked would call it a
        // second time.
        const QSignalBlocker b(bModificar);
        bModificar->setChecked(editar);
    }
    // Text boxes become read-only rather than disabled, so their contents can still be selected
    // and copied in view mode.
    for (QLineEdit* e : {eFolio, eExcelClave, eExcelNombre, eExcelUnidades, eExcelCosto, ePuerto, ePtAddress})
        e->setReadOnly(!editar);
    // The element type is spelled out because the pointers are of different widget classes and a
    // plain braced list could not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ckCostoManual, ckUsarSucursales, ckOrdenarAlf, ckNoArtSinExistencia, ckPrecioPromo, cbSucursal, cbMoneda,
             cbRolEtiqueta, cbRolAlterna, cbAlmacenLocalizacion, cbSerie, cbSerieR, cbSerieOC, cbAlmacen,
             cbFechaEditable, cbEditarDescuento, cbEditarCosto, cbLigarProveedor, cbListaColectora,
             cbDescuentoEditableCol, cbCostoEditableCol, cbCostoVisibleCol, cbLigarDistribuidor, cbAcumularArtCol,
             cbListaUnitech, seExcelRenglon, seCom})
        w->setEnabled(editar);
}

// Limits what is typed in the folio to unaccented letters and digits. Returning true swallows the
// key: "-" or "Ñ" never reaches the box, while "a" passes and enMayusculas then makes it "A".
bool TfConfig::eventFilter(QObject* o, QEvent* e) {
    if (o == eFolio && e->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent*>(e)->text();
        // Arrows carry no text and Backspace carries a control character, so they fail this test
        // and go on to the box.
        if (t.size() == 1 && t[0].isPrint()) {
            const QChar ch = t[0];
            const bool vale = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
            if (!vale) return true; // every other key is ignored
        }
    }
    return TMForm::eventFilter(o, e);
}

// Starts from a copy of m_leidos so that a field with no control here keeps the value that was
// read instead of falling back to a default.
ValoresConfig TfConfig::valores() const {
    ValoresConfig v = m_leidos;
    v.folio = eFolio->text();
    v.costoManual = ckCostoManual->isChecked();
    v.ordenarAlf = ckOrdenarAlf->isChecked();
    v.noArtSinExistencia = ckNoArtSinExistencia->isChecked();
    v.usarSucursales = ckUsarSucursales->isChecked();
    v.sucursal = idDe(cbSucursal);
    v.listasEtiquetas = marcadas(lstPrecios);
    v.moneda = idDe(cbMoneda);
    v.seleccionarPrecio = ckSeleccionarPrecio->isChecked();
    v.precioPromo = ckPrecioPromo->isChecked();
    v.modificaPrecio = ckModificaPrecio->isChecked();
    v.modifP1 = ckModifP1->isChecked();
    v.rolEtiqueta = idDe(cbRolEtiqueta);
    v.claveAlterna = ckClaveAlterna->isChecked();
    v.rolAlterna = idDe(cbRolAlterna);
    v.atributos = marcadas(lstCampos);
    v.almacenLocalizacion = idDe(cbAlmacenLocalizacion);
    // A blank box is stored as an empty string, matching how llenaSeries shows a series it cannot
    // find.
    v.serie = cbSerie->currentIndex() < 0 ? QString() : cbSerie->currentText();
    v.serieR = cbSerieR->currentIndex() < 0 ? QString() : cbSerieR->currentText();
    v.serieOC = cbSerieOC->currentIndex() < 0 ? QString() : cbSerieOC->currentText();
    v.almacen = idDe(cbAlmacen);
    v.fechaEditable = siNoDe(cbFechaEditable);
    v.editarDescuento = siNoDe(cbEditarDescuento);
    v.editarCosto = siNoDe(cbEditarCosto);
    v.ligarProveedor = siNoDe(cbLigarProveedor);
    // Taken from the opposite button; muestra always checks one of the two, so not purchase prices
    // means last cost.
    v.ultimoCosto = !rbPreciosCompra->isChecked();
    v.excelClave = eExcelClave->text();
    v.excelNombre = eExcelNombre->text();
    v.excelUnidades = eExcelUnidades->text();
    v.excelCosto = eExcelCosto->text();
    v.excelRenglon = seExcelRenglon->value();
    v.listaColectora = idDe(cbListaColectora);
    v.descuentoEditableCol = siNoDe(cbDescuentoEditableCol);
    v.costoEditableCol = siNoDe(cbCostoEditableCol);
    v.costoVisibleCol = siNoDe(cbCostoVisibleCol);
    v.ligarDistribuidor = siNoDe(cbLigarDistribuidor);
    v.acumularArtCol = siNoDe(cbAcumularArtCol);
    v.puerto = ePuerto->text();
    v.listaUnitech = idDe(cbListaUnitech);
    v.com = seCom->value();
    v.ptAddress = ePtAddress->text();
    return v;
}

// Outside edit mode, or after a failed read, the button only closes the form. Otherwise it checks,
// saves, and closes only if nothing was refused.
void TfConfig::bGuardarClick() {
    if (!bModificar->isChecked() || m_fallaCarga) {
        close();
        return;
    }
    Rechazo r = Rechazo::Ninguno;
    try {
        // An exception here or in the save is shown and leaves the form open in edit mode, with
        // the user's entries intact.
        CheckConfig();
        r = GuardaConfiguracion(m_c, m_registro, valores(), m_leidos, m_listas, fConfigProgData());
    } catch (const std::exception& e) {
        MsgBox(textoError(e), TituloAviso, mb::IconInformation);
        return;
    }
    // Each refusal brings up the tab of the control at fault and gives it the focus; the message
    // follows after the switch.
    switch (r) {
    case Rechazo::Ninguno:
        // Back to view mode before closing, so the form does not reappear in edit mode if it is
        // shown again.
        ModoEdicion(false);
        close();
        return;
    case Rechazo::Folio:
        Paginas->setCurrentIndex(0);
        eFolio->setFocus();
        break;
    case Rechazo::Sucursal:
        Paginas->setCurrentIndex(0);
        cbSucursal->setFocus();
        break;
    case Rechazo::ListaEtiquetas:
        Paginas->setCurrentIndex(1);
        lstPrecios->setFocus();
        break;
    case Rechazo::ClaveAlterna:
        Paginas->setCurrentIndex(1);
        cbRolAlterna->setFocus();
        break;
    case Rechazo::ColumnaClave:
    case Rechazo::ColumnaNombre:
    case Rechazo::ColumnaUnidades:
    case Rechazo::ColumnaCosto: {
        QLineEdit* const cajas[] = {eExcelClave, eExcelNombre, eExcelUnidades, eExcelCosto};
        Paginas->setCurrentIndex(2);
        // Depends on the four column values of Rechazo being consecutive and in the same order as
        // cajas. ColumnaUnidades, two after ColumnaClave, gives index 2 and so eExcelUnidades.
        cajas[int(r) - int(Rechazo::ColumnaClave)]->setFocus();
        break;
    }
    }
    // The form stays open in edit mode, with the focus already on the control to correct.
    MsgBox(TextoRechazo(r), TituloAviso, mb::IconInformation);
}
