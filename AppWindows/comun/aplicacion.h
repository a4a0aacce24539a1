#pragma once

// The program's application object. An exception that escapes an event handler ends at its last
// line here instead of ending the program: written to standard error (the receiver's class, the
// event type, the text) and, once the event has returned, shown as MensajeDeFallo says it, one box
// at a time, on the GUI thread only. std::bad_alloc and exceptions not derived from std::exception
// still end the program. Handlers keep their own catches: what reaches this line is a fault.

#include <QApplication>

class Aplicacion : public QApplication {
    Q_OBJECT
public:
    Aplicacion(int& argc, char** argv);

    bool notify(QObject* receptor, QEvent* e) override;

    // The exceptions that reached the last line since the previous call (the tests ask after each).
    static int tomaFallos();

private:
    void muestraPendiente();

    bool m_mostrando = false;
    bool m_pendiente = false;
    QString m_titulo;
    QString m_texto;
};
