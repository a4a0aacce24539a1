/*
 * Guards event delivery: notify logs and counts an escaped exception, then leaves the box to
 * muestraPendiente through a zero timer, so it opens from the event loop and not inside the failed
 * event. The two flags and the stored text are used on the GUI thread only.
 */
#include "aplicacion.h"

#include "base/comun.h"
#include "comun/mensajes.h"

#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <new>

namespace {
// Atomic because notify runs in whichever thread delivers the event.
std::atomic<int> fallos{0};
}

Aplicacion::Aplicacion(int& argc, char** argv) : QApplication(argc, argv) {}

int Aplicacion::tomaFallos() {
    return fallos.exchange(0);
}

bool Aplicacion::notify(QObject* receptor, QEvent* e) {
    try {
        return QApplication::notify(receptor, e);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& ex) {
        ++fallos;
        const MensajeFallo m = MensajeDeFallo(ex);
        const QByteArray clase = receptor ? QByteArray(receptor->metaObject()->className()) : QByteArray("-");
        std::fprintf(stderr, "Excepción sin atender: %s, evento %d: %s\n", clase.constData(), e ? int(e->type()) : -1,
                     m.texto.toLocal8Bit().constData());
        std::fflush(stderr);
        // one box at a time: what fails while one is up or waiting is only written
        if (QThread::currentThread() == thread() && !m_mostrando && !m_pendiente) {
            m_pendiente = true;
            m_titulo = m.titulo;
            m_texto = m.texto;
            QTimer::singleShot(0, this, [this] { muestraPendiente(); });
        }
        return false;
    }
}

void Aplicacion::muestraPendiente() {
    if (!m_pendiente) return;
    m_pendiente = false;
    // Raised before the box opens: events delivered while it is up come back through notify, which
    // must not queue another.
    m_mostrando = true;
    MsgBox(m_texto, m_titulo, mb::IconError);
    m_mostrando = false;
}
