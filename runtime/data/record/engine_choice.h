// Which keyed-file engine serves this process, decided in this one place: the server
// engine when DZ_SERVER names a PostgreSQL server (a libpq connection string or URI),
// otherwise the embedded SQLite engine, the default when nothing else is asked for.
#pragma once
#include "runtime/data/record/btrv.h"

namespace dz {

// The engine btrv uses unless another was installed; nullptr when none can start.
record_engine* chosen_engine();

}  // namespace dz
