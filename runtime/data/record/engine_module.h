// An engine built as a module of its own (a shared object beside the programs), so that a
// program maps the engine and its database client only when it is chosen. The program and
// the module agree on one entry, and on a tag that names the build of the seam they were
// made from: a module with another tag is broken, never used.
#pragma once
#include "runtime/data/record/btrv.h"
#include "runtime/data/record/record_engine.h"

namespace dz {

struct engine_module {
    const char* tag;  // ENGINE_MODULE_TAG of the module's build
    // The engine, reaching `server` (its connection string); `wait_hook` is the program's own
    // slot of the wait hook (btrv_set_wait_hook), which the module's waits read from then on.
    // nullptr when it cannot start.
    record_engine* (*start)(const char* server, btrv_wait_hook* wait_hook);
};

// The symbol a module exports: extern "C" const engine_module* dz_engine_module(void).
constexpr const char* ENGINE_MODULE_ENTRY = "dz_engine_module";
using engine_module_entry = const engine_module* (*)();

}  // namespace dz
