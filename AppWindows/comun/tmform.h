#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QMenuBar;

// Base of every module window embedded in the main window, of the document
// editors and of the authorisation dialog. Buttons and date pickers take part in
// its behaviour through the dynamic property "tag" (an int), like the original tags:
// a button tagged -5..-12 is clicked by the release of F5..F12; a date edit tagged 1
// starts at the first day of the month, 2 at the last, any other at today.
class TMForm : public QWidget {
    Q_OBJECT
public:
    explicit TMForm(QWidget* parent = nullptr);
    ~TMForm() override;

    bool Editing = false;
    bool AllowResize = true;
    bool DestroyOnce = true;
    bool AllowF10 = true;
    QString FmtVar;
    QString ClavePers;
    bool CloseAllowed = false;
    quint32 Acceso = 0;                    // the user's permission word for this module
    QAbstractButton* ToolButton = nullptr; // pressed down when the window activates
    QMenuBar* MainMenu = nullptr;
    QString CustomTitle;
    QStringList Filtro; // entries of the main window's filter box while this window is current
    int FiltroIndex = -1;
    int Tag = 0; // module number once opened by the navigation; -1 keeps it out of the panel

    // Runs the window modally until it closes, as the document editors are shown. Unlike a
    // QDialog's exec(), hiding the window (while the article picker is open) does not end the
    // run: the window, its edits and the caller's stack stay alive, and as a hidden window no
    // longer blocks input, the picker and the ribbon are usable meanwhile. The caller owns the
    // window (it is not deleted on close). Answers ModalResult.
    int ShowModal();
    // Sets ModalResult and closes the window, which ends ShowModal.
    void Termina(int resultado);
    int ModalResult = 0;
    // Whether ShowModal is running for this window.
    bool enModal() const { return m_loop != nullptr; }
    // The windows whose ShowModal is running and that are still open, the newest last.
    static QList<TMForm*> modales();
    // Whether any ShowModal run is still on the stack (also one whose window has closed).
    static bool hayCorridas();

    // Held by work that lets events run while it uses its window (a load showing its progress):
    // the program's close waits until no such work is on the stack instead of destroying the
    // window under it.
    class Ocupada {
    public:
        Ocupada();
        ~Ocupada();
        Ocupada(const Ocupada&) = delete;
        Ocupada& operator=(const Ocupada&) = delete;
    };
    static bool hayOcupadas();

    // How the program's close reaches a window that runs ShowModal (it may be hidden behind the
    // article picker): Pregunta shows it and asks its own closing question even while the picker
    // holds it; Forzada ends its run without a question and stores nothing.
    enum class Salida { Ninguna, Pregunta, Forzada };
    Salida salida() const { return m_salida; }
    // Closes the window for the program's close; false when its user kept it open.
    bool cierraParaSalir(Salida s);

    virtual void DoIt(const QString& Clave);
    virtual void DoFiltroChange(int index);

    // The key event this window handled last: the main window, which passes keys on to the
    // current module window, does not hand it back the same event after it bubbled up.
    const QEvent* ultimaTecla = nullptr;

    // Date pickers by tag, as of today; called when the window is first shown.
    void inicializaFechas(const QDate& hoy);

Q_SIGNALS:
    void cerrada(TMForm* forma); // the window closed and is about to be freed

protected:
    void keyReleaseEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Once, at the window's first show, after the shared first-show work.
    virtual void primeraVez() {}

private:
    bool m_fechasListas = false;
    bool m_mostrada = false;
    class QEventLoop* m_loop = nullptr;
    bool m_terminada = false; // the window closed; its run ends as soon as control is back in it
    Salida m_salida = Salida::Ninguna;
};
