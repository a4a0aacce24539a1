/*
 * Answers the print dialogs through Qt's printer information and runs slow requests on detached
 * threads while the calling thread keeps handling events. preguntaAcotada wraps a question for
 * esperaAcotada, which starts the thread and waits for its signal or the time limit. The current
 * server is a shared pointer behind a mutex; a running job holds its own copy, so replacing the
 * server does not destroy it under the job.
 */
#include "servidor_impresion.h"

#include "report/documento.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPrinterInfo>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// CUPS through Qt's printer information and libcups.
class ServidorSistema : public ServidorImpresion {
public:
    ColasImpresion colas() override {
        return {QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName()};
    }
    DatosCola datos(const QString& cola) override {
        const QPrinterInfo info = QPrinterInfo::printerInfo(cola);
        DatosCola d;
        d.estado = info.state();
        d.tipo = info.makeAndModel();
        d.ubicacion = info.location();
        d.comentario = info.description();
        d.duplex = info.supportedDuplexModes();
        return d;
    }
    int resolucion(const QString& cola) override { return rpt::resolucionCola(cola); }
};

std::mutex& guardaActual() {
    static std::mutex m;
    return m;
}

std::shared_ptr<ServidorImpresion>& elActual() {
    static std::shared_ptr<ServidorImpresion> s;
    return s;
}

} // namespace

// The system server is created when none is set, so putting a null one makes the next call return
// to it.
std::shared_ptr<ServidorImpresion> ServidorImpresion::actual() {
    std::lock_guard l(guardaActual());
    if (!elActual()) elActual() = std::make_shared<ServidorSistema>();
    return elActual();
}

void ServidorImpresion::ponActual(std::shared_ptr<ServidorImpresion> s) {
    std::lock_guard l(guardaActual());
    elActual() = std::move(s);
}

rpt::EnvioCola envioAparte() {
    return [](const rpt::TrabajoCola& t) {
        const std::shared_ptr<ServidorImpresion> servidor = ServidorImpresion::actual();
        const std::optional<std::exception_ptr> fallo = preguntaAcotada<std::exception_ptr>(
            [servidor, t]() -> std::exception_ptr {
                // The failure travels back as a value: an exception leaving the task would be
                // swallowed by esperaAcotada and the caller would not learn of it.
                try {
                    servidor->envia(t);
                    return nullptr;
                } catch (...) {
                    return std::current_exception();
                }
            },
            std::numeric_limits<int>::max());
        // The outer optional is empty when no answer came; the inner pointer is null when the job
        // was sent.
        if (fallo && *fallo) std::rethrow_exception(*fallo);
    };
}

namespace detalle_impresion {

constexpr int EsperaInmediataMs = 250;

bool esperaAcotada(std::function<void(std::function<void()> listo)> tarea, int ms) {
    struct Estado {
        std::mutex m;
        std::condition_variable cv;
        bool listo = false;
    };
    auto e = std::make_shared<Estado>();
    auto avisa = [e] {
        {
            // The answer is written before this lock is taken, so a waiter that sees listo set
            // also sees the answer.
            std::lock_guard l(e->m);
            e->listo = true;
        }
        e->cv.notify_all();
    };
    // the thread outlives a wait that gave up: it holds what it writes to
    std::thread([tarea = std::move(tarea), avisa] {
        try {
            tarea(avisa);
        } catch (...) {
            // A task that throws still ends the wait, and preguntaAcotada then returns an empty
            // optional.
            avisa();
        }
    }).detach();
    QElapsedTimer reloj;
    reloj.start();
    // a server that answers does so at once: until then nothing else runs meanwhile (no timer of
    // the caller's fires inside the question)
    {
        std::unique_lock l(e->m);
        // With ms at 3000 the first 250 pass without events and the loop below takes the rest,
        // since reloj is already running; with ms at 100 this waits just 100.
        if (e->cv.wait_for(l, std::chrono::milliseconds(std::min(ms, EsperaInmediataMs)), [&] { return e->listo; }))
            return true;
    }
    for (;;) {
        {
            // The lock is released before events are processed, so the thread can signal
            // meanwhile.
            std::unique_lock l(e->m);
            if (e->cv.wait_for(l, std::chrono::milliseconds(10), [&] { return e->listo; })) return true;
        }
        if (reloj.elapsed() >= ms) return false;
        // the handhelds' calls and the painting go on; the user's clicks wait
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
}

} // namespace detalle_impresion
