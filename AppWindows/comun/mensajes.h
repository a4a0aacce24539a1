#pragma once

#include "base/avisos.h"

#include <QString>
#include <exception>
#include <functional>

// Resets the cursor and shows an application-modal message box; answers the button pressed.
// A carriage return in the text separates lines.
int MsgBox(const QString& Nota, const QString& Titulo = TituloAviso, int flags = mb::IconInformation);

// The window library's plain box, centred on the screen, without icon.
void MensajePlano(const QString& texto);

// Rolls back the company write transaction and shows the failure under "Error".
void Error(const std::exception& e);
// Shows a failure as MensajeDeFallo says it (its title and text, the error icon); nothing is
// rolled back: what a window's read failed leaves the window as it was.
void MuestraFallo(const std::exception& e);
// opcion "Aviso", "Error" or "Ex" as the conventions say; anything else shows nothing.
void Error(const QString& EMsg, const QString& opcion);

// Every message shown goes through here first: tests answer boxes without showing them.
struct MensajeMostrado {
    QString texto;
    QString titulo;
    int flags = 0;
    bool plano = false;
};
using ManejadorMensajes = std::function<int(const MensajeMostrado&)>;
void setManejadorMensajes(ManejadorMensajes m); // empty: real boxes
