#pragma once

// What the print dialogs ask the print server: the queues, a queue's details and its resolution,
// and the jobs they send. The handheld service runs on the GUI thread too, so each question runs on
// a thread of its own and is waited for at most EsperaServidorMs, the GUI's events (but the user's
// input) going on meanwhile; a server that accepts the connection and never answers costs that
// wait, no more. A job is waited for until the server answers (the CUPS client's own timeout):
// given up, it might still print, and a second try would print it twice.

#include "report/documento.h"

#include <QList>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// How long a print dialog waits for one answer of the print server.
constexpr int EsperaServidorMs = 3000;

struct ColasImpresion {
    QStringList nombres;
    QString predeterminada;
};

struct DatosCola {
    QPrinter::PrinterState estado = QPrinter::Idle;
    QString tipo, ubicacion, comentario;
    QList<QPrinter::DuplexMode> duplex;
};

class ServidorImpresion {
public:
    virtual ~ServidorImpresion() = default;
    virtual ColasImpresion colas() = 0;
    virtual DatosCola datos(const QString& cola) = 0;
    // The dots per inch the queue states as its default; 0 when it states none.
    virtual int resolucion(const QString& cola) = 0;
    // Sends a finished job; the queue's refusal is an rpt::ErrorReporte.
    virtual void envia(const rpt::TrabajoCola& t) { rpt::enviaACola(t); }

    // The one the dialogs ask: the system's (CUPS), unless another was put (tests).
    static std::shared_ptr<ServidorImpresion> actual();
    static void ponActual(std::shared_ptr<ServidorImpresion> s);
};

// How the dialogs hand their jobs to the current server: on a thread of its own, the GUI's events
// (but the user's input) going on until the server answers.
rpt::EnvioCola envioAparte();

// `pregunta` run on a thread of its own; its answer when it comes within `ms`, else nothing (the
// thread is left to finish on its own). Timers, sockets and painting go on while waiting.
template <class T> std::optional<T> preguntaAcotada(std::function<T()> pregunta, int ms = EsperaServidorMs);

namespace detalle_impresion {
// Runs `tarea` on a detached thread; waits until `listo` or `ms`, processing the non-user events.
// True when done in time.
bool esperaAcotada(std::function<void(std::function<void()> listo)> tarea, int ms);
} // namespace detalle_impresion

template <class T> std::optional<T> preguntaAcotada(std::function<T()> pregunta, int ms) {
    auto resultado = std::make_shared<std::optional<T>>();
    const bool aTiempo = detalle_impresion::esperaAcotada(
        [pregunta = std::move(pregunta), resultado](std::function<void()> listo) {
            *resultado = pregunta();
            listo();
        },
        ms);
    if (!aTiempo) return std::nullopt;
    return *resultado;
}
