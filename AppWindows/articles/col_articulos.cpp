/*
 * Runs the window that generates the handheld article file and launches the utility that sends it.
 * Both actions first check the configuration and read the settings afresh, and stop with a message
 * if that fails. Generation runs on the interface thread and pumps events at each log line, so
 * m_generando and m_cerrarAlTerminar put off a close until the file is done. The launch is
 * detached and leaves no state in the window.
 */
#include "col_articulos.h"

#include "articles/col_archivo.h"
#include "base/entorno.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The lambda runs when the module is opened, so the window takes the connections and settings of
// the session current at that moment.
void registraColectora() {
    registraModulo(Tfcol_articulos::Modulo, QStringLiteral("Tfcol_articulos"), [](QWidget* parent) -> TMForm* {
        Modulos& p = *programa();
        return new Tfcol_articulos(p.conexionesSesion(), p.registroSesion(), parent);
    });
}

// The connections and the settings store are held by reference and must outlive the window.
Tfcol_articulos::Tfcol_articulos(Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : TMForm(parent), rutaUtilidad(colectora::rutaUtilidad()), m_c(c), m_registro(registro) {
    construye();
    connect(bGenerar, &QPushButton::clicked, this, &Tfcol_articulos::bGenerarClick);
    // The action's caption is also the model name that selects the batch file, so changing the
    // caption changes which file is sent.
    connect(aHT, &QAction::triggered, this, [this] { Sube(aHT->text()); });
    connect(aPT, &QAction::triggered, this, [this] { Sube(aPT->text()); });
}

void Tfcol_articulos::construye() {
    setObjectName(QStringLiteral("fcol_articulos"));
    setWindowTitle(QStringLiteral("Archivo de artículos"));
    bGenerar = new QPushButton(QStringLiteral("Generar el archivo"), this);
    bGenerar->setObjectName(QStringLiteral("bGenerar"));
    bSubir = new QToolButton(this);
    bSubir->setObjectName(QStringLiteral("bSubir"));
    bSubir->setText(QStringLiteral("Subir a la colectora"));
    bSubir->setPopupMode(QToolButton::InstantPopup);
    bSubir->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(bSubir);
    aHT = menu->addAction(QStringLiteral("HT-630"));
    aPT = menu->addAction(QStringLiteral("PT-630"));
    bSubir->setMenu(menu);
    mLog = new QPlainTextEdit(this);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* barra = new QHBoxLayout;
    barra->addWidget(bGenerar);
    barra->addWidget(bSubir);
    barra->addStretch(1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(barra);
    l->addWidget(mLog, 1);
}

// The permission bits are applied at each show, after the base class has handled the event.
void Tfcol_articulos::showEvent(QShowEvent* e) {
    TMForm::showEvent(e);
    bGenerar->setEnabled(Acceso & acceso::colectora::GenerarArchivo);
    bSubir->setEnabled(Acceso & acceso::colectora::SubirColectora);
}

// Pumping events paints the new line during the long run, but it also delivers clicks and close
// requests; the caller must be guarded against both.
void Tfcol_articulos::anota(const QString& linea) {
    mLog->appendPlainText(linea);
    QCoreApplication::processEvents();
}

void Tfcol_articulos::bGenerarClick() {
    colectora::AjustesColectora a;
    try {
        CheckConfig();
        a = colectora::LeeAjustes(m_registro, fConfigProgData());
    } catch (const std::exception& e) {
        MuestraError(e);
        return;
    }
    // the log lets events run: neither the program's close nor this window's own may destroy it meanwhile
    const Ocupada ocupada;
    m_generando = true;
    // Disabled before the first event pump, so a second click cannot start another generation
    // inside this one.
    bGenerar->setEnabled(false);
    QCoreApplication::processEvents();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString fallo;
    try {
        colectora::GeneraArchivo(m_c, a.lista, colectora::rutaArchivo(),
                                 [this](const QString& t) { anota(t); });
    } catch (const std::exception& e) {
        // The error is only kept here, so that the cursor, the flag and the button are restored
        // before the message box opens.
        fallo = QString::fromUtf8(e.what());
    }
    QGuiApplication::restoreOverrideCursor();
    m_generando = false;
    bGenerar->setEnabled(Acceso & acceso::colectora::GenerarArchivo);
    if (!fallo.isEmpty()) MsgBox(fallo, QStringLiteral("Error"), mb::IconError);
    if (m_cerrarAlTerminar) close(); // freed later, once this click has returned
}

// A close during generation is refused and remembered; bGenerarClick repeats it at its end, when
// m_generando is false and the base class can accept it.
void Tfcol_articulos::closeEvent(QCloseEvent* e) {
    if (m_generando) {
        // closed while the file is written: once it is
        m_cerrarAlTerminar = true;
        e->ignore();
        return;
    }
    TMForm::closeEvent(e);
}

// Only a failure to start is reported. The utility runs on its own afterwards, so the outcome of
// the transfer is not known here.
void Tfcol_articulos::Sube(const QString& modelo) {
    colectora::AjustesColectora a;
    try {
        CheckConfig();
        a = colectora::LeeAjustes(m_registro, fConfigProgData());
    } catch (const std::exception& e) {
        MuestraError(e);
        return;
    }
    if (!colectora::lanzaUtilidad(rutaUtilidad,
                                  colectora::argumentosUtilidad(a, colectora::rutaBatch(modelo))))
        MsgBox(QStringLiteral("No fue posible actualizar los artículos en la colectora"), QStringLiteral("Error"),
               mb::IconError);
}
