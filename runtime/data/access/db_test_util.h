// What the tests and the soak see inside the access layer: a slot's state as the layer
// keeps it. Defined in db.cpp; shipped code has no use for it.
#pragma once
#include <cstdint>

#include "runtime/data/access/db.h"

namespace dz {

// Read-only view of a slot (nullptr outside 0..7).
const file_slot* db_slot(int16_t slot);
int16_t db_exact_mode(int16_t slot);
int16_t db_key_seg_max();

}  // namespace dz
