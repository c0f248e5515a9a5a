// An engine module of another build: its tag is not the programs' own, so they refuse it.
#include "runtime/data/record/engine_module.h"

namespace {

dz::record_engine* start(const char*, dz::btrv_wait_hook*) { return nullptr; }

const dz::engine_module module = {"dialzone engine module 0 (an older build)", start};

}  // namespace

extern "C" __attribute__((visibility("default"))) const dz::engine_module* dz_engine_module() { return &module; }
