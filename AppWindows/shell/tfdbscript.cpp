/*
 * Offers a modal window that upgrades the database on request and shows its progress line by line.
 * AbreActualizacionDB commits, opens the dialog and reports whether a new version was written. The
 * upgrade runs on the window's own thread, so m_trabajando guards against a second start and
 * against closing until it ends.
 */
#include "tfdbscript.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "comun/mensajes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TfDBScript::TfDBScript(Conexiones& c, QWidget* parent) : QDialog(parent), m_c(c) {
    setWindowTitle(QStringLiteral("Base de datos"));

    paginas = new QTabWidget(this);
    auto* pagina = new QWidget;
    paginas->addTab(pagina, QStringLiteral("Actualizar"));

    lAviso =
        new QLabel(QStringLiteral("Cierre todas las otras sesiones de Microsip y Sistemas Ostrevia que tenga "
                                  "abiertas antes de actualizar la base de datos"),
                   pagina);
    lAviso->setWordWrap(true);

    bInicia = new QPushButton(QStringLiteral("Actualizar DB"), pagina);
    bInicia->setObjectName(QStringLiteral("bInicia"));
    // Keeps Enter from starting the upgrade by way of the dialog's default button.
    bInicia->setAutoDefault(false);
    bInicia->setMinimumWidth(120);

    vLog = new QPlainTextEdit(pagina);
    vLog->setObjectName(QStringLiteral("vLog"));
    vLog->setReadOnly(true);
    vLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    vLog->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* arriba = new QHBoxLayout;
    arriba->addWidget(lAviso, 1);
    arriba->addSpacing(12);
    arriba->addWidget(bInicia, 0, Qt::AlignTop);

    auto* capas = new QVBoxLayout(pagina);
    capas->addLayout(arriba);
    capas->addWidget(vLog, 1);

    auto* todo = new QVBoxLayout(this);
    todo->setContentsMargins(8, 8, 8, 8);
    todo->addWidget(paginas);

    connect(bInicia, &QPushButton::clicked, this, &TfDBScript::bIniciaClick);
    resize(560, 380);
}

void TfDBScript::Log(const QString& linea) {
    vLog->appendPlainText(linea);
    // the upgrade runs on this thread: let the window show the line before the next step
    vLog->repaint();
    // User input is held back, so clicks and keys wait while painting and other events go through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfDBScript::bIniciaClick() {
    if (m_trabajando) return;
    m_trabajando = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bInicia->setEnabled(false);
    // Shared by the success and failure paths, and run before any message so that the box appears
    // with a normal cursor. Override cursors stack, so the loop removes them all, including those
    // added during the run.
    const auto restaura = [this] {
        bInicia->setEnabled(true);
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        m_trabajando = false;
    };

    ActualizaDB::Resultado r;
    try {
        ActualizaDB a(m_c);
        a.setLog([this](const QString& linea) { Log(linea); });
        r = a.Ejecuta();
    } catch (const std::exception& e) {
        restaura();
        Error(e);
        return;
    }
    restaura();
    if (r.rechazada) {
        MsgBox(r.mensaje, TituloAviso, mb::IconInformation);
        return;
    }
    // Finishing without a refusal is not enough: the caller is told of an upgrade only if the
    // version was written.
    if (r.versionEscrita) m_actualizada = true;
}

void TfDBScript::closeEvent(QCloseEvent* e) {
    // the upgrade cannot be left half-way by closing the window
    if (m_trabajando) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape reaches a dialog through reject, not closeEvent, so it needs the same guard.
void TfDBScript::reject() {
    if (!m_trabajando) QDialog::reject();
}

// The commit comes first; if it fails, the error is shown, the dialog does not open and the result
// is false.
bool AbreActualizacionDB(Conexiones& c, QWidget* parent) {
    try {
        c.TCommit();
    } catch (const std::exception& e) {
        MuestraFallo(e);
        return false;
    }
    TfDBScript dlg(c, parent);
    dlg.exec();
    return dlg.actualizada();
}
