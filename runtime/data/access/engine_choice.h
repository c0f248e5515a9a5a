// Which keyed-file engine serves this process, decided in this one place: the server
// engine when DZ_SERVER names a PostgreSQL server (a libpq connection string or URI),
// otherwise the embedded SQLite engine, the default when nothing else is asked for.
// The core knows no engine: the access layer hands it this choice (use_engine_choice).
#pragma once
#include "runtime/data/record/btrv.h"

namespace dz {

// The engine btrv uses unless another was installed; nullptr when none can start.
record_engine* chosen_engine();

// Makes chosen_engine the core's chooser (btrv_choose_engine_with). db_open does it; a caller
// that reaches btrv without opening through db (dzfile's registry, tests) calls it first.
void use_engine_choice();

}  // namespace dz
