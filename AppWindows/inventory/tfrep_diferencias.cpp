/*
 * Builds the report of differences between counted and recorded stock, shows it as a tree of
 * documents with their articles, and prints or exports it. The filter widgets are gathered into a
 * FiltroDiferencias, from which m_reporte fills two lists, mInvFisico with the documents and
 * mINVFDet with the articles, joined by document id. The tree is drawn from these lists, and
 * ticking a document writes back to mInvFisico, so printing and exporting work on the loaded data
 * without a new query. Lines depend on the ticked groups and values on the ticked classifiers; a
 * change in the parent list empties the dependent one, which refills when it gets the focus.
 */
#include "tfrep_diferencias.h"

#include "base/accesos.h"
#include "base/comun.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/tfimprimirreporte.h"
#include "comun/tfperiodo.h"
#include "report/formato.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Two sections: the first for ordinary values, the second for negative ones with its own minus
// sign, both with thousands separators and two decimals.
const QString FormatoCantidad = QStringLiteral(",0.00;-,0.00");

// Shows the wait cursor for as long as the object lives, so it is restored on an early return or
// an exception too. Qt stacks override cursors and each set needs one restore; a copy would
// restore twice, hence no copying.
class Espera {
public:
    Espera() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Espera() { QGuiApplication::restoreOverrideCursor(); }
    Espera(const Espera&) = delete;
    Espera& operator=(const Espera&) = delete;
};

// Returns an item without an owner; the row or model it is added to takes it over. Numbers are
// aligned right so their decimals line up.
QStandardItem* celda(const QString& texto, bool numero = false) {
    auto* i = new QStandardItem(texto);
    i->setEditable(false);
    if (numero) i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

QString cantidad(double v) {
    return rpt::formateaNumero(v, FormatoCantidad);
}

// Unlike cantidad, uses no thousands separators; muestra applies it to the money columns.
QString numero(double v) {
    return rpt::formateaNumero(v, QStringLiteral("0.00"));
}

} // namespace

const QString TfRep_Diferencias::Sistema = QStringLiteral("Inventarios");
const QString TfRep_Diferencias::Visor = QStringLiteral("VisorREPORTES");
const QString TfRep_Diferencias::SinAlmacen = QString::fromUtf8(" < Seleccione un almacén >");

