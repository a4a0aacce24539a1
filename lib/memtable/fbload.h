#pragma once

#include "table.h"

#include <functional>

namespace fb {
class Statement;
}

namespace mt {

// Appends the rows of an executed select to `t`: each column goes to the field of the
// same name (any case); columns without a field are left out. `progress`, when given,
// is called after every `every` rows with the number appended so far (a window shows it
// and lets events run). The table's view is rebuilt once at the end. Returns the rows
// appended; an fb::Error from the fetch leaves the rows read so far.
int appendRows(Table& t, fb::Statement& q, const std::function<void(int rows)>& progress = {},
               int every = 35);

} // namespace mt
