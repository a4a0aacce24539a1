#include "tfacceso.h"

#include "comun/mensajes.h"
#include "conexiones.h"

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

namespace {

// Turns whatever is typed or pasted into upper case.
class Mayusculas : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

TfAcceso::TfAcceso(Conexiones& c, QWidget* parent)
    : TMForm(parent), Trans(IBLocal), Query(IBLocal, &Trans), m_c(c) {
    // owned by whoever shows it, not freed by closing
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Acceso al sistema"));
    Tag = -1;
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

    connect(vUser, &QLineEdit::returnPressed, vPass, [this] { vPass->setFocus(); });
    connect(vPass, &QLineEdit::returnPressed, bOk, [this] { bOk->setFocus(); });
    connect(bOk, &QPushButton::clicked, this, &TfAcceso::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, [this] { termina(QDialog::Rejected); });

    vUser->setMinimumWidth(200);
    setFixedSize(sizeHint());
}

TfAcceso::~TfAcceso() {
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
    IBLocal.disconnect();
    userid = vUser->text().toUpper();
    userid.removeIf([](QChar ch) { return ch.isSpace(); });
    const QString password = vPass->text();

    ResultadoConexion r;
    if (userid.isEmpty() || password.isEmpty()) {
        // without both the client library would sign in with the environment's credentials
        r.ok = false;
        r.errorDatos = true;
        r.mensaje = QStringLiteral("El nombre de usuario o contraseña no es válido");
    } else {
        IBLocal.setParams(Conexiones::parametros(m_c.fbDatabase.params().database, userid, password));
        r = m_c.Conectar(IBLocal);
    }
    if (r.ok) {
        termina(QDialog::Accepted);
        return;
    }
    MsgBox(r.mensaje, r.titulo(), r.errorDatos ? mb::IconError : mb::IconInformation);
    vUser->setFocus();
}