// Builds the widgets and connections but reads no data; the queries wait for the first show. The
// connections and the registry are held by reference and must outlive the window.
TfRep_Diferencias::TfRep_Diferencias(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                                     QWidget* parent)
    : TMForm(parent), m_c(c), m_registro(registro), m_usuario(usuario), m_reporte(c) {
    setObjectName(QStringLiteral("fRep_Diferencias"));
    setWindowTitle(QStringLiteral("Reporte Diferencias"));

    auto lista = [this](const char* nombre) {
        auto* l = new QListWidget(this);
        l->setObjectName(QLatin1String(nombre));
        l->setMaximumHeight(90);
        // Sends the list's focus events to eventFilter, which is where an empty list gets
        // refilled.
        l->installEventFilter(this);
        return l;
    };
    ckGrupos = lista("ckGrupos");
    ckLineas = lista("ckLineas");
    ckClas = lista("ckClas");
    CkValor = lista("CkValor");
    auto etiqueta = [this](const QString& texto, QWidget* buddy) {
        auto* l = new QLabel(texto, this);
        l->setBuddy(buddy);
        return l;
    };

    vPlazo = new QComboBox(this);
    vPlazo->setObjectName(QStringLiteral("vPlazo"));
    bPeriodo = new QPushButton(QStringLiteral("Periodo"), this);
    ePeriodo = new QLineEdit(this);
    ePeriodo->setReadOnly(true);
    rGeneral = new QRadioButton(QStringLiteral("General"), this);
    rSoloDiferencias = new QRadioButton(QStringLiteral("Solo Diferencias"), this);
    rGeneral->setChecked(true);
    bExportar = new QPushButton(QStringLiteral("Exportar"), this);
    bImprimir = new QPushButton(QStringLiteral("Imprimir"), this);
    bActualizar = new QPushButton(QStringLiteral("Actualizar"), this);
    bActualizar->setToolTip(QStringLiteral("Actualizar la lista"));

    auto* filtros = new QGridLayout;
    filtros->addWidget(etiqueta(QStringLiteral("&Grupo:"), ckGrupos), 0, 0);
    filtros->addWidget(ckGrupos, 1, 0);
    filtros->addWidget(etiqueta(QString::fromUtf8("&Línea:"), ckLineas), 0, 1);
    filtros->addWidget(ckLineas, 1, 1);
    filtros->addWidget(etiqueta(QStringLiteral("&Clasificador:"), ckClas), 0, 2);
    filtros->addWidget(ckClas, 1, 2);
    filtros->addWidget(etiqueta(QStringLiteral("&Valor:"), CkValor), 0, 3);
    filtros->addWidget(CkValor, 1, 3);

    auto* derecha = new QGridLayout;
    derecha->addWidget(etiqueta(QString::fromUtf8("Almacén:"), vPlazo), 0, 0);
    derecha->addWidget(vPlazo, 0, 1, 1, 2);
    derecha->addWidget(etiqueta(QStringLiteral("&Periodo:"), bPeriodo), 1, 0);
    derecha->addWidget(bPeriodo, 1, 1);
    derecha->addWidget(ePeriodo, 1, 2);
    derecha->addWidget(rGeneral, 2, 1);
    derecha->addWidget(rSoloDiferencias, 2, 2);
    auto* botones = new QHBoxLayout;
    botones->addWidget(bExportar);
    botones->addWidget(bImprimir);
    botones->addWidget(bActualizar);
    derecha->addLayout(botones, 3, 0, 1, 3);
    filtros->addLayout(derecha, 0, 4, 2, 1);

    Modelo = new QStandardItemModel(this);
    Modelo->setHorizontalHeaderLabels({QStringLiteral("CLAVE"), QStringLiteral("NOMBRE"),
                                       QStringLiteral("CONTEO"), QStringLiteral("EXISTENCIA"),
                                       QStringLiteral("DIFERENCIA"), QStringLiteral("ENTRADA"),
                                       QStringLiteral("SALIDA"), QStringLiteral("TOTAL"),
                                       QStringLiteral("P. UNITARIO"), QStringLiteral("TOTAL PRECIO")});
    Grid = new QTreeView(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(Modelo);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setAlternatingRowColors(true);
    Grid->setColumnWidth(0, 150);
    Grid->setColumnWidth(1, 300);

    auto* caja = new QVBoxLayout(this);
    caja->addLayout(filtros);
    caja->addWidget(Grid, 1);

    connect(bActualizar, &QPushButton::clicked, this, [this] { bActualizarClick(); });
    connect(bPeriodo, &QPushButton::clicked, this, [this] { bPeriodoClick(); });
    connect(bImprimir, &QPushButton::clicked, this, [this] { bImprimirClick(); });
    connect(bExportar, &QPushButton::clicked, this, [this] { bExportarClick(); });
    // changing the ticks of a list empties the list that depends on it (it refills on focus)
    connect(ckGrupos, &QListWidget::itemChanged, this, [this] {
        ckLineas->clear();
        // The ids go together with the rows: marcados pairs them by position, so ids left behind
        // would be matched to the wrong rows after a refill.
        idsLineas.clear();
    });
    connect(ckClas, &QListWidget::itemChanged, this, [this] {
        CkValor->clear();
        idsValores.clear();
    });
    connect(Modelo, &QStandardItemModel::itemChanged, this, [this](QStandardItem* i) {
        // Article rows have a parent and are skipped; just the tick in the first column of a
        // document row counts.
        if (i->parent() || i->column() != 0 || !i->isCheckable()) return;
        const int n = i->row();
        // The row number serves as the index into mInvFisico because muestra adds one top-level
        // row for each document in list order. Sorting or filtering the model would break this
        // link.
        if (n >= 0 && n < mInvFisico.size()) mInvFisico[n].seleccion = i->checkState() == Qt::Checked;
    });
}

void TfRep_Diferencias::showEvent(QShowEvent* e) {
    TMForm::showEvent(e);
    if (m_iniciado) return;
    // Set before loading, so a failed first load is not repeated each time the window is shown
    // again.
    m_iniciado = true;
    // options of the module: 2 export, 3 print
    bExportar->setEnabled(Acceso & acceso::diferencias::Exportar);
    bImprimir->setEnabled(Acceso & acceso::diferencias::Imprimir);
    try {
        FolderID = CarpetaReportes(
            m_c, {QStringLiteral("Ostrevia"), QStringLiteral("Inventarios"), QStringLiteral("Formas")});
        vPlazo->clear();
        // The first entry carries -1, the same value filtro() uses when no entry is selected, so
        // both cases reach the report as no warehouse chosen.
        vPlazo->addItem(SinAlmacen, -1);
        for (const auto& [id, nombre] : m_reporte.Almacenes())
            vPlazo->addItem(nombre, id);
        vPlazo->setCurrentIndex(0);
        llenaLista(ckGrupos, idsGrupos, m_reporte.Grupos());
        llenaLista(ckClas, idsClas, m_reporte.Clasificadores());
        const QDate hoy = QDate::currentDate();
        LeePeriodoCaptura(m_c, periodoVista, hoy);
        // The title is written when LeePeriodo reports true; periodoVista itself is what filtro()
        // reads later.
        if (LeePeriodo(m_c, Sistema, Visor, periodoVista, hoy)) muestraPeriodo();
    } catch (const std::exception& ex) {
        const MensajeFallo m = MensajeDeFallo(ex);
        MsgBox(QStringLiteral("Error: \r") + m.texto, QStringLiteral("Error"), mb::IconError);
    }
}

// Fills a list when it gets the focus while empty, so the queries run just when the user goes
// there. A list whose query finds nothing stays empty and is asked again at the next focus.
// Exceptions stop here because Qt does not allow them to pass through its event handling.
bool TfRep_Diferencias::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusIn) {
        try {
            if (o == ckLineas && ckLineas->count() == 0)
                LlenaLineas();
            else if (o == CkValor && CkValor->count() == 0)
                LlenaValores();
            else if (o == ckClas && ckClas->count() == 0)
                llenaLista(ckClas, idsClas, m_reporte.Clasificadores());
        } catch (const std::exception& ex) {
            MsgBox(QStringLiteral("Error: \r") + MensajeDeFallo(ex).texto, QStringLiteral("Error"),
                   mb::IconError);
        }
    }
    // The event is passed on even after a refill, so the list still gets its focus normally.
    return TMForm::eventFilter(o, e);
}

