#pragma once

#include "base/avisos.h"

#include <QString>

class QWidget;
struct ResultadoServicio;
#include <exception>
#include <functional>

// Resets the cursor and shows an application-modal message box; answers the button pressed.
// A carriage return in the text separates lines.
int MsgBox(const QString& Nota, const QString& Titulo = TituloAviso, int flags = mb::IconInformation);

// The window library's plain box, centred on the screen, without icon.
void MensajePlano(const QString& texto);

// Shows what a service answered: nothing when it carries no text, the plain box when plano is
// set, else texto under titulo (TituloAviso when it has none) with its flags. Answers the button
// pressed (mb::IdOk when nothing or the plain box was shown).
int MuestraResultado(const ResultadoServicio& r);

// A notice that never takes the keyboard: shown without activation and not modal, at the foot of
// `junto`'s window, above the program's windows, until the user closes it ("Cerrar"); a notice
// while one is shown goes under it. Keys keep going to the window in front. The test hook sees it
// as a plain message as well.
void AvisoSinFoco(const QString& texto, QWidget* junto = nullptr);

// A caught failure, one call for each way of showing it (the error icon, "Aceptar"):
// Error: rolls back the company write transaction, then shows what MuestraError shows; for an
// action whose writes the failure leaves half done.
void Error(const std::exception& e);
// Shows the failure's own text (the server's message of a database error) under "Error";
// nothing is rolled back.
void MuestraError(const std::exception& e);
// Shows a failure as MensajeDeFallo says it (its title and text); nothing is rolled back: what a
// window's read failed leaves the window as it was.
void MuestraFallo(const std::exception& e);
// The same text under the caller's caption.
void MuestraFallo(const std::exception& e, const QString& titulo);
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
