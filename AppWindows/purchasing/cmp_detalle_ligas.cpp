// The purchase editor's links: "Documentos Relacionados" for a stored document, and "Elaborar",
// which turns the document shown into a new reception or purchase of its pending lines. The store
// writes the links when that new document is saved.

#include "cmp_detalle.h"

#include "purchasing/cmp_ligas.h"

#include "base/accesos.h"
#include "base/comun.h"
#include "base/folios.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "comun/tfacceso.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int TabRelacion = 1;
constexpr int TabCfd = 2;

enum CampoRelacion { rDocumento, rFolio, rFecha, rLiga, rFuente, rDestino };

} // namespace

void Tfcmp_detalle::construyeLigas() {
    using mt::Field;
    using mt::Type;
    mRelacion = std::make_unique<mt::Table>(std::vector<Field>{
        Field{QStringLiteral("Documento"), Type::Text, 1}, Field{QStringLiteral("Folio"), Type::Text, 9},
        Field{QStringLiteral("Fecha"), Type::Date}, Field{QStringLiteral("Liga_id"), Type::Integer},
        Field{QStringLiteral("docto_fte_id"), Type::Integer}, Field{QStringLiteral("docto_dest_id"), Type::Integer}});
    auto* modelo = new mt::TableModel(mRelacion.get(), this);
    modelo->setColumns({
        {QStringLiteral("Documento"), QStringLiteral("Documento"), 200, {},
         [](const mt::RowRef& r) {
             cmp::Relacion x;
             const QString t = r.text(rDocumento);
             x.tipo = t.isEmpty() ? QChar() : t.at(0);
             return x.documento();
         }},
        {QStringLiteral("Folio"), QStringLiteral("Folio"), 120},
        {QStringLiteral("Fecha"), QStringLiteral("Fecha"), 110, {},
         [](const mt::RowRef& r) { return r.date(rFecha).toString(QStringLiteral("dd/MM/yyyy")); }},
    });
    QWidget* pagina = Tabs->widget(TabRelacion);
    auto* caja = new QVBoxLayout(pagina);
    gRelacion = new QTableView(pagina);
    gRelacion->setObjectName(QStringLiteral("gRelacion"));
    gRelacion->setModel(modelo);
    gRelacion->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gRelacion->setSelectionBehavior(QAbstractItemView::SelectRows);
    gRelacion->setSelectionMode(QAbstractItemView::SingleSelection);
    gRelacion->verticalHeader()->hide();
    gRelacion->verticalHeader()->setDefaultSectionSize(gRelacion->fontMetrics().height() + 6);
    for (int c = 0; c < modelo->columnCount(); ++c)
        gRelacion->setColumnWidth(c, modelo->column(c).width);
    caja->addWidget(gRelacion);
    Tabs->setTabEnabled(TabRelacion, true);

    const QList<QAction*> acciones = bElaborar->menu()->actions();
    aElaboraC = acciones.value(0);
    aElaboraR = acciones.value(1);
    connect(aElaboraC, &QAction::triggered, this, [this] { bElaboraCMClick(); });
    connect(aElaboraR, &QAction::triggered, this, [this] { bElaboraRClick(); });
    habilitaElaborar();
}

void Tfcmp_detalle::limpiaLigas() {
    mRelacion->clear();
    bTieneLigs = false;
    sLigaTD.clear();
    Change = false;
    ChangeRecACom = false;
    idAnterior = 0;
    TipoDctoA = TipoDcto;
    setWindowTitle(QStringLiteral("Compras"));
    Tabs->setTabVisible(TabRelacion, true);
    // the supplier's CFDI is a purchase's: an elaboration hid it, the next purchase shows it
    Tabs->setTabVisible(TabCfd, TipoDcto == QLatin1Char('C'));
    // what an elaboration turned off comes back with the next document
    bArriba->setEnabled(true);
    bAbajo->setEnabled(true);
    bNuevo->setEnabled(true);
    vProv->setEnabled(true);
    bProv->setEnabled(true);
    habilitaElaborar();
}

void Tfcmp_detalle::habilitaElaborar(bool porPalabra) {
    const bool pendiente = !Nvo && Id_Doc > 0 && !bModificar->isChecked() && estatus == QLatin1String("P");
    const quint32 palabra = Accesos[modulo::Compras];
    const bool compra = pendiente && (!porPalabra || (palabra & acceso::compras::ElaborarCompra));
    const bool recepcion = pendiente && TipoDcto != QLatin1Char('R') &&
                           (!porPalabra || (palabra & acceso::compras::ElaborarRecepcion));
    aElaboraC->setEnabled(compra);
    aElaboraR->setEnabled(recepcion);
    bElaborar->setEnabled(compra || recepcion);
}

bool Tfcmp_detalle::compraDeRecepcion() const {
    return ChangeRecACom || (TipoDcto == QLatin1Char('C') && bTieneLigs && sLigaTD == QLatin1String("R"));
}

