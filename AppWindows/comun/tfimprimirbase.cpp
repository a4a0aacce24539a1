/*
 * Runs the common part of a print dialog: choosing a queue and a form, then printing or
 * previewing. The first showEvent asks the print server for its queues, takes up the default one
 * and has the derived class load its forms. A form becomes chosen through ponForma, which enables
 * the two output buttons, and muestraIndicacion undoes that. Both buttons remember the form,
 * obtain the pages from genera and send them to the printer that destino returns. Questions to the
 * server go through preguntaAcotada, and a missing answer shows a notice while the dialog stays
 * usable.
 */
#include "tfimprimirbase.h"

#include "base/comun.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "tfpreview.h"

#include "fb/error.h"
#include "memtable/tablemodel.h"
#include "report/reporte.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcImprimir, "kvo.imprimir")

const QString TfImprimirBase::Indicacion = QStringLiteral(" < Seleccione una forma >");
const QString TfImprimirBase::TituloError = QStringLiteral("Error");
const QString TfImprimirBase::SinRespuesta = QString::fromUtf8("El servidor de impresión no respondió");

namespace {

// The name under which the last form is both read and stored, so formaRecordada and recuerdaForma
// have to share it.
const QString DatoForma = QStringLiteral("Forma");

// The two-sided modes a job on `impresora` may ask: the queue's as answered; a PDF file has no sides.
QList<QPrinter::DuplexMode> modosDuplex(const QPrinter& impresora, const DatosCola& datos) {
    // With an empty list for PDF output, the modes of the queue selected in the combo box are not
    // applied to a file.
    return impresora.outputFormat() == QPrinter::NativeFormat ? datos.duplex : QList<QPrinter::DuplexMode>{};
}

// The printer driver's state as the status word PrinterStatus reads.
quint32 estadoImpresora(QPrinter::PrinterState estado) {
    switch (estado) {
    case QPrinter::Idle:
        return 0;
    case QPrinter::Active:
        return 0x400; // printing
    case QPrinter::Aborted:
    case QPrinter::Error:
        return 0x2; // error
    }
    return 0;
}

// The hourglass for a stretch of work; messages shown meanwhile put the arrow back themselves.
class CursorEspera {
public:
    CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { restaura(); }
    void restaura() {
        // Gives back only a cursor this object put, and only if one is still set, since a message
        // box may have removed it already. Calling it again, as the destructor does after an
        // explicit call, changes nothing.
        if (m_puesto && QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        m_puesto = false;
    }
    // Puts the hourglass back after a question, when work goes on.
    void pon() {
        if (!m_puesto) QApplication::setOverrideCursor(Qt::WaitCursor);
        m_puesto = true;
    }

private:
    bool m_puesto = true;
};

QLabel* etiqueta(const QString& texto, QWidget* padre) {
    auto* l = new QLabel(texto, padre);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* dato(QWidget* padre) {
    auto* l = new QLabel(padre);
    // Selectable, so the user can copy a printer's location or comment.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(200);
    return l;
}

} // namespace

// Builds the widgets but leaves queues and forms to showEvent: the caller sets Sistema, Ventana
// and the rest after construction, and a virtual call from here would not reach the derived
// CargaFormas.
TfImprimirBase::TfImprimirBase(AlmacenRegistro& registro, const QString& usuario, QWidget* parent)
    : QDialog(parent), m_registro(registro), m_usuario(usuario), m_servidor(ServidorImpresion::actual()) {
    setWindowTitle(QStringLiteral("Imprimir"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Derived classes append rows in this order, name first and id second. The model shows only
    // the name; the id stays in the table for the look-up of the form.
    mForma.setFields({mt::Field{QStringLiteral("Nombre"), mt::Type::Text, 100},
                      mt::Field{QStringLiteral("id"), mt::Type::Integer}});
    m_modelo = std::make_unique<mt::TableModel>(&mForma);
    m_modelo->setColumns({mt::Column{QStringLiteral("Nombre"), QStringLiteral("Nombre")}});
    m_impresora = std::make_unique<QPrinter>(QPrinter::HighResolution);

    PageControl = new QTabWidget(this);

    // "Impresora"
    tsImpresora = new QWidget(PageControl);
    gbImpresora = new QGroupBox(QStringLiteral("Impresora"), tsImpresora);
    auto* lbNombre = etiqueta(QStringLiteral("&Nombre:"), gbImpresora);
    vPrinters = new QComboBox(gbImpresora);
    vPrinters->setObjectName(QStringLiteral("vPrinters"));
    vPrinters->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lbNombre->setBuddy(vPrinters);
    bPropiedades = new QPushButton(QStringLiteral("&Propiedades"), gbImpresora);
    // Without this a focused button would take over Enter from "Imprimir", which is the dialog's
    // default button.
    bPropiedades->setAutoDefault(false);
    lbEstado = dato(gbImpresora);
    lbTipo = dato(gbImpresora);
    lbUbicacion = dato(gbImpresora);
    lbComentario = dato(gbImpresora);
    cbArchivo = new QCheckBox(QStringLiteral("Imprimir a un archivo"), gbImpresora);
    cbArchivo->setVisible(false);

    auto* rejilla = new QGridLayout(gbImpresora);
    rejilla->setColumnStretch(1, 1);
    rejilla->addWidget(lbNombre, 0, 0);
    rejilla->addWidget(vPrinters, 0, 1);
    rejilla->addWidget(bPropiedades, 0, 2);
    rejilla->addWidget(etiqueta(QStringLiteral("Estado:"), gbImpresora), 1, 0);
    rejilla->addWidget(lbEstado, 1, 1, 1, 2);
    rejilla->addWidget(etiqueta(QStringLiteral("Tipo:"), gbImpresora), 2, 0);
    rejilla->addWidget(lbTipo, 2, 1, 1, 2);
    rejilla->addWidget(etiqueta(QStringLiteral("Ubicación:"), gbImpresora), 3, 0);
    rejilla->addWidget(lbUbicacion, 3, 1, 1, 2);
    rejilla->addWidget(etiqueta(QStringLiteral("Comentario:"), gbImpresora), 4, 0);
    rejilla->addWidget(lbComentario, 4, 1, 1, 2);
    rejilla->addWidget(cbArchivo, 5, 1, 1, 2);

    auto* lbForma = etiqueta(QStringLiteral("Forma:"), tsImpresora);
    vForma = new QLineEdit(tsImpresora);
    vForma->setObjectName(QStringLiteral("vForma"));
    vForma->setReadOnly(true);
    // Tab passes over the box, which is read-only and reacts only to a click.
    vForma->setFocusPolicy(Qt::ClickFocus);
    vForma->installEventFilter(this);
    lbForma->setBuddy(vForma);
    auto* filaForma = new QHBoxLayout;
    filaForma->addWidget(lbForma);
    filaForma->addWidget(vForma, 1);

    lbServidor = new QLabel(tsImpresora);
    lbServidor->setWordWrap(true);
    lbServidor->setVisible(false);

    capaImpresora = new QVBoxLayout(tsImpresora);
    capaImpresora->addWidget(gbImpresora);
    capaImpresora->addWidget(lbServidor);
    capaImpresora->addLayout(filaForma);
    capaImpresora->addStretch(1);
    PageControl->addTab(tsImpresora, QStringLiteral("Impresora"));

    // "Forma"
    tsForma = new QWidget(PageControl);
    auto* lbSeleccione = new QLabel(QStringLiteral("Seleccione la forma en la que desea imprimir:"), tsForma);
    lvFormas = new QListView(tsForma);
    lvFormas->setObjectName(QStringLiteral("lvFormas"));
    lvFormas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFormas->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFormas->setModel(m_modelo.get());
    lvFormas->setModelColumn(0);
    lbSeleccione->setBuddy(lvFormas);
    auto* capaForma = new QVBoxLayout(tsForma);
    capaForma->addWidget(lbSeleccione);
    capaForma->addWidget(lvFormas, 1);
    PageControl->addTab(tsForma, QStringLiteral("Forma"));

    bImprimir = new QPushButton(QStringLiteral("Imprimir"), this);
    bImprimir->setDefault(true);
    bPreview = new QPushButton(QStringLiteral("Vista previa"), this);
    bPreview->setAutoDefault(false);
    bCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    bCancelar->setAutoDefault(false);
    botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(bImprimir);
    botones->addWidget(bPreview);
    botones->addWidget(bCancelar);

    auto* capa = new QVBoxLayout(this);
    capa->addWidget(PageControl, 1);
    capa->addLayout(botones);
    resize(460, 340);

    // Needs vForma and both output buttons to exist already. It runs before the signals are
    // connected, so the initial state sets off no handler.
    muestraIndicacion();
    PageControl->setCurrentWidget(tsImpresora);

    connect(vPrinters, &QComboBox::currentIndexChanged, this, &TfImprimirBase::vPrintersChange);
    connect(bPropiedades, &QPushButton::clicked, this, &TfImprimirBase::bPropiedadesClick);
    connect(bImprimir, &QPushButton::clicked, this, &TfImprimirBase::bImprimirClick);
    connect(bPreview, &QPushButton::clicked, this, &TfImprimirBase::bPreviewClick);
    connect(bCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(PageControl, &QTabWidget::currentChanged, this, &TfImprimirBase::paginaCambiada);
    connect(lvFormas->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfImprimirBase::filaMovida);
}

TfImprimirBase::~TfImprimirBase() {
    // the view goes before the model it shows
    delete lvFormas;
    lvFormas = nullptr;
}

void TfImprimirBase::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Qt sends a show event each time the dialog is shown; the queues and forms are loaded on the
    // first one only, so a later showing keeps the user's choices.
    if (m_cargada) return;
    m_cargada = true;
    cbArchivo->setChecked(!ArchivoSalida.isEmpty());

    // The question holds its own share of the server object and nothing of the dialog, so it does
    // not depend on the dialog's lifetime.
    auto servidor = m_servidor;
    const std::optional<ColasImpresion> colas =
        preguntaAcotada<ColasImpresion>([servidor] { return servidor->colas(); });
    // Tells a server that did not answer from one that answered with no queues; resolucionElegida
    // treats the two differently.
    m_colasSinRespuesta = !colas;
    if (!colas) avisaSinRespuesta();
    const QStringList nombres = colas ? colas->nombres : QStringList();
    {
        // Adding the first item makes it current, and the signal would start a question about a
        // queue that may not be the default.
        const QSignalBlocker bloqueo(vPrinters);
        vPrinters->clear();
        vPrinters->addItems(nombres);
    }
    // With queues A, B, C and default C the index is 2. A default that is not in the list gives -1
    // and falls back to 0, the first queue; with no queues it stays -1 and nothing is selected.
    int actual = colas ? int(nombres.indexOf(colas->predeterminada)) : -1;
    if (actual < 0 && !nombres.isEmpty()) actual = 0;
    bPropiedades->setEnabled(!nombres.isEmpty());
    if (actual >= 0) {
        // The handler is called by hand with signals blocked. This asks exactly once, also when
        // the index is already current and no signal would come.
        const QSignalBlocker bloqueo(vPrinters);
        vPrinters->setCurrentIndex(actual);
        vPrintersChange(actual);
    }
    // The forms are loaded whether or not the print server answered.
    CargaFormas();
}

void TfImprimirBase::vPrintersChange(int index) {
    // An index outside the list, such as the -1 of an emptied combo box, leaves the current queue
    // as it is.
    if (index < 0 || index >= vPrinters->count()) return;
    m_cola = vPrinters->itemText(index);
    // the details and the resolution in one question, once per queue chosen
    auto servidor = m_servidor;
    // A copy of the name as asked, to compare with m_cola when the answer arrives.
    const QString cola = m_cola;
    const auto r = preguntaAcotada<std::pair<DatosCola, int>>(
        [servidor, cola] { return std::pair<DatosCola, int>(servidor->datos(cola), servidor->resolucion(cola)); });
    if (m_cola != cola) return; // another queue chosen meanwhile
    if (!r) {
        // Nothing from the previous queue may remain: its duplex modes would be applied to this
        // one. Removing the resolution makes resolucionElegida report that there was no answer,
        // even if this queue answered earlier.
        m_datos = DatosCola{};
        m_resolucion.remove(cola);
        for (QLabel* l : {lbEstado, lbTipo, lbUbicacion, lbComentario}) l->clear();
        avisaSinRespuesta();
        return;
    }
    lbServidor->setVisible(false);
    m_datos = r->first;
    m_resolucion.insert(cola, r->second);
    // the printer's own set-up asks the server too: only of one that answers
    m_impresora->setPrinterName(cola);
    lbEstado->setText(PrinterStatus(estadoImpresora(m_datos.estado)));
    lbTipo->setText(m_datos.tipo);
    lbUbicacion->setText(m_datos.ubicacion);
    lbComentario->setText(m_datos.comentario);
}

void TfImprimirBase::avisaSinRespuesta() {
    lbServidor->setText(SinRespuesta);
    lbServidor->setVisible(true);
}

// Without a queue the result is 0 if the server answered and nothing if it did not. With a queue
// it is the number stored for it, say 600, or nothing when its last question went unanswered.
// Callers have to keep 0 and nothing apart.
std::optional<int> TfImprimirBase::resolucionElegida() const {
    if (m_cola.isEmpty()) return m_colasSinRespuesta ? std::nullopt : std::optional<int>(0);
    const auto it = m_resolucion.constFind(m_cola);
    if (it == m_resolucion.constEnd()) return std::nullopt;
    return *it;
}

void TfImprimirBase::bPropiedadesClick() {
    if (vPrinters->count() == 0) return;
    // The printer may still stand on an earlier queue, because vPrintersChange does not touch it
    // when the server gives no answer. The page set-up dialog writes into this same object, which
    // destino later hands to the job.
    if (m_impresora->printerName() != m_cola) m_impresora->setPrinterName(m_cola);
    QPageSetupDialog propiedades(m_impresora.get(), this);
    propiedades.exec();
}

// A failure is only logged and reads as if no form had been remembered, so it does not keep the
// dialog from opening.
QString TfImprimirBase::formaRecordada() {
    try {
        return m_registro.Lee(m_usuario, Sistema, Ventana, DatoForma);
    } catch (const fb::Error& e) {
        qCWarning(lcImprimir) << "the remembered template cannot be read:" << e.text();
    } catch (const ErrorRegistro& e) {
        qCWarning(lcImprimir) << "the remembered template cannot be read:" << e.texto();
    }
    return QString();
}

void TfImprimirBase::ponActual(int fila) {
    // Keeps filaMovida from taking this move as the user's choice. The text box is not changed
    // here, so callers pair this with ponForma or muestraIndicacion.
    const QSignalBlocker bloqueo(lvFormas->selectionModel());
    if (fila < 0) {
        lvFormas->selectionModel()->clear();
        return;
    }
    const QModelIndex i = m_modelo->index(fila, 0);
    lvFormas->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    lvFormas->scrollTo(i);
}

// The flag decides and not the text, because the box holds the prompt while no form is chosen.
QString TfImprimirBase::formaElegida() const {
    return m_elegida ? vForma->text() : QString();
}

// Text, colour, m_elegida and the two buttons change together, here and in muestraIndicacion; code
// that sets only one of them would let the buttons disagree with the box.
void TfImprimirBase::ponForma(const QString& nombre) {
    vForma->setText(nombre);
    QPalette p = vForma->palette();
    // Takes back the grey that the prompt may have left.
    p.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    vForma->setPalette(p);
    m_elegida = true;
    bImprimir->setEnabled(true);
    bPreview->setEnabled(true);
}

void TfImprimirBase::muestraIndicacion() {
    vForma->setText(Indicacion);
    QPalette p = vForma->palette();
    p.setColor(QPalette::Text, Qt::gray);
    vForma->setPalette(p);
    m_elegida = false;
    bImprimir->setEnabled(false);
    bPreview->setEnabled(false);
}

void TfImprimirBase::filaMovida() {
    // The current row can also move while the other tab is in front, and such a move must not
    // choose a form.
    if (PageControl->currentWidget() != tsForma) return;
    const QModelIndex i = lvFormas->currentIndex();
    if (i.isValid()) ponForma(i.data().toString());
}

void TfImprimirBase::paginaCambiada(int index) {
    if (PageControl->widget(index) != tsForma) return;
    lvFormas->setFocus();
    const QModelIndex i = lvFormas->currentIndex();
    // Opening the tab chooses the row the list already stands on. A click on that row would not
    // change the current index, so filaMovida would not run, and a list with a single form could
    // not be chosen from by clicking.
    if (!m_elegida && i.isValid()) ponForma(i.data().toString());
}

bool TfImprimirBase::eventFilter(QObject* o, QEvent* e) {
    // While the prompt shows, a click on the box leads to the list of forms. The event itself is
    // passed on to the base class.
    if (o == vForma && e->type() == QEvent::MouseButtonPress && !m_elegida)
        PageControl->setCurrentWidget(tsForma);
    return QDialog::eventFilter(o, e);
}

void TfImprimirBase::recuerdaForma() {
    try {
        m_registro.Guarda(m_usuario, Sistema, Ventana, DatoForma, vForma->text());
    } catch (const fb::Error& e) {
        qCWarning(lcImprimir) << "the template used cannot be remembered:" << e.text();
    } catch (const ErrorRegistro& e) {
        qCWarning(lcImprimir) << "the template used cannot be remembered:" << e.texto();
    }
}

QPrinter& TfImprimirBase::destino() {
    // For the printer, the queue name is set again only if it differs, which covers a queue whose
    // details never arrived.
    if (ArchivoSalida.isEmpty()) {
        if (m_impresora->printerName() != m_cola) m_impresora->setPrinterName(m_cola);
        return *m_impresora;
    }
    // Each call replaces the previous PDF writer, so a reference from an earlier call must no
    // longer be used.
    m_archivo = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_archivo->setOutputFormat(QPrinter::PdfFormat);
    m_archivo->setOutputFileName(ArchivoSalida);
    return *m_archivo;
}

void TfImprimirBase::muestraError(const QString& texto) {
    MsgBox(texto, TituloError, mb::IconError);
}

void TfImprimirBase::bImprimirClick() {
    if (!m_elegida) return;
    // Stored before the pages are made, so the form is remembered even if printing then fails or
    // is declined.
    recuerdaForma();
    CursorEspera espera;
    const std::optional<rpt::Documento> doc = genera();
    // genera has already shown its message; the dialog stays open for another attempt.
    if (!doc) return;
    if (!Omitidos.isEmpty()) {
        // a document with parts missing is printed only when the user says so
        espera.restaura();
        if (MsgBox(PreguntaOmitidos(Omitidos), QStringLiteral("Imprimir"),
                   mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
            return;
        espera.pon();
    }
    try {
        QPrinter& impresora = destino();
        // The copies and the two-sided mode go onto the printer before the pages are sent.
        doc->aplicaCopias(impresora, modosDuplex(impresora, m_datos));
        doc->imprime(impresora, Documento, {}, envioAparte());
    } catch (const rpt::ErrorReporte& e) {
        // On failure the dialog is not accepted, so the user can pick another printer or form and
        // try again.
        espera.restaura();
        muestraError(e.texto());
        return;
    }
    espera.restaura();
    accept();
}

void TfImprimirBase::bPreviewClick() {
    if (!m_elegida) return;
    recuerdaForma();
    CursorEspera espera;
    const std::optional<rpt::Documento> doc = genera();
    // Given back before any exit and before the preview opens, which would otherwise run under the
    // hourglass.
    espera.restaura();
    if (!doc) return;
    QPrinter& impresora = destino();
    // Skipped parts raise no question here; the list is handed to the preview along with the
    // pages.
    TfPreview preview(*doc, impresora, Documento, this, Omitidos);
    preview.ModosDuplex = modosDuplex(impresora, m_datos);
    // Accepted from the preview means the pages were printed there, so this dialog closes as well;
    // otherwise it stays open.
    if (preview.exec() == QDialog::Accepted) accept();
}

QString PreguntaOmitidos(const QStringList& omitidos) {
    return QStringLiteral("La forma tiene elementos que no se imprimirán: ") + omitidos.join(QStringLiteral(", ")) +
           QStringLiteral(". ¿Desea imprimir de todos modos?");
}

