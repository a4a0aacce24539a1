#pragma once

#include "base/avisos.h"

#include <QString>

class QWidget;
#include <exception>
#include <functional>

// Resets the cursor and shows an application-modal message box; answers the button pressed.
// A carriage return in the text separates lines.
int MsgBox(const QString& Nota, const QString& Titulo = TituloAviso, int flags = mb::IconInformation);

// The window library's plain box, centred on the screen, without icon.
void MensajePlano(const QString& texto);

// A notice that never takes the keyboard: shown without activation and not modal, at the foot of
// `junto`'s window, above the program's windows, until the user closes it ("Cerrar"); a notice
// while one is shown goes under it. Keys keep going to the window in front. The test hook sees it
// as a plain message as well.
void AvisoSinFoco(const QString& texto, QWidget* junto = nullptr);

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
