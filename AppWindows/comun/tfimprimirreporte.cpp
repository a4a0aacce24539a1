#include "tfimprimirreporte.h"

#include "base/comun.h"
#include "base/conexiones.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "tfpreview.h"

#include "fb/error.h"
#include "fb/statement.h"
#include "memtable/tablemodel.h"
#include "report/flujo.h"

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

const QString TfImprimirReporte1::Indicacion = QStringLiteral(" < Seleccione una forma >");
const QString TfImprimirReporte1::MensajeEliminada =
    QStringLiteral("La forma seleccionada fue eliminada, seleccione una diferente");
const QString TfImprimirReporte1::TituloError = QStringLiteral("Error");

namespace {

const QString DatoForma = QStringLiteral("Forma");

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
        if (m_puesto && QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        m_puesto = false;
    }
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
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(200);
    return l;
}

} // namespace

TfImprimirReporte1::TfImprimirReporte1(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                                       QWidget* parent)
    : QDialog(parent), m_c(c), m_registro(registro), m_usuario(usuario) {
    setWindowTitle(QStringLiteral("Imprimir"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    mForma.setFields({mt::Field{QStringLiteral("Nombre"), mt::Type::Text, 100},
                      mt::Field{QStringLiteral("id"), mt::Type::Integer}});
    mForma.addIndexByNames(QStringLiteral("Nombre"), QStringLiteral("Nombre"));
    mForma.setIndex(QStringLiteral("Nombre"));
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
    vForma->setFocusPolicy(Qt::ClickFocus);
    vForma->installEventFilter(this);
    lbForma->setBuddy(vForma);
    auto* filaForma = new QHBoxLayout;
    filaForma->addWidget(lbForma);
    filaForma->addWidget(vForma, 1);

    auto* capaImpresora = new QVBoxLayout(tsImpresora);
    capaImpresora->addWidget(gbImpresora);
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
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(bImprimir);
    botones->addWidget(bPreview);
    botones->addWidget(bCancelar);

    auto* capa = new QVBoxLayout(this);
    capa->addWidget(PageControl, 1);
    capa->addLayout(botones);
    resize(460, 340);

    muestraIndicacion();
    PageControl->setCurrentWidget(tsImpresora);

    connect(vPrinters, &QComboBox::currentIndexChanged, this, &TfImprimirReporte1::vPrintersChange);
    connect(bPropiedades, &QPushButton::clicked, this, &TfImprimirReporte1::bPropiedadesClick);
    connect(bImprimir, &QPushButton::clicked, this, &TfImprimirReporte1::bImprimirClick);
    connect(bPreview, &QPushButton::clicked, this, &TfImprimirReporte1::bPreviewClick);
    connect(bCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(PageControl, &QTabWidget::currentChanged, this, &TfImprimirReporte1::paginaCambiada);
    connect(lvFormas->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfImprimirReporte1::filaMovida);
}

TfImprimirReporte1::~TfImprimirReporte1() {
    // the view goes before the model it shows
    delete lvFormas;
    lvFormas = nullptr;
}

void TfImprimirReporte1::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_cargada) return;
    m_cargada = true;
    cbArchivo->setChecked(!ArchivoSalida.isEmpty());

    const QStringList nombres = QPrinterInfo::availablePrinterNames();
    {
        const QSignalBlocker bloqueo(vPrinters);
        vPrinters->clear();
        vPrinters->addItems(nombres);
    }
    int actual = int(nombres.indexOf(QPrinterInfo::defaultPrinterName()));
    if (actual < 0 && !nombres.isEmpty()) actual = 0;
    bPropiedades->setEnabled(!nombres.isEmpty());
    if (actual >= 0) {
        const QSignalBlocker bloqueo(vPrinters);
        vPrinters->setCurrentIndex(actual);
        vPrintersChange(actual);
    }
    CargaFormas();
}

void TfImprimirReporte1::vPrintersChange(int index) {
    if (index < 0 || index >= vPrinters->count()) return;
    const QPrinterInfo info = QPrinterInfo::printerInfo(vPrinters->itemText(index));
    m_impresora->setPrinterName(info.printerName());
    lbEstado->setText(PrinterStatus(estadoImpresora(info.state())));
    lbTipo->setText(info.makeAndModel());
    lbUbicacion->setText(info.location());
    lbComentario->setText(info.description());
}

void TfImprimirReporte1::bPropiedadesClick() {
    if (vPrinters->count() == 0) return;
    QPageSetupDialog propiedades(m_impresora.get(), this);
    propiedades.exec();
}

void TfImprimirReporte1::CargaFormas() {
    QString recordada;
    try {
        recordada = m_registro.Lee(m_usuario, Sistema, Ventana, DatoForma);
    } catch (const fb::Error& e) {
        qCWarning(lcImprimir) << "the remembered template cannot be read:" << e.text();
    } catch (const ErrorRegistro& e) {
        qCWarning(lcImprimir) << "the remembered template cannot be read:" << e.texto();
    }

    const int fNombre = mForma.fieldIndex(QStringLiteral("Nombre"));
    mForma.clear();
    try {
        fb::Statement qConfig(m_c.fbConfig, &m_c.fbConfigTrans);
        qConfig.setSql(QStringLiteral("select item_id, name from rb_item where folder_id=:id"));
        qConfig.setParam(QStringLiteral("id"), FolderID);
        qConfig.exec();
        mt::UpdateGuard lote(mForma);
        while (qConfig.next())
            mForma.append({qConfig.field(1).asString(), qConfig.field(0).asInt64()});
    } catch (const fb::Error& e) {
        muestraError(e.text());
    }

    int fila = -1;
    if (!nombreRep.isEmpty()) fila = mForma.locate(fNombre, nombreRep);
    if (fila < 0 && !recordada.isEmpty()) fila = mForma.locate(fNombre, recordada);
    if (fila >= 0) {
        ponActual(fila);
        ponForma(mForma.text(mForma.visibleRow(fila), fNombre));
    } else {
        muestraIndicacion();
        // the list stands on its first row, as a freshly opened table does
        ponActual(mForma.visibleCount() > 0 ? 0 : -1);
    }
}

void TfImprimirReporte1::ponActual(int fila) {
    const QSignalBlocker bloqueo(lvFormas->selectionModel());
    if (fila < 0) {
        lvFormas->selectionModel()->clear();
        return;
    }
    const QModelIndex i = m_modelo->index(fila, 0);
    lvFormas->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    lvFormas->scrollTo(i);
}

QString TfImprimirReporte1::formaElegida() const {
    return m_elegida ? vForma->text() : QString();
}

qint64 TfImprimirReporte1::formaActualId() const {
    const int fila = m_modelo->tableRow(lvFormas->currentIndex());
    if (fila < 0) return -1;
    return mForma.int64(fila, mForma.fieldIndex(QStringLiteral("id")));
}

void TfImprimirReporte1::ponForma(const QString& nombre) {
    vForma->setText(nombre);
    QPalette p = vForma->palette();
    p.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    vForma->setPalette(p);
    m_elegida = true;
    bImprimir->setEnabled(true);
    bPreview->setEnabled(true);
}

void TfImprimirReporte1::muestraIndicacion() {
    vForma->setText(Indicacion);
    QPalette p = vForma->palette();
    p.setColor(QPalette::Text, Qt::gray);
    vForma->setPalette(p);
    m_elegida = false;
    bImprimir->setEnabled(false);
    bPreview->setEnabled(false);
}

void TfImprimirReporte1::filaMovida() {
    if (PageControl->currentWidget() != tsForma) return;
    const QModelIndex i = lvFormas->currentIndex();
    if (i.isValid()) ponForma(i.data().toString());
}

void TfImprimirReporte1::paginaCambiada(int index) {
    if (PageControl->widget(index) != tsForma) return;
    lvFormas->setFocus();
    const QModelIndex i = lvFormas->currentIndex();
    if (!m_elegida && i.isValid()) ponForma(i.data().toString());
}

bool TfImprimirReporte1::eventFilter(QObject* o, QEvent* e) {
    if (o == vForma && e->type() == QEvent::MouseButtonPress && !m_elegida)
        PageControl->setCurrentWidget(tsForma);
    return QDialog::eventFilter(o, e);
}

void TfImprimirReporte1::recuerdaForma() {
    try {
        m_registro.Guarda(m_usuario, Sistema, Ventana, DatoForma, vForma->text());
    } catch (const fb::Error& e) {
        qCWarning(lcImprimir) << "the template used cannot be remembered:" << e.text();
    } catch (const ErrorRegistro& e) {
        qCWarning(lcImprimir) << "the template used cannot be remembered:" << e.texto();
    }
}

std::optional<rpt::Reporte> TfImprimirReporte1::CargaReporte() {
    QByteArray flujo;
    bool existe = false;
    try {
        fb::Statement qConfig(m_c.fbConfig, &m_c.fbConfigTrans);
        qConfig.setSql(QStringLiteral("select template from rb_item where item_id=:id"));
        qConfig.setParam(QStringLiteral("id"), formaActualId());
        qConfig.exec();
        if (qConfig.next()) {
            existe = true;
            flujo = qConfig.field(0).asBytes();
        }
    } catch (const fb::Error& e) {
        muestraError(e.text());
        return std::nullopt;
    }
    if (!existe) {
        MsgBox(MensajeEliminada);
        return std::nullopt;
    }
    try {
        rpt::Reporte r = rpt::Reporte::desdeFlujo(flujo);
        Params = r.parametros();
        if (!Params.isEmpty()) r.sustituyeParametros(ID);
        r.papel.documento = Documento;
        return r;
    } catch (const rpt::ErrorReporte& e) {
        muestraError(e.texto());
    }
    return std::nullopt;
}

std::optional<rpt::Documento> TfImprimirReporte1::genera() {
    std::optional<rpt::Reporte> r = CargaReporte();
    if (!r) return std::nullopt;
    try {
        // the caller's write transaction: its uncommitted rows are part of the document
        rpt::Documento doc = r->ejecuta(m_c.fbDatabase, m_c.fbUpdateTrans);
        Omitidos = r->omitidos;
        for (const QString& o : doc.omitidos())
            if (!Omitidos.contains(o)) Omitidos << o;
        return doc;
    } catch (const fb::Error& e) {
        muestraError(e.text());
    } catch (const rpt::ErrorReporte& e) {
        muestraError(e.texto());
    } catch (const std::exception& e) {
        muestraError(QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

QPrinter& TfImprimirReporte1::destino() {
    if (ArchivoSalida.isEmpty()) return *m_impresora;
    m_archivo = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_archivo->setOutputFormat(QPrinter::PdfFormat);
    m_archivo->setOutputFileName(ArchivoSalida);
    return *m_archivo;
}

void TfImprimirReporte1::muestraError(const QString& texto) {
    MsgBox(texto, TituloError, mb::IconError);
}

void TfImprimirReporte1::bImprimirClick() {
    if (!m_elegida) return;
    recuerdaForma();
    CursorEspera espera;
    const std::optional<rpt::Documento> doc = genera();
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
        doc->aplicaCopias(impresora);
        doc->imprime(impresora, Documento);
    } catch (const rpt::ErrorReporte& e) {
        espera.restaura();
        muestraError(e.texto());
        return;
    }
    espera.restaura();
    accept();
}

void TfImprimirReporte1::bPreviewClick() {
    if (!m_elegida) return;
    recuerdaForma();
    CursorEspera espera;
    const std::optional<rpt::Documento> doc = genera();
    espera.restaura();
    if (!doc) return;
    TfPreview preview(*doc, destino(), Documento, this, Omitidos);
    if (preview.exec() == QDialog::Accepted) accept();
}

QString PreguntaOmitidos(const QStringList& omitidos) {
    return QStringLiteral("La forma tiene elementos que no se imprimirán: ") + omitidos.join(QStringLiteral(", ")) +
           QStringLiteral(". ¿Desea imprimir de todos modos?");
}

qint64 CarpetaReportes(Conexiones& c, const QStringList& ruta) {
    fb::Statement q(c.fbConfig, &c.fbConfigTrans);
    q.setSql(QStringLiteral("select first 1 folder_id from rb_folder where name = :name and parent_id = "
                            ":parent order by folder_id"));
    qint64 carpeta = 0;
    for (const QString& nombre : ruta) {
        q.setParam(QStringLiteral("name"), nombre);
        q.setParam(QStringLiteral("parent"), carpeta);
        q.exec();
        if (!q.next()) return -1;
        carpeta = q.field(0).asInt64();
        q.close();
    }
    return carpeta;
}

bool ImprimeDocumento(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                      const QString& sistema, const QString& ventana, const QString& documento,
                      const QStringList& carpeta, qint64 id, const QString& nombreRep, QWidget* parent) {
    TfImprimirReporte1 dialogo(c, registro, usuario, parent);
    dialogo.Sistema = sistema;
    dialogo.Ventana = ventana;
    dialogo.Documento = documento;
    dialogo.nombreRep = nombreRep;
    dialogo.ID = id;
    try {
        dialogo.FolderID = CarpetaReportes(c, carpeta);
    } catch (const fb::Error& e) {
        MsgBox(e.text(), TfImprimirReporte1::TituloError, mb::IconError);
        return false;
    }
    return dialogo.exec() == QDialog::Accepted;
}
