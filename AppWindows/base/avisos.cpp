/*
 * Holds the shared title and refusal text for invalid quantities, plus a variant that appends
 * place and value.
 */
#include "avisos.h"

const QString TituloAviso = QStringLiteral("Aviso del sistema");
const QString TextoCantidadInvalida = QString::fromUtf8("La cantidad especificada no es válida");

QString TextoCantidadInvalidaEn(const QString& donde, const QString& cantidad) {
    return TextoCantidadInvalida + QStringLiteral(" (") + donde + QStringLiteral("): ") + cantidad;
}