void TfRep_Diferencias::llenaLista(QListWidget* l, QList<int>& ids,
                                   const QList<std::pair<int, QString>>& datos) {
    // Setting a check state emits itemChanged, which would run the handlers that empty the
    // dependent lists. The blocker silences the widget's own signals but not its inner model, so
    // the view still updates.
    const QSignalBlocker quieto(l);
    l->clear();
    ids.clear();
    for (const auto& [id, nombre] : datos) {
        auto* i = new QListWidgetItem(nombre, l);
        i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
        i->setCheckState(Qt::Unchecked);
        // One id for each row in the same order, which is what marcados relies on.
        ids << id;
    }
}

// Matches rows to ids by position and stops at the shorter of the two. With ids 10, 20, 30 and the
// first and third rows ticked, the result is 10, 30.
QList<int> TfRep_Diferencias::marcados(const QListWidget* l, const QList<int>& ids) {
    QList<int> r;
    for (int i = 0; i < l->count() && i < ids.size(); ++i)
        if (l->item(i)->checkState() == Qt::Checked) r << ids[i];
    return r;
}

// With no group ticked, an empty list of ids is passed to the query.
void TfRep_Diferencias::LlenaLineas() {
    llenaLista(ckLineas, idsLineas, m_reporte.Lineas(marcados(ckGrupos, idsGrupos)));
}

void TfRep_Diferencias::LlenaValores() {
    llenaLista(CkValor, idsValores, m_reporte.Valores(marcados(ckClas, idsClas)));
}

// Reads the widgets at the moment of the call, and today's date with them, so a period relative to
// today follows the calendar while the window stays open.
FiltroDiferencias TfRep_Diferencias::filtro() const {
    FiltroDiferencias f;
    f.periodo = LimitesPeriodo(periodoVista, QDate::currentDate());
    f.almacenId = vPlazo->currentIndex() >= 0 ? vPlazo->currentData().toInt() : -1;
    f.soloDiferencias = rSoloDiferencias->isChecked();
    f.lineas = marcados(ckLineas, idsLineas);
    f.grupos = marcados(ckGrupos, idsGrupos);
    f.clasificadores = marcados(ckClas, idsClas);
    f.valores = marcados(CkValor, idsValores);
    return f;
}

void TfRep_Diferencias::muestraPeriodo() {
    const QString titulo = TituloPeriodo(periodoVista, QDate::currentDate());
    ePeriodo->setText(titulo);
    // Fits the box to the text plus 15 pixels, so a longer title widens it instead of being cut
    // off.
    ePeriodo->setFixedWidth(QFontMetrics(ePeriodo->font()).horizontalAdvance(titulo) + 15);
}

void TfRep_Diferencias::bActualizarClick() {
    if (!rGeneral->isChecked() && !rSoloDiferencias->isChecked()) {
        MsgBox(QStringLiteral("Debe seleccionar el tipo de reporte."), TituloAviso, mb::IconInformation);
        return;
    }
    SetDate();
}

// Cancelling the dialog leaves the period and the report as they are. Otherwise the report is run
// again even when saving fails, since the chosen period is already in periodoVista.
void TfRep_Diferencias::bPeriodoClick() {
    if (!TfPeriodo::Elige(this, periodoVista)) return;
    muestraPeriodo();
    QString mensaje;
    if (!GuardaPeriodo(m_c, m_usuario, Sistema, Visor, periodoVista, &mensaje))
        MsgBox(mensaje, TituloAviso, mb::IconError);
    SetDate();
}

