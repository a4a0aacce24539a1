#pragma once

#include "base/conexiones.h"
#include "base/entorno.h"
#include "base/registro.h"
#include "comun/modulos.h"

#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class Ribbon;
class TMForm;
namespace fb {
class EventListener;
}

// The client panel: paints the tiled background and the company name.
class TDrawingPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDrawingPanel(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void(QPainter&)> OnPaint;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

// Splash (Tipo 0, closes itself after a second) and About (Tipo 1) window.
class TfPresentacion : public QDialog {
    Q_OBJECT
public:
    explicit TfPresentacion(int Tipo, QWidget* parent = nullptr);
    int Tipo;
    QLabel* lbVersion;
    QLabel* lbWeb;

protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QTimer tClose;
};

class TfMain : public QMainWindow, public Modulos {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    Conexiones c; // the four connections, their transactions and generators
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<ObjetosBase> objetosBase;

    QString Usuario;
    QString NomEmp;
    QString MensajeError; // handed over by a remote call, shown by tmrError
    bool FolioAutomatico = false;
    TMForm* CurrentForm = nullptr;

    // The product title kept enciphered, and the caption before the login.
    static QString TituloProducto();
    static QString LeeVersion();

    // Module navigation.
    static bool moduloDisponible(int modulo);
    void NavegaMod(QAction* accion);
    void Navega(int Modulo, const QString& Clave = QString()) override;
    bool CreaModulo(int modulo, const QString& clase, const FabricaModulo& crear, bool Mostrar,
                    const QString& Titulo, const QString& Clave);
    void BorraModulo(TMForm* Ventana);
    void BorraModulo(const QString& Clase);
    void AgregaForma(TMForm* F);
    void SetFiltro(TMForm* forma);
    void VerificarFolioAutomatico();
    const QStringList& openWin() const { return OpenWin; }
    const QList<QPointer<TMForm>>& winList() const { return WinList; }

    // The login: dialog, permission words, company name; false ends the program.
    bool Acceso();
    // Enables every ribbon action by its module's word.
    void aplicaAccesos();
    QAction* accion(int modulo) const override;
    QString usuarioSesion() const override { return Usuario; }
    Conexiones& conexionesSesion() override { return c; }
    AlmacenRegistro& registroSesion() override { return *registro; }
    QToolButton* botonBaseDatos() const { return bBaseDatos; }

    // Hands a remote call's failure text over to the GUI, shown 200 ms later.
    void entregaMensajeError(const QString& texto);

    // Opens the schema upgrade window ("Base de Datos").
    void abreActualizacion();

    // The first activation runs the login; tests may run it themselves.
    bool FirstTime = true;

    QLabel* Modulo;
    QComboBox* vFiltro;
    QPushButton* bClose;
    TDrawingPanel* pParent;
    Ribbon* dxRibbon;
    QTimer ttStart;
    QTimer tForma;
    QTimer tmrError;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void creaRibbon();
    void primeraActivacion();
    void PanelPaint(QPainter& p);
    void tFormaTimer();
    void tmrErrorTimer();
    void bCloseClick();
    void CierraVentana(TMForm* forma);
    void registraEvento();
    void cierraModulos();
    // Closes every window running ShowModal for the program's close; false when a user kept one.
    bool cierraEditores();

    QPixmap BackImage;
    QStringList OpenWin;
    QList<QPointer<TMForm>> WinList;
    QList<QAction*> m_acciones;
    QToolButton* bBaseDatos = nullptr;
    QAction* aSisPermisosDes = nullptr;
    std::unique_ptr<fb::EventListener> SIBfibEvent;
    bool m_shown = false;
    bool m_reenviando = false;
    bool m_salidaForzada = false; // the ERP is too new: the program ends without questions
    QTimer m_salidaPendiente;     // closes the window once the closed editors' runs came back
};

extern TfMain* fMain;
