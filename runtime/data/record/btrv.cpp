#include "runtime/data/record/btrv.h"

#include "runtime/data/record/engine_choice.h"
#include "runtime/data/record/engine_wait.h"

namespace dz {

namespace {
struct binding_state {
    record_engine* engine = nullptr;
    bool chosen = false;
};
binding_state binding;

record_engine* engine() {
    if (!binding.chosen) {
        binding.engine = chosen_engine();
        binding.chosen = true;
    }
    return binding.engine;
}

// Runs an engine call; an exception from inside the engine is a failed call, never one that
// unwinds through the callers of the record manager.
template <typename F>
int16_t guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return BS_IO_ERROR;
    }
}
}  // namespace

int16_t btrv(int16_t operation, void* position_block, void* data, int16_t* data_length, void* key_buffer,
             int16_t key_number) noexcept {
    return guarded([&]() -> int16_t {
        record_engine* e = engine();
        if (!e) return BS_NOT_STARTED;
        return e->call(operation, position_block, data, data_length, key_buffer, key_number);
    });
}

int16_t btrv_remove_file(const char* name) noexcept {
    return guarded([&]() -> int16_t {
        record_engine* e = engine();
        return e ? e->remove_file(name) : BS_NOT_STARTED;
    });
}

int16_t btrv_integrity_check(void* position_block, char* report, size_t report_size) noexcept {
    if (report && report_size > 0) report[0] = '\0';
    return guarded([&]() -> int16_t {
        record_engine* e = engine();
        return e ? e->integrity_check(position_block, report, report_size) : BS_NOT_STARTED;
    });
}

int16_t btrv_snapshot(void* position_block, bool on) noexcept {
    return guarded([&]() -> int16_t {
        record_engine* e = engine();
        return e ? e->snapshot_reads(position_block, on) : BS_NOT_STARTED;
    });
}

bool btrv_read_only(void* position_block) noexcept {
    return guarded([&]() -> int16_t {
               record_engine* e = engine();
               return e && e->read_only(position_block) ? 1 : 0;
           }) == 1;
}

void btrv_use_engine(record_engine* engine) {
    binding.engine = engine;
    binding.chosen = true;
}

void btrv_set_wait_hook(btrv_wait_hook hook) { installed_wait_hook() = hook; }

}  // namespace dz
