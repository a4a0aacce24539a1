#pragma once

#include <QString>

// Flags and answers of the standard message box, as the program's messages use them. Services
// return them with their texts; the windows show them.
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

// "La cantidad especificada no es válida": a quantity refused, by the editors, the services and
// the uploads alike.
extern const QString TextoCantidadInvalida;
// The same refusal saying where and what was given: "... (clave K): N".
QString TextoCantidadInvalidaEn(const QString& donde, const QString& cantidad);
