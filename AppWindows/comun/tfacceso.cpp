/*
 * Lets a second user authorise an action that the current one may not perform. TieneAcceso tests
 * the current user's permission word and, when a bit is missing, asks whether someone else should
 * sign in; AutorizaAcceso then runs the dialog and judges the user who did. The dialog proves the
 * password by opening a connection of its own, and that connection also serves the permission
 * query, so the dialog object has to live until the query is done. Its userid counts only after
 * ShowModal has answered Accepted.
 */
#include "tfacceso.h"

#include "base/conexiones.h"
#include "base/global.h"
#include "base/permisos.h"
#include "comun/mensajes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QValidator>
#include <stdexcept>

namespace {

// Turns whatever is typed or pasted into upper case.
class Mayusculas : public QValidator {
public:
    using QValidator::QValidator;
    // Answers Acceptable for any text: the input is rewritten but returnPressed is not held back,
    // as QLineEdit does while its content is not acceptable.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

// Trans and Query are bound to IBLocal before it has parameters or a connection; bOkClick supplies
// both. The header declares IBLocal first, so it is built before the two that refer to it and
// destroyed after them.
TfAcceso::TfAcceso(Conexiones& c, QWidget* parent)
    : TMForm(parent), Trans(IBLocal), Query(IBLocal, &Trans), m_c(c) {
    // owned by whoever shows it, not freed by closing
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Acceso al sistema"));
    Tag = -1;
    // AutorizaAcceso executes the query without starting Trans, so the statement has to start it.
    Query.setAutoStart(true);

    lUser = new QLabel(QStringLiteral("Usuario:"), this);
    lPass = new QLabel(QStringLiteral("Contraseña:"), this);
    vUser = new QLineEdit(this);
    vUser->setObjectName(QStringLiteral("vUser"));
    vUser->setValidator(new Mayusculas(vUser));
    vPass = new QLineEdit(this);
    vPass->setObjectName(QStringLiteral("vPass"));
    vPass->setEchoMode(QLineEdit::Password);
    vPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
    lUser->setBuddy(vUser);
    lPass->setBuddy(vPass);

    bOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&Aceptar"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("&Cancelar"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    // Enter on a focused button presses it, as it does in a dialog
    bOk->setAutoDefault(true);
    bCancel->setAutoDefault(true);

    auto* campos = new QGridLayout;
    campos->addWidget(lUser, 0, 0);
    campos->addWidget(vUser, 0, 1);
    campos->addWidget(lPass, 1, 0);
    campos->addWidget(vPass, 1, 1);
    campos->setColumnStretch(1, 1);
    campos->setHorizontalSpacing(10);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(bOk);
    botones->addWidget(bCancel);

    auto* todo = new QVBoxLayout(this);
    todo->setContentsMargins(16, 16, 16, 12);
    todo->setSpacing(14);
    todo->addLayout(campos);
    todo->addLayout(botones);

    setTabOrder(vUser, vPass);
    setTabOrder(vPass, bOk);
    setTabOrder(bOk, bCancel);

    // Enter walks from the user to the password and from there to the accept button; only a
    // further Enter on that button tries the sign-in.
    connect(vUser, &QLineEdit::returnPressed, vPass, [this] { vPass->setFocus(); });
    connect(vPass, &QLineEdit::returnPressed, bOk, [this] { bOk->setFocus(); });
    connect(bOk, &QPushButton::clicked, this, &TfAcceso::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, [this] { termina(QDialog::Rejected); });

    vUser->setMinimumWidth(200);
    // Taken last, because the size hint depends on the filled layouts and the minimum width.
    setFixedSize(sizeHint());
}

TfAcceso::~TfAcceso() {
    // The query is closed while its connection still exists.
    Query.close();
    IBLocal.disconnect();
}

int TfAcceso::ShowModal() {
    if (QWidget* p = parentWidget()) {
        const QRect r = p->window()->frameGeometry();
        move(r.center() - rect().center());
    }
    vUser->setFocus();
    const int r = TMForm::ShowModal();
    // Whatever other result the base form gives counts as a refusal, so callers need to test for
    // Accepted only.
    return r == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

void TfAcceso::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        termina(QDialog::Rejected);
        return;
    }
    TMForm::keyPressEvent(e);
}

void TfAcceso::bOkClick() {
    // Drops the connection of an earlier attempt, so that each try attaches with the user and
    // password now in the boxes.
    IBLocal.disconnect();
    userid = vUser->text().toUpper();
    // Blanks inside the name go too: "ana maria" becomes "ANAMARIA". The password is taken exactly
    // as typed.
    userid.removeIf([](QChar ch) { return ch.isSpace(); });
    const QString password = vPass->text();

    // an empty user or password is refused by Conectar before any attach
    IBLocal.setParams(Conexiones::parametros(m_c.fbDatabase.params().database, userid, password));
    const ResultadoConexion r = m_c.Conectar(IBLocal);
    if (r.ok) {
        termina(QDialog::Accepted);
        return;
    }
    // A refused sign-in leaves the dialog open for another try. The refused name stays in userid
    // until then.
    MsgBox(r.mensaje, r.titulo(), r.errorDatos ? mb::IconError : mb::IconInformation);
    vUser->setFocus();
}

bool TieneAcceso(int tag, quint32 Nivel, const QString& Descripcion) {
    // Every bit of Nivel must be present: with Nivel 6 a word of 5 gives 5 & 6 = 4 and is not
    // enough, while 7 gives 6 and passes. A Nivel of 0 passes with any word. The connections are
    // needed only when this test fails.
    if ((PalabraAcceso(tag) & Nivel) == Nivel) return true;
    Conexiones* c = conexionesGlobales();
    if (!c) throw std::logic_error("TieneAcceso without the program's connections");
    return TieneAcceso(*c, tag, Nivel, Descripcion);
}

bool TieneAcceso(Conexiones& c, int tag, quint32 Nivel, const QString& Descripcion) {
    if ((PalabraAcceso(tag) & Nivel) == Nivel) return true;
    const int r = MsgBox(QStringLiteral("No tiene permisos para ") + Descripcion + QLatin1Char('\r') +
                             QStringLiteral("¿Desea que otro usuario lo autorice?"),
                         QStringLiteral("Permisos"), mb::YesNo | mb::IconQuestion | mb::DefButton2);
    if (r != mb::IdYes) return false;
    return AutorizaAcceso(c, tag, Nivel);
}

bool AutorizaAcceso(int iTag, quint32 Acc) {
    Conexiones* c = conexionesGlobales();
    if (!c) throw std::logic_error("AutorizaAcceso without the program's connections");
    return AutorizaAcceso(*c, iTag, Acc);
}

bool AutorizaAcceso(Conexiones& c, int iTag, quint32 Acc, QWidget* parent) {
    // Without a parent the dialog is centred on the window active at the moment of the call.
    TfAcceso dlg(c, parent ? parent : QApplication::activeWindow());
    if (dlg.ShowModal() != QDialog::Accepted) return false;
    // An administrator authorises for any module, with no look-up of a stored word.
    if (EsAdministrador(dlg.userid)) return true;

    // Stays 0 when the user has no row for the module or the word is null, which fails the test
    // below for any Acc other than 0.
    quint32 palabra = 0;
    try {
        dlg.Query.setSql(
            QStringLiteral("select p.acceso from kvo_permisos p where p.usuario=:u and p.modulo=:m"));
        dlg.Query.setParam(QStringLiteral("u"), dlg.userid);
        dlg.Query.setParam(QStringLiteral("m"), qint64(iTag));
        dlg.Query.exec();
        // The cast keeps the low 32 bits, so a word stored as -1 reads as 0xFFFFFFFF, all bits
        // set.
        if (dlg.Query.next() && !dlg.Query.field(0).isNull()) palabra = quint32(dlg.Query.field(0).asInt64());
        dlg.Query.close();
        // Ends only the dialog's own transaction; those of the caller are on other connections.
        dlg.Trans.commit();
    } catch (const fb::Error& e) {
        // the caller's work in progress stays as it is: only this look-up failed
        MsgBox(QStringLiteral("Error ") + QString::number(e.code()) + QLatin1Char('\r') + e.text(),
               QStringLiteral("Error de datos"), mb::IconError);
        return false;
    }
    if ((palabra & Acc) == Acc) return true;
    MsgBox(QStringLiteral("El usuario seleccionado no tiene acceso"));
    return false;
}
