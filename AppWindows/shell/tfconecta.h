#pragma once

#include "base/actualizacion.h"
#include "listaconexiones.h"

#include <QDialog>
#include <memory>

class Conexiones;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
namespace fb {
class Database;
}

// The company choice: the short names the user may open, sorted.
class TfEmpresas : public QDialog {
    Q_OBJECT
public:
    explicit TfEmpresas(QWidget* parent = nullptr);

    void setEmpresas(const QStringList& nombres);
    int cuenta() const;

    QLabel* Label1;
    QListWidget* vEmpresas;
    QPushButton* bOk;
    QPushButton* bCancel;
    // Before showing: the name to preselect. After "&Aceptar": the chosen one.
    QString Empresa;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormShow();
    void bOkClick();
};

// The login: user, connection and password; connects the ERP's configuration database, lets the
// user choose a company, connects it and the metadata database, and remembers user, connection
// and company for the next start.
//
// For the caller (TfMain::Acceso), after exec():
// - Accepted: fbConfig, fbDatabase (the company) and fbMetadatos of the Conexiones given are
//   connected as `userid` with the ERP's role; `Empresa` and `EmpresaID` name the company. For a
//   user other than the administrator the schema check for login has passed.
// - Rejected: the user cancelled, or erpIncompatible() is true: the ERP is newer than this release
//   knows (found by the schema check of a non-administrator's login). Nothing has been shown
//   then: the caller shows verificacionLogin().mensaje under verificacionLogin().titulo with the
//   information icon and ends the program, as for the administrator, whose check the caller runs.
// Failed connections, a cancelled company choice and an out-of-date schema for a user other than
// the administrator are told inside and keep the dialog open.
class TfConecta : public QDialog {
    Q_OBJECT
public:
    explicit TfConecta(Conexiones& c, QWidget* parent = nullptr);
    ~TfConecta() override;

    // Connects ibd (the configuration or the metadata database) with the typed credentials; for
    // the configuration database also chooses and connects the company. Failures are shown.
    bool ConectaConfig(fb::Database& ibd, bool Metadatos);
    // Remembers user and connection (per-user ProgramData.xml or the registry) and the company
    // (the configuration database's registry). Failures are silent.
    void GuardaUsuario();

    bool erpIncompatible() const { return m_verificacion.terminar(); }
    const Verificacion& verificacionLogin() const { return m_verificacion; }
    Conexiones& conexiones() { return c; }
    // The connection selected, or none.
    const TConn* conexionActual() const;

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* vUsuario;
    QComboBox* vConexiones;
    QLineEdit* vPass;
    QPushButton* bOk;
    QPushButton* bCancel;

    QString userid;  // the typed user with every blank removed, as typed
    QString Empresa; // the chosen company's short name
    int EmpresaID = 0;
    QString fLocalData; // the per-user ProgramData.xml
    QString fProgData;  // the common ProgramData.xml
    bool bProgData = false;
    std::unique_ptr<DocumentoXml> XML;     // the per-user file, when read
    DocumentoXml::Nodo* BarraM = nullptr; // its Barra_Microsip element of this user
    // The login name whose node is looked up in the per-user file; tests set it before showing.
    QString UsuarioSO;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormShow();
    void bOkClick();
    void bCancelClick();
    void vUsuarioChange();
    bool conecta(fb::Database& db);
    void avisoXml(const QString& error);

    Conexiones& c;
    QList<EntradaConexion> m_lista;
    Verificacion m_verificacion;
};
