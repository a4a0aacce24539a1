/*
 * Fills a service's answer with a refusal or a caught exception; neither function touches ok, and
 * codigo is set only when the exception is an fb::Error.
 */
#include "resultado.h"

#include "comun.h"
#include "fb/error.h"

void PonAviso(ResultadoServicio& r, const QString& texto, const QString& titulo) {
    r.texto = texto;
    r.titulo = titulo;
    r.flags = mb::IconInformation;
}

void PonFallo(ResultadoServicio& r, const std::exception& e, const QHash<qint64, QString>& propios) {
    const MensajeFallo m = MensajeDeFallo(e, propios);
    r.titulo = m.titulo;
    r.texto = m.texto;
    r.flags = mb::IconError;
    r.errorDatos = m.errorDatos;
    if (const auto* db = dynamic_cast<const fb::Error*>(&e)) r.codigo = db->code();
}
