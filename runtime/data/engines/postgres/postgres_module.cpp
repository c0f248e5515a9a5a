// The server engine as a module (engine_module.h): the programs load it only when DZ_SERVER
// is set, so a one-machine user's programs never map libpq.
#include "runtime/data/engines/postgres/postgres_engine.h"
#include "runtime/data/record/engine_module.h"
#include "runtime/data/record/engine_wait.h"

namespace {

dz::record_engine* start(const char* server, dz::btrv_wait_hook* wait_hook) {
    if (!server || !wait_hook) return nullptr;
    dz::wait_hook_slot() = wait_hook;
    return &dz::postgres_engine(server);
}

const dz::engine_module module = {DZ_ENGINE_MODULE_TAG, start};

}  // namespace

extern "C" __attribute__((visibility("default"))) const dz::engine_module* dz_engine_module() { return &module; }
