#pragma once

#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "tmform.h"

#include <QDialog>
#include <QString>

class Conexiones;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;

// Another user signs in to authorise an action. His password is proved by a connection
// of the dialog's own to the company database, which stays open (for the caller's look-up
// of his permissions) until the dialog is destroyed.
class TfAcceso : public TMForm {
    Q_OBJECT
public:
    explicit TfAcceso(Conexiones& c, QWidget* parent = nullptr);
    ~TfAcceso() override;

    // Shows the dialog modally; QDialog::Accepted once a user signed in, else Rejected.
    int ShowModal();

    QLabel* lUser = nullptr;
    QLabel* lPass = nullptr;
    QLineEdit* vUser = nullptr; // upper-case input
    QLineEdit* vPass = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;

    QString userid; // the signed-in user, without blanks

    fb::Database IBLocal;
    fb::Transaction Trans;
    fb::Statement Query;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void bOkClick();
    void termina(int resultado) { Termina(resultado); }

    Conexiones& m_c;
};

// Checks option mask Nivel of module tag; when a bit is missing, offers to let another
// user authorise the action ("No tiene permisos para " + Descripcion ...).
bool TieneAcceso(int tag, quint32 Nivel, const QString& Descripcion);
bool TieneAcceso(Conexiones& c, int tag, quint32 Nivel, const QString& Descripcion);

// Another user signs in (TfAcceso) with his own password; authorised when he is the
// administrator or his stored word for module iTag holds every bit of Acc.
bool AutorizaAcceso(int iTag, quint32 Acc);
bool AutorizaAcceso(Conexiones& c, int iTag, quint32 Acc, QWidget* parent = nullptr);
