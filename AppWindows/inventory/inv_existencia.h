#pragma once

// The quantity on hand of an article in a warehouse, as the count editor, the count send, the
// movement documents and the handhelds read it.

#include "fb/decimal.h"

#include <QString>
#include <optional>

namespace fb {
class Statement;
}

// EXIS_ACTUAL of KVO_CALC_DISP_ARTALM, read on the caller's statement in the transaction the
// caller gave it; the statement is given its SQL on its first read and stays prepared from one
// read to the next. None when the procedure answers no row or a null.
std::optional<fb::Decimal> LeeExistencia(fb::Statement& s, qint64 articuloId, qint64 almacenId);
// Its SQL, for statements kept by their text.
const QString& SqlExistencia();
