#include "cmp_detalle.h"

#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/folios.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/tfacceso.h"
#include "comun/tfimprimirreporte.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "purchasing/cmp_folios.h"
#include "purchasing/inv_trasp_nota.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cmath>

const QString Tfcmp_detalle::TextoBloqueo =
    QStringLiteral("Otro usuario está modificando el documento, inténtelo más tarde");

namespace {

constexpr int Modulo = 129;
const QStringList CarpetaFormas = {QStringLiteral("Ostrevia"), QStringLiteral("Compras"), QStringLiteral("Formas")};

// The status picture's text of a stored document's status; none for "N".
QString selloDe(const QString& estatus) {
    static const QHash<QString, QString> sellos = {{QStringLiteral("C"), QStringLiteral("CANCELADA")},
                                                   {QStringLiteral("D"), QStringLiteral("DEVUELTA")},
                                                   {QStringLiteral("R"), QStringLiteral("RECIBIDA")},
                                                   {QStringLiteral("P"), QStringLiteral("PENDIENTE")},
                                                   {QStringLiteral("F"), QStringLiteral("FACTURADA")}};
    return sellos.value(estatus);
}

// The permission bit of an action by kind: purchase, order, reception.
quint32 bitDe(QChar tipo, quint32 c, quint32 o, quint32 r) {
    return tipo == QLatin1Char('O') ? o : tipo == QLatin1Char('R') ? r : c;
}

// What a permission request names: the action on the kind ("modificar la recepción de compra").
QString accionSobre(QChar tipo, const QString& verbo) {
    return verbo + (tipo == QLatin1Char('O')   ? QStringLiteral(" la orden de compra")
                    : tipo == QLatin1Char('R') ? QStringLiteral(" la recepción de compra")
                                               : QStringLiteral(" la compra"));
}

} // namespace

Tfcmp_detalle::Tfcmp_detalle(ListaDocumentosCompra* lista, Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : EditorDocumento(parent ? parent : lista ? lista->ventanaLista() : nullptr), m_lista(lista), m_c(c), m_registro(registro),
      m_docs(std::make_unique<CmpDocumentos>(c, registro)), m_tr(c.fbDatabase) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Compras"));
    setObjectName(QStringLiteral("fcmp_detalle"));
    Tag = -1;
    m_docs->usaTransaccion(&m_tr);
    Acceso = Accesos[Modulo];
    construye();
    construyeLigas();
    m_reloj = new QTimer(this);
    m_reloj->setInterval(100);
    connect(m_reloj, &QTimer::timeout, this, [this] { lHora->setText(ShortTime(QTime::currentTime())); });
    lHora->setText(ShortTime(QTime::currentTime()));
}

Tfcmp_detalle::~Tfcmp_detalle() { sueltaBloqueo(); }

QString Tfcmp_detalle::nombreTipo() const {
    return TipoDcto == QLatin1Char('O')   ? QStringLiteral("Orden de compra")
           : TipoDcto == QLatin1Char('R') ? QStringLiteral("Recepción de mercancía")
                                          : QStringLiteral("Compra");
}

void Tfcmp_detalle::PreparaNuevo(QChar tipo) {
    TipoDcto = tipo;
    Nvo = true;
    Tag = -1;
}

void Tfcmp_detalle::PreparaFila(const FilaCompra& f) {
    TipoDcto = f.letraTipo;
    Nvo = false;
    FolioX = f.id;
    estatus = QString(f.letraEstatus);
    vFolio->setText(f.folio);
}

void Tfcmp_detalle::primeraVez() {
    try {
        m_monedas.clear();
        fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
        s.setAutoStart(true);
        s.setTrimChar(true);
        s.setSql(QStringLiteral("SELECT MONEDA_ID, NOMBRE, ES_PREDET FROM MONEDAS ORDER BY MONEDA_ID"));
        s.exec();
        int predet = -1;
        vMonedas->clear();
        vMonedas->addItem(QString(), -1);
        while (s.next()) {
            vMonedas->addItem(s.field(1).asString(), s.field(0).asInt());
            if (s.field(2).asString() == QLatin1String("S")) predet = s.field(0).asInt();
        }
        s.close();
        ponMoneda(predet);
    } catch (const fb::Error& e) {
        MsgBox(QStringLiteral("Error al cargar tabla monedas: \r") + e.text(), TituloAviso, mb::IconInformation);
    }
    try {
        const QString alm = ajustes::Lee(m_registro, ajustes::almacen).trimmed();
        if (alm.isEmpty()) {
            MensajePlano(CmpDocumentos::MsgSinAlmacen);
            CveAlmacen = 0;
        } else {
            CveAlmacen = alm.toInt();
        }
        LigarProveedor = ajustes::LeeSiNo(m_registro, ajustes::ligar_proveedor);
        m_editarCosto = ajustes::LeeSiNo(m_registro, ajustes::editar_costo);
        m_editarDescuento = ajustes::LeeSiNo(m_registro, ajustes::editar_descuento);
        m_fechaEditable = ajustes::LeeSiNo(m_registro, ajustes::fecha_editable);
        CargaConfig();
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
    const bool cfd = TipoDcto == QLatin1Char('C');
    Tabs->setTabVisible(2, cfd);
    if (Nvo) {
        Nuevo(true);
    } else {
        SetButtons(false);
        bEditar->setChecked(false);
        CargaFolioMicrosip();
    }
    SetFolioAut();
    Grid->setColumnHidden(cRecibidas, !(TipoDcto == QLatin1Char('O') && estatus == QLatin1String("P")));
    Guardando = false;
    bCredApl = false;
    // a folio typed by hand comes first
    if (!SerieMan && vFactura->isVisible() && vFactura->isEnabled()) vFactura->setFocus();
}

void Tfcmp_detalle::SetFolioAut() {
    // an elaboration is a new document whose folio always comes from its series
    const bool elaboracion = Nvo && idAnterior > 0;
    SerieMan = false;
    if (Nvo) {
        try {
            Serie = cmp::SerieDe(m_registro, TipoDcto);
        } catch (const std::exception& e) {
            Serie.clear();
            MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        }
        SerieMan = Serie.isEmpty() && !elaboracion;
    }
    if (!elaboracion) setWindowTitle(nombreTipo());
    lbTipo->setText(nombreTipo());
    lbFactura->setText(TipoDcto == QLatin1Char('R') ? QStringLiteral("Remisión:") : QStringLiteral("Factura:"));
    lbFactura->setVisible(TipoDcto != QLatin1Char('O'));
    vFactura->setVisible(TipoDcto != QLatin1Char('O'));
    vFolio->setReadOnly(!(SerieMan && enEdicion()));
    if (Tabs->currentIndex() != 0) return;
    if (SerieMan && enEdicion()) {
        vFolio->setFocus();
        vFolio->selectAll();
    } else if (CveProv > 0 || vProv->isReadOnly()) {
        Grid->setFocus();
    } else {
        vProv->setFocus();
    }
}

bool Tfcmp_detalle::ValidaFolio() {
    const QString txt = cmp::ValidaFolio(vFolio->text(), Serie);
    if (txt.isEmpty()) return true;
    MsgBox(txt, TituloAviso, mb::IconInformation);
    vFolio->setFocus();
    return false;
}

bool Tfcmp_detalle::ValidaFactura() const { return cmp::ValidaFactura(vFactura->text()); }

bool Tfcmp_detalle::revisaFolioAlSalir() {
    if (vFolio->isReadOnly() || !SerieMan || vFolio->text().trimmed().isEmpty() || !isVisible()) return true;
    return ValidaFolio();
}

bool Tfcmp_detalle::revisaFacturaAlEntrar() {
    if (!Nvo || TipoDcto != QLatin1Char('C') || vFactura->isReadOnly() || vFactura->text().isEmpty() ||
        ValidaFactura())
        return true;
    MsgBox(cmp::MsgFacturaMal, TituloAviso, mb::IconInformation);
    vFactura->clear();
    vFactura->setFocus();
    return false;
}

bool Tfcmp_detalle::CargaConfig() {
    FolderID = 0;
    try {
        FolderID = CarpetaReportes(m_c, CarpetaFormas);
    } catch (const std::exception&) {
        // no folder: the print dialog lists nothing
    }
    return true;
}

int Tfcmp_detalle::monedaElegida() const {
    return vMonedas->currentIndex() < 0 ? -1 : vMonedas->currentData().toInt();
}

void Tfcmp_detalle::ponMoneda(int id) {
    const int i = vMonedas->findData(id);
    vMonedas->setCurrentIndex(i < 0 ? 0 : i);
}

void Tfcmp_detalle::LeeFecha() {
    fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
    s.setAutoStart(true);
    s.setSql(QStringLiteral("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE"));
    s.exec();
    if (s.next()) vFecha->setDate(s.field(0).asDateTime().date());
    s.close();
}

void Tfcmp_detalle::vaciaLineas() {
    mt::UpdateGuard g(*mDetalle);
    mDetalle->clear();
    mNumSeries.clear();
}

int Tfcmp_detalle::lineaVacia() {
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->integer(r, fID) <= 0) return r;
    const int r = mDetalle->append();
    return r;
}

