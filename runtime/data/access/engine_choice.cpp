#include "runtime/data/record/engine_choice.h"

#include <cstdlib>

#include "runtime/data/engines/postgres/postgres_engine.h"
#include "runtime/data/engines/sqlite/sqlite_engine.h"

namespace dz {

record_engine* chosen_engine() {
    const char* server = std::getenv("DZ_SERVER");
    if (server && *server) return &postgres_engine();
    return &sqlite_engine();
}

}  // namespace dz
