#include "avisos.h"

const QString TituloAviso = QStringLiteral("Aviso del sistema");