void Tfcmp_detalle::DocRelacion() {
    limpiaLigas();
    QList<cmp::Relacion> r;
    try {
        r = cmp::DocRelacion(m_c, FolioX, TipoDcto);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    mt::UpdateGuard g(*mRelacion);
    for (const cmp::Relacion& x : r) {
        // a document a reception was made from is listed without a link of its own
        if (x.ligaId != 0) {
            bTieneLigs = true;
            sLigaTD = x.tipo.isNull() ? QString() : QString(x.tipo);
        }
        mRelacion->append({x.tipo.isNull() ? QString() : QString(x.tipo), x.folio, x.fecha,
                           x.ligaId != 0 ? QVariant(x.ligaId) : QVariant(), x.fuenteId, x.destinoId});
    }
}

void Tfcmp_detalle::FolioRelacion() {
    // the source as the list showed it; a document with links keeps them beside it
    int fila = 0;
    if (bTieneLigs || mRelacion->rowCount() == 0) {
        fila = mRelacion->append();
    } else if (gRelacion->currentIndex().isValid()) {
        fila = std::max(0, static_cast<mt::TableModel*>(gRelacion->model())->tableRow(gRelacion->currentIndex()));
    }
    mRelacion->set(fila, rDocumento, QString(TipoDctoA));
    mRelacion->set(fila, rFolio, FolioCorto(vFolio->text()));
    mRelacion->set(fila, rFecha, vFecha->date());
    mRelacion->setNull(fila, rLiga);
    mRelacion->set(fila, rFuente, FolioX);
    mRelacion->setNull(fila, rDestino);
}

void Tfcmp_detalle::bElaboraRClick() {
    if (!TieneAcceso(m_c, modulo::Compras, acceso::compras::ElaborarRecepcion,
                     QStringLiteral("elaborar una recepción")))
        return;
    elabora(QLatin1Char('R'));
}

void Tfcmp_detalle::bElaboraCMClick() {
    if (!TieneAcceso(m_c, modulo::Compras, acceso::compras::ElaborarCompra,
                     QStringLiteral("elaborar una compra")))
        return;
    elabora(QLatin1Char('C'));
}

void Tfcmp_detalle::elabora(QChar destino) {
    if (Nvo || Id_Doc <= 0 || bModificar->isChecked()) return;
    // the source as stored now: its own currency (the supplier's lookup at load may have put the
    // supplier's in the combo) and its received units as they are at this moment
    std::optional<DocumentoCompra> fuente;
    try {
        fuente = m_docs->CargaId(Id_Doc);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    if (!fuente) {
        MsgBox(CmpDocumentos::MsgNoEncontrado + FolioCompleto(Trim(vFolio->text()), 9), TituloAviso,
               mb::IconInformation);
        return;
    }
    DocumentoCompra d = *fuente;
    d.almacenId = CveAlmacen;
    d.cargosErp = Currency(); // the new document starts its own
    const QChar anterior = TipoDcto;
    const bool teniaLigas = bTieneLigs;
    // a reception is refused from a purchase or a reception before its lines are touched
    const ResultadoCompra r = cmp::Elabora(d, destino);
    if (!r.ok) {
        MuestraResultado(r);
        return;
    }
    Tabs->setTabVisible(TabRelacion, false);
    TipoDctoA = anterior;
    // the source as it was shown, before the editor holds the new document; a reception lists
    // it only when the order had no links
    if (destino == QLatin1Char('C') || !teniaLigas) FolioRelacion();
    carga(d);
    bTieneLigs = d.tieneLigas;
    TipoDcto = destino;
    Nvo = true;
    Change = true;
    idAnterior = d.idAnterior;
    ChangeRecACom = destino == QLatin1Char('C') && anterior == QLatin1Char('R');
    if (mDetalle->rowCount() == 0) mDetalle->append();
    setWindowTitle(destino == QLatin1Char('R') ? QStringLiteral("Recepción") : QStringLiteral("Compra"));

    // edit mode for a new document
    Editando = false;
    bModificar->setChecked(true);
    SetButtons(true);
    vFolio->clear();
    vFolio->setReadOnly(true);
    vProv->setReadOnly(true);
    bProv->setEnabled(false);
    vFactura->setReadOnly(false);
    vObs->setReadOnly(false);
    bCancelar->setEnabled(false);
    bImprimir->setEnabled(false);
    bArriba->setEnabled(false);
    bAbajo->setEnabled(false);
    bNuevo->setEnabled(false);
    lbEstatus->setVisible(false);
    chb_impresa->setChecked(false);
    Tabs->setTabVisible(TabCfd, false);
    Grid->setColumnHidden(cRecibidas, true);
    if (destino == QLatin1Char('C')) {
        // no exception for the administrator here
        bArticulos->setEnabled(Acceso & acceso::compras::ConsultarArticulos);
        if (ChangeRecACom) {
            // the purchase takes the reception as received: lines, supplier, currency and discount
            // the supplier is looked up again; its usual currency passing through the combo converts
            // no price: the lines keep the reception's
            const int moneda = d.monedaId;
            {
                const QSignalBlocker sinConversion(vMonedas);
                BuscaProveedor(QString::number(CveProv), true);
                ponMoneda(moneda);
            }
            bTieneLigs = false;
            Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
            vProv->setEnabled(false);
            vMonedas->setEnabled(false);
            vDescuento->setReadOnly(true);
            vTipoDesc->setEnabled(false);
            bArticulos->setEnabled(false);
        }
    }
    m_reloj->start();
    habilitaElaborar();
    entraEdicion();
    SetFolioAut(); // the destination's series; the folio stays automatic
    CalculaTotal();
    pedirNumeros();
    if (mDetalle->rowCount() > 0) enfocaCelda(0, cClave);
}
