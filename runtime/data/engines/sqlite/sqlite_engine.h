// The embedded engine: each data file an SQLite database in the working directory,
// record locks in a lock file beside it. Reached through the engine choice, never by
// the layers above btrv.
#pragma once
#include "runtime/data/record/btrv.h"

namespace dz {

// The engine (one per process).
record_engine& sqlite_engine();

}  // namespace dz
