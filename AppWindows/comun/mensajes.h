#pragma once

#include <QString>
#include <exception>
#include <functional>

// Flags and answers of the standard message box, as the program's messages use them.
namespace mb {
constexpr int Ok = 0;
constexpr int YesNo = 4;
constexpr int IconError = 16;
constexpr int IconQuestion = 32;
constexpr int IconWarning = 48;
constexpr int IconInformation = 64;
constexpr int DefButton2 = 256;

constexpr int IdOk = 1;
constexpr int IdCancel = 2;
constexpr int IdYes = 6;
constexpr int IdNo = 7;
} // namespace mb

extern const QString TituloAviso; // "Aviso del sistema"

// Resets the cursor and shows an application-modal message box; answers the button pressed.
// A carriage return in the text separates lines.
int MsgBox(const QString& Nota, const QString& Titulo = TituloAviso, int flags = mb::IconInformation);

// The window library's plain box, centred on the screen, without icon.
void MensajePlano(const QString& texto);

// Rolls back the company write transaction and shows the failure under "Error".
void Error(const std::exception& e);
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
