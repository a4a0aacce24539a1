#pragma once

#include "avisos.h"

#include <QHash>
#include <QString>
#include <exception>

// What a service answers the window that called it: ok, or the message the window shows as it
// is (texto under titulo with the MsgBox flags; plano: the plain centred box without icon). The
// services' own outcomes add what else they answer; a window shows any of them with
// MuestraResultado (comun/mensajes.h).
struct ResultadoServicio {
    bool ok = false;
    QString texto;
    QString titulo;
    int flags = 0;
    bool plano = false;
    bool errorDatos = false; // the failure came from the database
    qint64 codigo = 0;       // the server's error code of a database failure, else 0
    explicit operator bool() const { return ok; }
};

// A refusal: texto under titulo with the information icon.
void PonAviso(ResultadoServicio& r, const QString& texto, const QString& titulo = TituloAviso);
// A caught failure as MensajeDeFallo says it (propios: the caller's own database texts), with
// the error icon and the server's code.
void PonFallo(ResultadoServicio& r, const std::exception& e, const QHash<qint64, QString>& propios = {});

template <class R>
R ResultadoAviso(const QString& texto, const QString& titulo = TituloAviso) {
    R r;
    PonAviso(r, texto, titulo);
    return r;
}

template <class R>
R ResultadoFallo(const std::exception& e, const QHash<qint64, QString>& propios = {}) {
    R r;
    PonFallo(r, e, propios);
    return r;
}
