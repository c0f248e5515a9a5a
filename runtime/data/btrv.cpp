#include "runtime/data/btrv.h"

#include "runtime/data/engine_choice.h"
#include "runtime/data/engine_wait.h"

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
}  // namespace

int16_t btrv(int16_t operation, void* position_block, void* data, int16_t* data_length,
             void* key_buffer, int16_t key_number) {
    record_engine* e = engine();
    if (!e) return BS_NOT_STARTED;
    return e->call(operation, position_block, data, data_length, key_buffer, key_number);
}

int16_t btrv_remove_file(const char* name) {
    record_engine* e = engine();
    return e ? e->remove_file(name) : BS_NOT_STARTED;
}

int16_t btrv_integrity_check(void* position_block, char* report, size_t report_size) {
    if (report && report_size > 0) report[0] = '\0';
    record_engine* e = engine();
    return e ? e->integrity_check(position_block, report, report_size) : BS_NOT_STARTED;
}

int16_t btrv_snapshot(void* position_block, bool on) {
    record_engine* e = engine();
    return e ? e->snapshot_reads(position_block, on) : BS_NOT_STARTED;
}

bool btrv_read_only(void* position_block) {
    record_engine* e = engine();
    return e && e->read_only(position_block);
}

void btrv_use_engine(record_engine* engine) {
    binding.engine = engine;
    binding.chosen = true;
}

void btrv_set_wait_hook(btrv_wait_hook hook) { installed_wait_hook() = hook; }

}  // namespace dz