void Tfcmp_detalle::Nuevo(bool ConFolio) {
    sueltaBloqueo();
    SetButtons(true);
    CveProv = 0;
    ClaveProvStr.clear();
    NombreProv.clear();
    vProv->clear();
    vProv->setReadOnly(false);
    vProv->setEnabled(true);
    vProv->setToolTip(QStringLiteral("Escriba la clave y oprima <Enter> o F4 para buscar"));
    vObs->clear();
    vFactura->clear();
    vFolio->clear();
    vaciaLineas();
    mDetalle->append();
    Modificado = false;
    m_cargosErp = Currency();
    try {
        LeeFecha();
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
    m_reloj->start();
    CalculaTotal();
    vTotal->setText(QStringLiteral("Total: 0.00"));
    vTotal->setVisible(true);
    bEditar->setChecked(true);
    estatus = TipoDcto == QLatin1Char('C') ? QStringLiteral("N") : QStringLiteral("P");
    lbEstatus->clear();
    chb_impresa->setChecked(false);
    Nvo = true;
    Editando = false;
    vFactura->setReadOnly(false);
    if (ConFolio) {
        vFolio->setReadOnly(true);
        FolioX = 0;
    }
    Id_Doc = 0;
    bTieneLigs = false;
    PrimeraV = true;
    ponMoneda(-1);
    vMonedas->setEnabled(true);
    vDescuento->setReadOnly(false);
    vDescuento->setText(QStringLiteral("0"));
    vTipoDesc->setEnabled(true);
    bExcel->setEnabled(true); // lines from a workbook: new documents only
    LimpiaCfd();
    entraEdicion();
    limpiaLigas();
    m_folioCargado.clear();
    enfocaCelda(0, cClave);
    SetFolioAut();
}

void Tfcmp_detalle::SetButtons(bool B) {
    rejillaEditable(B);
    // a folio is typed only into a new document without series; a stored one keeps its own
    vFolio->setReadOnly(!(B && Nvo && SerieMan));
    vFactura->setReadOnly(!B);
    if (B) {
        Modelo->setEditable(cPrecio, m_editarCosto);
        Modelo->setEditable(cDescuento, m_editarDescuento);
    }
    vMonedas->setEnabled(B);
    vObs->setReadOnly(!B);
    bImprimir->setEnabled(B || !Nvo);
    lbEstatus->setVisible(!B);
    const bool lista = B && ((Acceso & 0x200000) || GlobalClavePers.compare(QLatin1String("SYSDBA"),
                                                                                Qt::CaseInsensitive) == 0);
    bArticulos->setEnabled(lista);
    vFecha->setEnabled(B && m_fechaEditable);
    vDescuento->setReadOnly(!B);
    vTipoDesc->setEnabled(B);
    bCancelar->setEnabled(!B);
}

void Tfcmp_detalle::carga(const DocumentoCompra& d) {
    bExcel->setEnabled(false);
    Id_Doc = d.id;
    FolioX = d.id;
    vFolio->setText(d.folio.trimmed());
    m_folioCargado = d.folio.trimmed();
    vFecha->setDate(d.fecha);
    // a stored document shows when it was made, not the clock
    m_reloj->stop();
    lHora->setText(d.horaCreacion.isValid() ? ShortTime(d.horaCreacion) : QString());
    ClaveProvStr = d.claveProv;
    vFactura->setText(d.folioProv);
    vObs->setText(d.descripcion);
    vProv->setReadOnly(true); // a stored document keeps its supplier, in edit mode too
    PlazoProv = d.plazoProv;
    vTipoDesc->setCurrentIndex(d.tipoDescuento == cmp::TipoDescuento::Porcentaje ? 0 : 1);
    vDescuento->setText(d.descuentoExtra.toString(2));
    estatus = d.estatus;
    bTieneLigs = d.tieneLigas;
    m_version = d.version;
    m_cargosErp = d.cargosErp;
    lbEstatus->setText(selloDe(estatus));
    lbEstatus->setVisible(true);
    ponMoneda(d.monedaId);
    {
        mt::UpdateGuard g(*mDetalle);
        mDetalle->clear();
        mNumSeries.clear();
        for (const LineaCompra& l : d.lineas)
            if (!l.discretos.isEmpty()) mNumSeries.insert(l.partida, l.discretos);
        for (const LineaCompra& l : d.lineas)
            mDetalle->append({l.articuloId, l.clave, l.articulo, QVariant::fromValue(l.cantidad), l.unidad,
                              QVariant::fromValue(l.precio), QVariant::fromValue(l.descuento),
                              QVariant::fromValue(l.pctjeDsctoErp), QVariant::fromValue(l.porcImpuesto),
                              QVariant::fromValue(l.neto), QVariant::fromValue(l.impuestos),
                              QVariant::fromValue(l.recibido), QVariant::fromValue(l.contenido), l.partida, l.nota,
                              l.seguimiento.isNull() ? QString() : QString(l.seguimiento), l.idDet,
                              QVariant::fromValue(l.costoInicial), monedaElegida() > 0 ? monedaElegida() : l.monedaId,
                              l.almacenable, l.juego});
    }
    Partida = d.siguientePartida;
}

void Tfcmp_detalle::CargaFolioMicrosip() {
    std::optional<DocumentoCompra> d;
    try {
        d = m_docs->Carga(TipoDcto, vFolio->text());
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    if (!d) {
        MsgBox(CmpDocumentos::MsgNoEncontrado + FolioCompleto(Trim(vFolio->text()), 9), TituloAviso,
               mb::IconInformation);
        if (enModal()) QTimer::singleShot(0, this, [this] { Termina(0); });
        Nuevo(false);
        return;
    }
    carga(*d);
    // what another document held unsaved is no change of this one: a print never saves it unasked
    Modificado = false;
    ConsCFD();
    BuscaProveedor(QString::number(d->proveedorId), true);
    // the supplier's usual currency is only a default for new documents: a stored one keeps its own
    ponMoneda(d->monedaId);
    chb_impresa->setChecked(false);
    try {
        fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
        s.setAutoStart(true);
        s.setSql(QStringLiteral("SELECT FORMA_EMITIDA FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"));
        s.setParam(QStringLiteral("id"), qint64(d->id));
        s.exec();
        if (s.next()) chb_impresa->setChecked(s.field(0).asString() == QLatin1String("S"));
        s.close();
    } catch (const std::exception& e) {
        MuestraFallo(e);
    }
    DocRelacion();
    CalculaTotal();
    if (mDetalle->rowCount() > 0) enfocaCelda(0, cClave);
}

bool Tfcmp_detalle::BuscaProveedor(const QString& ID, bool UsarID) {
    // a failed read leaves the supplier as it was
    try {
        return buscaProveedor(ID, UsarID);
    } catch (const std::exception& e) {
        MuestraFallo(e);
        return false;
    }
}

bool Tfcmp_detalle::buscaProveedor(const QString& ID, bool UsarID) {
    fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
    s.setAutoStart(true);
    s.setTrimChar(true);
    const QString campos = QStringLiteral(
        "SELECT FIRST 1 P.PROVEEDOR_ID, K.CLAVE_PROV, P.MONEDA_ID, P.ESTATUS, P.NOMBRE, P.COND_PAGO_ID, "
        "P.NOMBRE_CALLE, P.RFC_CURP FROM PROVEEDORES P LEFT JOIN CLAVES_PROVEEDORES K "
        "ON K.PROVEEDOR_ID = P.PROVEEDOR_ID ");
    if (UsarID) {
        s.setSql(campos + QStringLiteral("WHERE P.PROVEEDOR_ID = :id"));
        s.setParam(QStringLiteral("id"), qint64(ID.toInt()));
    } else {
        s.setSql(campos + QStringLiteral("WHERE K.CLAVE_PROV = :clave"));
        s.setParam(QStringLiteral("clave"), ID);
    }
    s.exec();
    if (!s.next()) {
        s.close();
        CveProv = 0;
        MsgBox((UsarID ? QStringLiteral("No fue posible encontrar al proveedor con ID = ")
                       : QStringLiteral("No fue posible encontrar al proveedor con clave = ")) +
                   ID,
               TituloAviso, mb::IconInformation);
        return false;
    }
    const int id = s.field(0).asInt();
    const QString clave = s.field(1).isNull() ? QString() : s.field(1).asString();
    const int moneda = s.field(2).isNull() ? -1 : s.field(2).asInt();
    const QString est = s.field(3).asString();
    const QString nombre = s.field(4).asString();
    const int cond = s.field(5).isNull() ? 0 : s.field(5).asInt();
    const QString calle = s.field(6).isNull() ? QString() : s.field(6).asString();
    const QString rfc = s.field(7).isNull() ? QString() : s.field(7).asString();
    s.close();
    ClaveProvStr = clave;
    ponMoneda(moneda);
    if (enEdicion() && (est == QLatin1String("S") || est == QLatin1String("B"))) {
        MsgBox((est == QLatin1String("S") ? QStringLiteral("El proveedor está suspendido para compras")
                                          : QStringLiteral("El proveedor está dado de baja")) +
                   QStringLiteral("\r\r") + clave,
               QStringLiteral("Validando proveedor"), mb::IconInformation);
        CveProv = 0;
        vProv->clear();
        vProv->setFocus();
        return false;
    }
    CveProv = id;
    NombreProv = nombre;
    PlazoProv = cond;
    vProv->setText(nombre);
    vProv->setToolTip(rfc + QLatin1Char('\n') + calle);
    if (!UsarID) vObs->setFocus();
    return true;
}

void Tfcmp_detalle::CargaProvs() {
    if (mProvs) return;
    using mt::Field;
    using mt::Type;
    auto t = std::make_unique<mt::Table>(std::vector<Field>{
        Field{QStringLiteral("id"), Type::Integer}, Field{QStringLiteral("clave"), Type::Text, 20},
        Field{QStringLiteral("nombre"), Type::Text, 100}, Field{QStringLiteral("rfc"), Type::Text, 20},
        Field{QStringLiteral("Moneda_id"), Type::Integer}});
    fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
    s.setAutoStart(true);
    s.setTrimChar(true);
    s.setSql(QStringLiteral(
        "SELECT P.PROVEEDOR_ID, K.CLAVE_PROV, P.NOMBRE, P.RFC_CURP, P.MONEDA_ID FROM PROVEEDORES P "
        "LEFT JOIN CLAVES_PROVEEDORES K ON K.PROVEEDOR_ID = P.PROVEEDOR_ID AND K.ROL_CLAVE_PROV_ID IN "
        "(SELECT ROL_CLAVE_PROV_ID FROM ROLES_CLAVES_PROVEEDORES WHERE ES_PPAL = 'S') "
        "WHERE P.ESTATUS = 'N' ORDER BY P.NOMBRE"));
    s.exec();
    mt::UpdateGuard g(*t);
    while (s.next())
        t->append({s.field(0).asInt(), s.field(1).isNull() ? QString() : s.field(1).asString(),
                   s.field(2).asString(), s.field(3).isNull() ? QString() : s.field(3).asString(),
                   s.field(4).isNull() ? QVariant() : QVariant(s.field(4).asInt())});
    s.close();
    mProvs = std::move(t);
}

void Tfcmp_detalle::EligeProveedor() {
    if (vProv->isReadOnly() || !enEdicion()) return;
    try {
        CargaProvs();
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    SLista.clear();
    SLista << QStringLiteral("clave,,&Clave,100") << QStringLiteral("nombre,,&Nombre,500")
           << QStringLiteral("RFC,,&RFC,100");
    if (ShowSLista(*mProvs, QStringLiteral("Listado de proveedores")) != QDialog::Accepted) return;
    // the list leaves the accepted row's first field: the supplier's id
    const int id = CurrentKey.trimmed().toInt();
    if (id <= 0) return;
    if (CveProv > 0 && lineasConArticulo() > 0 &&
        MsgBox(QStringLiteral("Se perderá la captura. ¿Desea continuar?"), QStringLiteral("Cancelar"),
               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    BuscaProveedor(QString::number(id), true);
    vaciaLineas();
    mDetalle->append();
    CalculaTotal();
    enfocaCelda(0, cClave);
}

Currency Tfcmp_detalle::CalculaTotal() {
    DocumentoCompra d = documento();
    const cmp::Totales t = d.Totales();
    // the lines' own amounts follow their prices
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        if (mDetalle->integer(r, fID) <= 0) continue;
        const Currency neto =
            cmp::Neto(mDetalle->money(r, fImporte), mDetalle->decimal(r, fCantidad), mDetalle->decimal(r, fDescuento));
        mDetalle->set(r, fNeto, neto);
        mDetalle->set(r, fImpuestos, cmp::Impuestos(mDetalle->decimal(r, fPorcImpuesto), neto));
    }
    lbPartidas->setText(QStringLiteral("Partidas: ") + QString::number(mDetalle->rowCount()));
    lbUnidades->setText(QStringLiteral("Unidades: ") + QString::number(t.Unidades));
    // a stored document keeps the charges the ERP holds on its header
    Currency total = Nvo ? t.Total : t.Total + m_cargosErp;
    if (!enEdicion() && !Nvo && Id_Doc > 0) {
        // the ERP's own figure for a stored document in view
        try {
            fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
            s.setAutoStart(true);
            s.setSql(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:id, 'S')"));
            s.setParam(QStringLiteral("id"), qint64(Id_Doc));
            s.exec();
            if (s.next()) total = s.field(13).asCurrency();
            s.close();
        } catch (const std::exception& e) {
            MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        }
    }
    QString txt = total.format(2);
    if (txt.startsWith(QLatin1String("0."))) txt.remove(0, 1);
    else if (txt.startsWith(QLatin1String("-0."))) txt.remove(1, 1);
    vTotal->setText(QStringLiteral("Total: $") + txt);
    return total;
}

DocumentoCompra Tfcmp_detalle::documento() {
    DocumentoCompra d;
    d.tipo = TipoDcto;
    d.nuevo = Nvo;
    d.id = Nvo ? 0 : FolioX;
    d.folio = Nvo || m_folioCargado.isEmpty() ? vFolio->text().trimmed() : m_folioCargado;
    d.proveedorId = CveProv;
    d.claveProv = ClaveProvStr;
    d.plazoProv = PlazoProv;
    d.almacenId = CveAlmacen;
    d.monedaId = monedaElegida();
    d.fecha = vFecha->date();
    d.folioProv = vFactura->text().trimmed();
    d.descripcion = vObs->text();
    d.tipoDescuento = vTipoDesc->currentIndex() == 0 ? cmp::TipoDescuento::Porcentaje : cmp::TipoDescuento::Importe;
    d.descuentoExtra = Currency::fromString(vDescuento->text().trimmed()).value_or(Currency());
    d.estatus = estatus;
    d.tieneLigas = bTieneLigs;
    d.idAnterior = Change ? idAnterior : 0;
    d.siguientePartida = Partida;
    // a re-save is refused when the stored document is no longer the one this editor holds
    d.version = m_version;
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        if (mDetalle->integer(r, fID) <= 0) continue;
        LineaCompra l;
        l.articuloId = mDetalle->integer(r, fID);
        l.clave = mDetalle->text(r, fClave);
        l.articulo = mDetalle->text(r, fArticulo);
        l.cantidad = cmp::AEscala(mDetalle->decimal(r, fCantidad), cmp::EscalaCantidad);
        l.unidad = mDetalle->text(r, fUnidad);
        l.precio = mDetalle->money(r, fImporte);
        l.descuento = cmp::AEscala(mDetalle->decimal(r, fDescuento), cmp::EscalaPorcentaje);
        l.pctjeDsctoErp = cmp::AEscala(mDetalle->decimal(r, fPctjeErp), cmp::EscalaPorcentaje);
        l.porcImpuesto = cmp::AEscala(mDetalle->decimal(r, fPorcImpuesto), cmp::EscalaPorcentaje);
        l.recibido = cmp::AEscala(mDetalle->decimal(r, fRecibidas), cmp::EscalaCantidad);
        if (!mDetalle->isNull(r, fContenido)) l.contenido = mDetalle->decimal(r, fContenido);
        l.partida = mDetalle->integer(r, fPartida);
        l.nota = mDetalle->text(r, fNota);
        const QString seg = mDetalle->text(r, fSeguimiento);
        l.seguimiento = seg.isEmpty() ? QChar() : seg.at(0);
        l.idDet = mDetalle->integer(r, fIdDet);
        l.costoInicial = mDetalle->money(r, fCostoInicial);
        l.monedaId = mDetalle->integer(r, fMonedaID);
        l.almacenable = mDetalle->isNull(r, fAlmacenable) || mDetalle->boolean(r, fAlmacenable);
        l.juego = !mDetalle->isNull(r, fJuego) && mDetalle->boolean(r, fJuego);
        l.discretos = mNumSeries.value(l.partida);
        d.lineas.append(l);
    }
    cfdAlDocumento(d);
    return d;
}

void Tfcmp_detalle::CambioCostos() {
    const int moneda = monedaElegida();
    if (moneda <= 0) return;
    DocumentoCompra d = documento();
    try {
        m_docs->CambioCostos(d, moneda);
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    int i = 0;
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        if (mDetalle->integer(r, fID) <= 0) continue;
        const LineaCompra& l = d.lineas[i++];
        mDetalle->set(r, fImporte, l.precio);
        mDetalle->set(r, fCostoInicial, l.costoInicial);
        mDetalle->set(r, fMonedaID, moneda);
    }
    CalculaTotal();
}

bool Tfcmp_detalle::AgregaArt(int ID, double Cantidad, const QString& Clave, const QString&) {
    if (!enEdicion()) {
        MsgBox(QStringLiteral("No se está modificando la compra, no se permite agregar artículos"), TituloAviso,
               mb::IconInformation);
        return false;
    }
    if (compraDeRecepcion()) {
        MsgBox(QStringLiteral("No es posible agregar artículos en una compra elaborada con recepciones."),
               TituloAviso, mb::IconInformation);
        return false;
    }
    // a price needs a currency: refused before anything is marked
    if (monedaElegida() <= 0 && !isVisible() && PrimeraV == false) show();
    if (!conMoneda()) return false;
    Modificado = true;
    if (LigarProveedor) {
        bool ligado = false;
        try {
            fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
            s.setAutoStart(true);
            s.setSql(QStringLiteral("SELECT FIRST 1 1 FROM PRECIOS_COMPRA WHERE ARTICULO_ID = :a AND PROVEEDOR_ID = :p"));
            s.setParam(QStringLiteral("a"), qint64(ID));
            s.setParam(QStringLiteral("p"), qint64(CveProv));
            s.exec();
            ligado = s.next();
            s.close();
        } catch (const std::exception& e) {
            show();
            MuestraFallo(e);
            return false;
        }
        if (!ligado) {
            show();
            MsgBox(QStringLiteral("El artículo no está ligado ó no pertenece al proveedor seleccionado, favor de "
                                  "verificar."),
                   QStringLiteral("Error al seleccionar el artículo"), mb::IconInformation);
            return false;
        }
    }
    if (!isVisible()) show();
    std::optional<ArticuloCompra> a;
    try {
        a = m_docs->Articulo(ID);
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return false;
    }
    if (!a || a->nombre.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("El artículo no existe"), TituloAviso, mb::IconInformation);
        return false;
    }
    if (a->estatus == QLatin1String("B")) {
        MsgBox(QStringLiteral("El artículo está dado de baja"), TituloAviso, mb::IconInformation);
        return false;
    }
    if (a->estatus == QLatin1String("S") || a->estatus == QLatin1String("C")) {
        if (MsgBox(QStringLiteral("El artículo está suspendido en compras. ¿Desea aún así agregar el artículo?"),
                   QStringLiteral("Compras"), mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
            return false;
    }
    // a tracked article has one line: the captures add to it
    if (a->seguimiento == QLatin1Char('S') || a->seguimiento == QLatin1Char('L')) {
        for (int r = 0; r < mDetalle->rowCount(); ++r) {
            if (mDetalle->integer(r, fID) != ID) continue;
            // the line by its id: removing the empty lines moves the rows below them
            const auto idFila = mDetalle->rowId(r);
            for (int v = mDetalle->rowCount() - 1; v >= 0; --v)
                if (v != r && mDetalle->integer(v, fID) <= 0) mDetalle->remove(v);
            const int fila = mDetalle->rowOfId(idFila);
            if (CapRap) {
                const fb::Decimal c = mDetalle->decimal(fila, fCantidad);
                mDetalle->set(fila, fCantidad, fb::Decimal{c.value + qint64(std::pow(10, c.scale)), c.scale});
                CalculaTotal();
                // the next scanned key goes to an empty line, never into this quantity
                enfocaCelda(lineaVacia(), cClave);
            } else {
                enfocaCelda(fila, cCantidad);
            }
            return false;
        }
    }
    const int moneda = monedaElegida();
    Currency precio;
    fb::Decimal dscto{0, cmp::EscalaPorcentaje};
    try {
        precio = m_docs->PrecioNuevaLinea(ID, CveProv, moneda);
        dscto = m_docs->CalDesc(CveProv, ID, fb::Decimal{1, 0});
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return false;
    }
    if (a->juego && !a->almacenable) {
        MsgBox(QStringLiteral("No es posible comprar juegos no almacenables."), TituloAviso, mb::IconInformation);
        return false;
    }
    const int r = m_filaClave >= 0 && m_filaClave < mDetalle->rowCount() && mDetalle->integer(m_filaClave, fID) <= 0
                      ? m_filaClave
                      : lineaVacia();
    const fb::Decimal cant = cmp::AEscala(fb::Decimal{qint64(std::llround(Cantidad * 100000)), 5}, cmp::EscalaCantidad);
    mDetalle->set(r, fID, ID);
    mDetalle->set(r, fContenido, a->contenido);
    mDetalle->set(r, fImporte, precio);
    mDetalle->set(r, fCostoInicial, precio);
    mDetalle->set(r, fMonedaID, moneda);
    mDetalle->set(r, fCantidad, cant);
    mDetalle->set(r, fPctjeErp, dscto);
    mDetalle->set(r, fDescuento, dscto);
    mDetalle->set(r, fClave, Clave.trimmed().isEmpty() ? a->clave : Clave);
    mDetalle->set(r, fArticulo, a->nombre);
    mDetalle->set(r, fUnidad, a->unidad);
    mDetalle->set(r, fPorcImpuesto, a->porcImpuesto);
    mDetalle->set(r, fSeguimiento, a->seguimiento.isNull() ? QString() : QString(a->seguimiento));
    mDetalle->set(r, fAlmacenable, a->almacenable);
    mDetalle->set(r, fJuego, a->juego);
    mDetalle->set(r, fRecibidas, fb::Decimal{0, cmp::EscalaCantidad});
    if (mDetalle->isNull(r, fPartida) || mDetalle->integer(r, fPartida) <= 0) {
        if (Partida <= 0) Partida = 1;
        mDetalle->set(r, fPartida, Partida++);
    }
    CalculaTotal();
    Grid->setFocus();
    NumerosDeLinea(r);
    return true;
}

void Tfcmp_detalle::claveTecleada(int row, const QString& texto) {
    Modificado = true;
    // batches and serial numbers belong to the line's article: another article, or none, drops them
    const int antes = mDetalle->integer(row, fID);
    const int partida = mDetalle->integer(row, fPartida);
    // another article, or none, makes it a new line: no stored line id, so none of its links
    auto otroArticulo = [&](int id) {
        if (id == antes) return;
        if (partida > 0) mNumSeries.remove(partida);
        mDetalle->setNull(row, fIdDet);
    };
    for (int f : {fID, fArticulo, fUnidad, fImporte, fCantidad, fNota})
        mDetalle->setNull(row, f);
    mDetalle->set(row, fClave, texto);
    if (texto.trimmed().isEmpty()) return otroArticulo(0);
    int id = 0;
    try {
        id = m_docs->BuscaClave(texto);
    } catch (const std::exception& e) {
        otroArticulo(0);
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    otroArticulo(id);
    if (id <= 0) {
        MsgBox(QStringLiteral("El artículo con clave: '") + texto + QStringLiteral("' no existe, favor de verificar"),
               TituloAviso, mb::IconInformation);
        mDetalle->setNull(row, fClave);
        enfocaCelda(row, cClave);
        return;
    }
    Grid->setCurrentIndex(Modelo->indexOfRow(row, cClave));
    // the row typed in takes the article, not the first one without any
    m_filaClave = row;
    const bool agregado = AgregaArt(id, 1, QString(), QString());
    m_filaClave = -1;
    if (agregado) {
        if (CapRap) {
            const int n = mDetalle->append();
            enfocaCelda(n, cClave);
        } else {
            enfocaCelda(row, cCantidad);
        }
    }
}

bool Tfcmp_detalle::celdaEditada(int row, int columna, const QVariant& valor) {
    if (!enEdicion()) return true;
    if (ChangeRecACom) {
        MsgBox(QStringLiteral("No es posible modificar una compra hecha a partir de una recepción."), TituloAviso,
               mb::IconInformation);
        return true;
    }
    const QString texto = valor.toString().trimmed();
    if (columna == cClave) {
        claveTecleada(row, texto);
        return true;
    }
    if (mDetalle->integer(row, fID) <= 0) {
        enfocaCelda(row, cClave);
        return true;
    }
    if (columna == cCantidad) {
        const std::optional<fb::Decimal> c = cmp::Cantidad(texto);
        if (!c || c->value < 0) {
            MsgBox(TextoCantidadInvalida, TituloAviso, mb::IconInformation);
            return true;
        }
        const fb::Decimal rec = mDetalle->decimal(row, fRecibidas);
        if (rec.value > 0 && c->toDouble() < rec.toDouble()) {
            MsgBox(TextoCantidadInvalida, TituloAviso, mb::IconInformation);
            return true;
        }
        mDetalle->set(row, fCantidad, cmp::AEscala(*c, cmp::EscalaCantidad));
        Modificado = true;
        CalculaTotal();
        // a tracked line's units are its batches' or serial numbers': its dialog says which
        NumerosDeLinea(row);
        return true;
    }
    if (columna == cDescuento) {
        const std::optional<fb::Decimal> p = cmp::Porcentaje(texto);
        if (!p || p->value < 0 || p->toDouble() > 100) {
            MsgBox(QStringLiteral("El porcentaje de descuento está incorrecto."), TituloAviso, mb::IconInformation);
            return true;
        }
        mDetalle->set(row, fDescuento, cmp::AEscala(*p, cmp::EscalaPorcentaje));
        Modificado = true;
        CalculaTotal();
        return true;
    }
    if (columna == cPrecio) {
        const std::optional<Currency> p = Currency::fromString(texto);
        if (!p || p->raw() < 0) {
            MsgBox(QStringLiteral("El precio especificado no es válido"), TituloAviso, mb::IconInformation);
            return true;
        }
        DocumentoCompra d = documento();
        LineaCompra l;
        for (const LineaCompra& x : d.lineas)
            if (x.partida == mDetalle->integer(row, fPartida)) l = x;
        cmp::Variacion v;
        try {
            v = m_docs->RevisaPrecio(l, *p, CveProv, monedaElegida());
        } catch (const std::exception& e) {
            MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
            return true;
        }
        mDetalle->set(row, fCostoInicial, l.costoInicial);
        if (v.fuera && MsgBox(v.pregunta, QStringLiteral("Compras"), mb::YesNo | mb::IconQuestion | mb::DefButton2) !=
                           mb::IdYes) {
            mDetalle->set(row, fImporte, l.costoInicial);
            CalculaTotal();
            return true;
        }
        mDetalle->set(row, fImporte, *p);
        Modificado = true;
        CalculaTotal();
        return true;
    }
    return true;
}

void Tfcmp_detalle::cantidadAceptada(int row) {
    if (Modelo->column(cPrecio).editable)
        enfocaCelda(row, cPrecio);
    else
        enterEnCelda(cPrecio);
}

void Tfcmp_detalle::enterEnCelda(int columna) {
    const int row = filaActual();
    if (row < 0) return;
    if (columna == cClave) {
        // quick capture: the next scan goes to an empty line
        if (mDetalle->integer(row, fID) > 0) {
            if (CapRap)
                enfocaCelda(lineaVacia(), cClave);
            else
                enfocaCelda(row, cCantidad);
        }
    } else if (columna == cCantidad || columna == cPrecio) {
        // a price or discount the settings keep fixed is passed over
        const int siguiente = columna == cCantidad ? cPrecio : cDescuento;
        if (Modelo->column(siguiente).editable)
            enfocaCelda(row, siguiente);
        else
            enterEnCelda(siguiente);
    } else if (columna == cDescuento) {
        const int ultima = mDetalle->rowCount() - 1;
        if (mDetalle->integer(ultima, fID) <= 0) {
            vDescuento->setFocus();
        } else {
            const int n = mDetalle->append();
            enfocaCelda(n, cClave);
        }
    }
}

// ---- Edit mode ----

void Tfcmp_detalle::sueltaBloqueo() {
    if (m_tr.active()) {
        try {
            m_tr.rollback();
        } catch (const std::exception&) {
            // the attachment is gone: so is the lock
        }
    }
    m_bloqueo = false;
}

void Tfcmp_detalle::EditarClick() {
    if (Nvo) {
        bEditar->setChecked(true);
        if (mRelacion->rowCount() > 0) Change = true;
        return;
    }
    if (Editando) {
        // a second press only leaves edit mode; nothing saved, so the lock ends
        Editando = false;
        bEditar->setChecked(false);
        sueltaBloqueo();
        SetButtons(false);
        habilitaElaborar();
        CalculaTotal();
        return;
    }
    try {
        if (!m_tr.active()) m_tr.start();
        fb::Statement s(m_c.fbDatabase, &m_tr);
        s.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE FOLIO = :f FOR UPDATE WITH LOCK"));
        s.setParam(QStringLiteral("f"), FolioCompleto(Trim(vFolio->text()), 9));
        s.exec();
        while (s.next()) {
        }
        s.close();
        m_bloqueo = true;
    } catch (const std::exception&) {
        sueltaBloqueo();
        MsgBox(TextoBloqueo, TituloAviso, mb::IconError);
        bEditar->setChecked(false);
        return;
    }
    auto rechaza = [this](const QString& texto) {
        if (!texto.isEmpty()) MsgBox(texto, TituloAviso, mb::IconInformation);
        sueltaBloqueo();
        bEditar->setChecked(false);
        CalculaTotal();
    };
    // another user's save, or a reception in the ERP, since the load: the edit would write it back
    std::optional<VersionCompra> guardada;
    try {
        guardada = m_docs->LeeVersion(FolioX);
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return rechaza(QString());
    }
    if (!guardada || *guardada != m_version) return rechaza(CmpDocumentos::MsgModificadoOtro);
    const ResultadoCompra integ = m_docs->ValidarIntegracion(documento());
    if (!integ.ok) {
        bCredApl = integ.credApl;
        MsgBox(integ.texto, integ.titulo, integ.flags);
        rechaza(QString());
        return;
    }
    if (estatus == QLatin1String("C")) return rechaza(QStringLiteral("No es posible modificar un documento cancelado."));
    if (compraDeRecepcion())
        return rechaza(QStringLiteral("No es posible modificar una compra elaborada de una recepción."));
    if (estatus == QLatin1String("F")) return rechaza(QStringLiteral("No es posible modificar un documento facturado."));
    Grid->setColumnHidden(cRecibidas, Grid->isColumnHidden(cRecibidas));
    if (TipoDcto == QLatin1Char('O') && estatus == QLatin1String("R"))
        return rechaza(QStringLiteral("No es posible modificar una orden de compra recibida."));
    const quint32 bit = bitDe(TipoDcto, 0x8, 0x100, 0x2000);
    if (!TieneAcceso(m_c, Modulo, bit, accionSobre(TipoDcto, QStringLiteral("modificar"))))
        return rechaza(QString());
    Editando = true;
    bEditar->setChecked(true);
    vFactura->setReadOnly(TipoDcto == QLatin1Char('O'));
    vTotal->setVisible(true);
    SetButtons(true);
    habilitaElaborar();
    entraEdicion();
}

bool Tfcmp_detalle::VerificaEdit() {
    // changes kept after the edit was released are unsaved too
    if (!bEditar->isChecked() && !Modificado) return true;
    return MsgBox(QStringLiteral("¿Desea cancelar la edición de la compra?"), QStringLiteral("Advertencia"),
                  mb::YesNo | mb::IconQuestion | mb::DefButton2) == mb::IdYes;
}

bool Tfcmp_detalle::conMoneda() {
    if (monedaElegida() > 0) return true;
    MsgBox(QStringLiteral("Es necesario elegir un tipo de moneda para el documento"), TituloAviso,
           mb::IconInformation);
    return false;
}

void Tfcmp_detalle::muestraResultado(const ResultadoCompra& r) {
    if (!r.texto.isEmpty()) MsgBox(r.texto, r.titulo.isEmpty() ? TituloAviso : r.titulo, r.flags);
}

bool Tfcmp_detalle::guarda() {
    if (Delegado->editorAbierto) Delegado->confirma(Delegado->editorAbierto);
    // every save, not only F11's, needs the document's currency
    if (!conMoneda()) return false;
    if (compraDeRecepcion() && !Change) {
        MsgBox(QStringLiteral("No es posible agregar artículos en una compra elaborada con recepciones."),
               TituloAviso, mb::IconInformation);
        return false;
    }
    pedirNumeros(true);
    DocumentoCompra d = documento();
    const ResultadoCompra r = m_docs->GuardarCompra(d);
    if (!r.ok) {
        // the store undid its own writes; the lock and the edit stay. Out of edit mode (a print
        // saving what was left modified) the save's own lock goes with the refusal.
        if (!bEditar->isChecked()) sueltaBloqueo();
        bCredApl = r.credApl;
        muestraResultado(r);
        enfocaRechazo(r);
        return false;
    }
    try {
        m_tr.commit();
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error de datos"), mb::IconError);
        return false;
    }
    m_bloqueo = false;
    m_version = d.version; // this save is no other user's change
    estadoCfd = DocumentoCompra::Cfd::Conservar; // what was attached or deleted is stored now
    Id_Doc = d.id;
    FolioX = d.id;
    vFolio->setText(d.folio);
    Guardando = true;
    Guardado = true;
    Nvo = false;
    bExcel->setEnabled(false);
    Editando = false;
    Modificado = false;
    bEditar->setChecked(false);
    DocRelacion(); // an elaborated document now has its links
    quedaGuardado(d);
    return true;
}

void Tfcmp_detalle::quedaGuardado(const DocumentoCompra& d) {
    m_folioCargado = d.folio.trimmed();
    // the lines keep the ids they were stored under: a later edit saves them again as themselves
    QHash<int, int> ids;
    for (const LineaCompra& l : d.lineas)
        ids.insert(l.partida, l.idDet);
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->integer(r, fID) > 0 && ids.contains(mDetalle->integer(r, fPartida)))
            mDetalle->set(r, fIdDet, ids.value(mDetalle->integer(r, fPartida)));
    // a successful save ends edit mode; "Modificar" edits again under the lock
    SetButtons(false);
    vProv->setReadOnly(true);
    lbEstatus->setText(selloDe(estatus));
    SetFolioAut();
    habilitaElaborar();
    CalculaTotal();
}

void Tfcmp_detalle::enfocaRechazo(const ResultadoCompra& r) {
    using Foco = ResultadoCompra::Foco;
    if (r.foco == Foco::Ninguno) return;
    Tabs->setCurrentIndex(0);
    switch (r.foco) {
    case Foco::Ninguno: break;
    case Foco::Proveedor: vProv->setFocus(); break;
    case Foco::Folio: vFolio->setFocus(); break;
    case Foco::Fecha: vFecha->setFocus(); break;
    case Foco::Lineas: Grid->setFocus(); break;
    case Foco::Factura: vFactura->setFocus(); break;
    case Foco::Descuento:
        vDescuento->setText(QStringLiteral("0"));
        CalculaTotal();
        vDescuento->setFocus();
        break;
    case Foco::Cantidad: {
        // the store counts the lines that carry an article
        int n = -1;
        for (int row = 0; row < mDetalle->rowCount(); ++row) {
            if (mDetalle->integer(row, fID) <= 0 || ++n != r.linea) continue;
            enfocaCelda(row, cCantidad);
            break;
        }
        break;
    }
    }
}

void Tfcmp_detalle::terminaGuardado() {
    if (!m_lista) return;
    m_lista->recargaFilas(true);
}

void Tfcmp_detalle::GuardarCerrar() {
    if (Delegado->editorAbierto) Delegado->confirma(Delegado->editorAbierto);
    const int row = filaActual();
    if (row >= 0 && mDetalle->integer(row, fID) > 0 && mDetalle->integer(row, fMonedaID) != monedaElegida())
        CambioCostos();
    CalculaTotal();
    if (!bEditar->isChecked()) {
        Termina(0);
        return;
    }
    if (!conMoneda()) return;
    const QString folio = vFolio->text();
    if (!guarda()) {
        if (bCredApl) Termina(0);
        return;
    }
    Imprime();
    Termina(1);
    if (m_lista) {
        terminaGuardado();
        m_lista->irAFolio(folio.isEmpty() ? FolioCorto(vFolio->text()) : FolioCorto(folio));
    }
}

void Tfcmp_detalle::GuardarNuevo() {
    if (!bEditar->isChecked()) {
        NuevoClick();
        return;
    }
    if (Delegado->editorAbierto) Delegado->confirma(Delegado->editorAbierto);
    if (!guarda()) {
        if (bCredApl) Termina(0);
        return;
    }
    Imprime();
    Nuevo(true);
    Nvo = true;
    PrimeraV = true;
    terminaGuardado();
    // a folio typed by hand keeps the focus Nuevo gave it
    if (!SerieMan) vFactura->setFocus();
}

void Tfcmp_detalle::NuevoClick() {
    const quint32 bit = bitDe(TipoDcto, 0x4, 0x80, 0x1000);
    const QString nombre = TipoDcto == QLatin1Char('O')   ? QStringLiteral("orden de compra")
                           : TipoDcto == QLatin1Char('R') ? QStringLiteral("recepción de mercancía")
                                                          : QStringLiteral("compra");
    if (!(Accesos[Modulo] & bit)) {
        MsgBox(QStringLiteral("No tiene permisos para hacer una ") + nombre + QStringLiteral(" nueva."), TituloAviso,
               mb::IconInformation);
        return;
    }
    if (MsgBox(QStringLiteral("¿Desea iniciar una ") + nombre + QStringLiteral(" nueva?"),
               QStringLiteral("Nueva ") + nombre, mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    Nuevo(true);
}

bool Tfcmp_detalle::Imprime() {
    const quint32 bit = bitDe(TipoDcto, 0x20, 0x400, 0x8000);
    if (!TieneAcceso(m_c, Modulo, bit, accionSobre(TipoDcto, QStringLiteral("imprimir")))) return false;
    if ((Modificado || bEditar->isChecked()) && !Guardando) {
        if (!guarda()) return false;
    }
    Guardando = false;
    // the amount in words is derived data: committed before the dialog, nothing pending after it;
    // without it the form still prints
    try {
        m_docs->SaveCantLetra(Id_Doc);
        m_tr.commit();
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MsgBox(QStringLiteral("Hubo un error al insertar la cantidad con letra al reporte. ") +
                   MensajeDeFallo(e).texto,
               QStringLiteral("Error"), mb::IconError);
    }
    const bool ok = ImprimeDocumento(m_c, m_registro, GlobalClavePers, QStringLiteral("Inventarios"),
                                     QStringLiteral("Compras"), QStringLiteral("Compra ") + vFolio->text(),
                                     CarpetaFormas, Id_Doc, QString(), this);
    if (!ok) return true;
    try {
        fb::Statement u(m_c.fbDatabase, &m_tr);
        if (!m_tr.active()) m_tr.start();
        u.setSql(QStringLiteral("UPDATE DOCTOS_CM SET FORMA_EMITIDA = 'S' WHERE DOCTO_CM_ID = :id"));
        u.setParam(QStringLiteral("id"), qint64(Id_Doc));
        u.exec();
        m_tr.commit();
        chb_impresa->setChecked(true);
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MsgBox(QStringLiteral("Error: \r") + MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
    return true;
}

void Tfcmp_detalle::CancelarCompra() {
    if (Nvo || Id_Doc <= 0 || bEditar->isChecked()) return;
    // what the status shown forbids is said before anyone is asked for a permission
    const QString rechazo = CmpDocumentos::RechazoCancelacion(estatus);
    if (!rechazo.isEmpty()) {
        MsgBox(rechazo, TituloAviso, mb::IconInformation);
        return;
    }
    const quint32 bit = bitDe(TipoDcto, 0x10, 0x200, 0x4000);
    if (!TieneAcceso(m_c, Modulo, bit, accionSobre(TipoDcto, QStringLiteral("cancelar")))) return;
    if (MsgBox(QStringLiteral("¿Desea cancelar el documento?"), QStringLiteral("Cancelar"),
               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    const ResultadoCompra r = m_docs->Cancelar(Id_Doc, estatus);
    if (!r.ok) {
        sueltaBloqueo();
        muestraResultado(r);
        return;
    }
    try {
        m_tr.commit();
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MsgBox(QStringLiteral("Error: \r") + MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    estatus = QStringLiteral("C");
    Termina(0);
    if (m_lista) terminaGuardado();
}

void Tfcmp_detalle::mueve(int delta) {
    if (!m_lista || !VerificaEdit()) return;
    Editando = false;
    bEditar->setChecked(false);
    sueltaBloqueo();
    SetButtons(false);
    if (!m_lista->mueveFila(delta)) return;
    const std::optional<FilaCompra> f = m_lista->filaActual();
    if (!f || f->folio.isEmpty()) return;
    PreparaFila(*f);
    CargaFolioMicrosip();
    SetFolioAut();
    habilitaElaborar(true);
    Tabs->setTabVisible(2, TipoDcto == QLatin1Char('C'));
    Grid->setColumnHidden(cRecibidas, !(TipoDcto == QLatin1Char('O') && estatus == QLatin1String("P")));
}

void Tfcmp_detalle::Arriba() { mueve(-1); }
void Tfcmp_detalle::Abajo() { mueve(1); }

void Tfcmp_detalle::ListaArticulos() {
    if (CveProv <= 0) {
        MsgBox(QStringLiteral("Primero debe seleccionar un proveedor"), TituloAviso, mb::IconInformation);
        vProv->clear();
        vProv->setFocus();
        return;
    }
    if (!SelectorLibrePara(this)) return;
    PrimeraV = false;
    abreSelector();
}

void Tfcmp_detalle::BorraLinea() {
    if (!enEdicion()) return;
    if (compraDeRecepcion()) {
        MsgBox(QStringLiteral("No es posible eliminar un artículo que proviene de una Recepción."), TituloAviso,
               mb::IconInformation);
        return;
    }
    const int row = filaActual();
    if (row < 0) return;
    mNumSeries.remove(mDetalle->integer(row, fPartida));
    mDetalle->remove(row);
    if (mDetalle->rowCount() == 0) mDetalle->append();
    Modificado = true;
    CalculaTotal();
}

void Tfcmp_detalle::NotaLinea() {
    const int row = filaActual();
    if (row < 0 || mDetalle->integer(row, fID) <= 0) return;
    QString nota = mDetalle->text(row, fNota);
    // a longer note than the column holds would fail the save
    if (m_largoNota < 0) {
        try {
            m_largoNota = Existencias(m_c).LargoCampo(QStringLiteral("DOCTOS_CM_DET"), QStringLiteral("NOTAS"));
        } catch (const std::exception&) {
            m_largoNota = 0;
        }
    }
    if (Tfinv_trasp_nota::Edita(this, mDetalle->text(row, fArticulo), nota, enEdicion(), m_largoNota)) {
        mDetalle->set(row, fNota, nota);
        Modificado = true;
    }
}

bool Tfcmp_detalle::cierraSinPregunta() const { return !bEditar->isChecked(); }

void Tfcmp_detalle::closeEvent(QCloseEvent* e) {
    // asked in edit mode, not only once something was edited
    if (cierrePuedePreguntar() && bEditar->isChecked() && !Guardado) {
        if (MsgBox(QStringLiteral("¿Desea cancelar la edición de la ") + windowTitle() + QStringLiteral("?"),
                   QStringLiteral("Salir"), mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes) {
            e->ignore();
            return;
        }
    }
    m_reloj->stop();
    sueltaBloqueo();
    EditorDocumento::closeEvent(e);
}

bool Tfcmp_detalle::eventFilter(QObject* o, QEvent* e) {
    if ((o == vFolio || o == vFactura) && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        // a message box or a menu taking the focus is no leaving of the field
        const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason && isVisible()) {
            if (e->type() == QEvent::FocusIn && o == vFactura) {
                // the focus sent back by the check on leaving asks nothing
                if (m_facturaDevuelta)
                    m_facturaDevuelta = false;
                else
                    QTimer::singleShot(0, this, [this] {
                        if (focusWidget() == vFactura) revisaFacturaAlEntrar();
                    });
            } else if (e->type() == QEvent::FocusOut && o == vFolio) {
                QTimer::singleShot(0, this, [this] { revisaFolioAlSalir(); });
            } else if (e->type() == QEvent::FocusOut && o == vFactura) {
                QTimer::singleShot(0, this, [this] {
                    // a number out of pattern keeps the field, silently
                    if (isVisible() && !vFactura->isReadOnly() && !vFactura->text().trimmed().isEmpty() &&
                        !ValidaFactura() && focusWidget() != vFactura) {
                        m_facturaDevuelta = true;
                        vFactura->setFocus();
                    }
                });
            }
        }
    }
    if (teclado(o, e)) return true;
    if (e->type() == QEvent::KeyPress && o == vProv) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_F4) {
            EligeProveedor();
            return true;
        }
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !vProv->isReadOnly()) {
            const QString t = vProv->text().trimmed();
            if (t.isEmpty()) {
                EligeProveedor();
                return true;
            }
            if (t.size() > 20) {
                vObs->setFocus();
            } else if (!t.isEmpty()) {
                if (CveProv > 0 && lineasConArticulo() > 0 && t != NombreProv) {
                    if (MsgBox(QStringLiteral("Se perderá la captura. ¿Desea continuar?"), QStringLiteral("Cancelar"),
                               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes) {
                        vProv->setText(NombreProv);
                        return true;
                    }
                    vaciaLineas();
                    mDetalle->append();
                    CalculaTotal();
                }
                if (t != NombreProv) BuscaProveedor(t, false);
            }
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress && isVisible()) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        if (k->key() == Qt::Key_F11 && bGuardarCerrar->isEnabled()) {
            GuardarCerrar();
            return true;
        }
        if (k->key() == Qt::Key_F12 && bGuardarNuevo->isEnabled()) {
            GuardarNuevo();
            return true;
        }
        if (k->key() == Qt::Key_F4 && (o == Grid || o == Grid->viewport()) && bArticulos->isEnabled()) {
            ListaArticulos();
            return true;
        }
        if (ctrl && k->key() == Qt::Key_M && bEditar->isEnabled() && !bEditar->isChecked()) {
            bEditar->click();
            return true;
        }
        if (ctrl && (k->key() == Qt::Key_Delete || k->key() == Qt::Key_B) && (o == Grid || o == Grid->viewport()) &&
            enEdicion()) {
            BorraLinea();
            return true;
        }
        if (ctrl && k->key() == Qt::Key_N && (o == Grid || o == Grid->viewport())) {
            NotaLinea();
            return true;
        }
        if (k->modifiers() == (Qt::AltModifier) && k->key() == Qt::Key_F5) {
            aCapRap->toggle();
            return true;
        }
    }
    return EditorDocumento::eventFilter(o, e);
}
