#pragma once

#include <QDialog>
#include <QString>

class Conexiones;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The administrator's window that brings the company database's own schema up to date.
class TfDBScript : public QDialog {
    Q_OBJECT
public:
    explicit TfDBScript(Conexiones& c, QWidget* parent = nullptr);

    QTabWidget* paginas = nullptr;
    QLabel* lAviso = nullptr;
    QPushButton* bInicia = nullptr;
    QPlainTextEdit* vLog = nullptr;

    // Whether an upgrade in this window wrote the new schema version.
    bool actualizada() const { return m_actualizada; }

    void bIniciaClick();
    void Log(const QString& linea);

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    Conexiones& m_c;
    bool m_actualizada = false;
    bool m_trabajando = false;
};

// The "Base de Datos" button: commits the company write transaction and shows the upgrade
// window modally. True when the schema version was written there.
bool AbreActualizacionDB(Conexiones& c, QWidget* parent = nullptr);
