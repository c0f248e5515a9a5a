#include "runtime/data/engine_choice.h"

#include "runtime/data/sqlite/sqlite_engine.h"

namespace dz {

record_engine* chosen_engine() { return &sqlite_engine(); }

}  // namespace dz