void TfRep_Diferencias::SetDate() {
    ResultadoDif r;
    {
        Espera espera; // restored before any message shows
        r = m_reporte.Llena(filtro(), mInvFisico, mINVFDet);
        // Redraws whatever Llena left in the two lists, whether or not the result carries a
        // message, so the tree matches what printing and exporting will use.
        muestra();
    }
    MuestraResultado(r);
}

// Rebuilds the whole tree from the two lists. For each document it goes through all the articles
// and takes those whose idMaestro is its id, so the work grows with the product: 50 documents and
// 2,000 articles take 100,000 comparisons.
void TfRep_Diferencias::muestra() {
    // Keeps the ticks set below from reaching the itemChanged handler. It also silences the
    // model's row signals, so the view knows nothing of the new rows until the reset further down.
    const QSignalBlocker quieto(Modelo);
    Modelo->removeRows(0, Modelo->rowCount());
    for (const DocumentoDif& d : mInvFisico) {
        auto* doc = celda(d.folio + QStringLiteral("    ") + d.fecha.toString(QStringLiteral("dd/MM/yyyy")) +
                          QStringLiteral("    ") + d.estatus);
        doc->setCheckable(true);
        doc->setCheckState(d.seleccion ? Qt::Checked : Qt::Unchecked);
        QFont f = doc->font();
        f.setBold(true);
        doc->setFont(f);
        for (const ArticuloDif& a : mINVFDet) {
            if (a.idMaestro != d.id) continue;
            doc->appendRow({celda(a.clave), celda(a.nombre), celda(cantidad(a.conteo), true),
                            celda(cantidad(a.existencia), true), celda(cantidad(a.diferencia), true),
                            celda(cantidad(a.entrada), true), celda(cantidad(a.salida), true),
                            celda(numero(a.total), true), celda(numero(a.precioUnitario), true),
                            celda(numero(a.totalPrecio), true)});
        }
        Modelo->appendRow(doc);
        Grid->setFirstColumnSpanned(Modelo->rowCount() - 1, QModelIndex(), true);
    }
    // Makes the view read the model again after the silent rebuild. A reset drops the spanned and
    // expanded state, so both are set afterwards; spanning lets a document's title run across the
    // article columns.
    Grid->reset();
    for (int i = 0; i < Modelo->rowCount(); ++i)
        Grid->setFirstColumnSpanned(i, QModelIndex(), true);
    Grid->expandAll();
}

// Changes the item and not mInvFisico: the itemChanged handler copies the tick there, the same
// path as a click by the user. A row number out of range is ignored.
void TfRep_Diferencias::Selecciona(int documento, bool marcado) {
    if (documento < 0 || documento >= Modelo->rowCount()) return;
    Modelo->item(documento, 0)->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
}

void TfRep_Diferencias::bImprimirClick() {
    const QString nombreRep =
        rSoloDiferencias->isChecked() ? QStringLiteral("Solo faltante") : QStringLiteral("General");
    // Imprime receives the actual printing as a callback. The callback captures nombreRep by
    // reference, so it has to run before this method returns and must not be stored.
    const ResultadoDif r = m_reporte.Imprime(mInvFisico, mINVFDet, [&] {
        // When dialogoImpresion is set it takes the place of the print dialog and receives just
        // the report name.
        if (dialogoImpresion) {
            dialogoImpresion(nombreRep);
            return;
        }
        ImprimeDocumento(
            m_c, m_registro, m_usuario, Sistema, QStringLiteral("Rep Diferencias"),
            QStringLiteral("Diferencias"),
            {QStringLiteral("Ostrevia"), QStringLiteral("Inventarios"), QStringLiteral("Formas")}, 0,
            nombreRep, this);
    });
    MuestraResultado(r);
}

void TfRep_Diferencias::bExportarClick() {
    ResultadoDif r;
    {
        Espera espera;
        // Exports the lists as last loaded, with the present ticks, and does not query again. The
        // inner block ends first, so the normal cursor is back before a message appears.
        r = m_reporte.Exporta(mInvFisico, mINVFDet, &ultimoArchivo, abreLibro);
    }
    MuestraResultado(r);
}

void registraDiferencias() {
    registraModulo(
        TfRep_Diferencias::Modulo, QStringLiteral("TfRep_Diferencias"), [](QWidget* parent) -> TMForm* {
            // Connections, registry and user are taken when the window is created, not at
            // registration, so a window gets the session current at that moment. A program must be
            // running by then.
            Modulos& p = *programa();
            return new TfRep_Diferencias(p.conexionesSesion(), p.registroSesion(), p.usuarioSesion(), parent);
        });
}
