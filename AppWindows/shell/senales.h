#pragma once

// SIGINT (Ctrl+C in a terminal) and SIGTERM (a desktop logout, kill) end the program as "Salir"
// does, without questions: every running event loop ends (open editors and dialogs too, their
// edits unsaved), main returns 0, and on the way out the module windows, the remote service and
// the connections are closed in that order, open write transactions rolled back.

#include <QObject>

class QSocketNotifier;

class SenalesTerminar : public QObject {
public:
    // Installs the handlers; made before the first database attach.
    explicit SenalesTerminar(QObject* parent = nullptr);
    ~SenalesTerminar() override;
    SenalesTerminar(const SenalesTerminar&) = delete;
    SenalesTerminar& operator=(const SenalesTerminar&) = delete;

    // The signal that ended the program, 0 while none came.
    int recibida() const { return m_senal; }

private:
    void atiende();

    QSocketNotifier* m_aviso = nullptr;
    int m_senal = 0;
};
