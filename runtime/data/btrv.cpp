#include "runtime/data/btrv.h"

namespace dz {

namespace {
struct binding_state {
    record_engine* engine = nullptr;
    bool chosen = false;
};
binding_state binding;
}  // namespace

int16_t btrv(int16_t operation, void* position_block, void* data, int16_t* data_length,
             void* key_buffer, int16_t key_number) {
    if (!binding.chosen) {
        binding.engine = &sqlite_engine();
        binding.chosen = true;
    }
    if (!binding.engine) return BS_NOT_STARTED;
    return binding.engine->call(operation, position_block, data, data_length, key_buffer, key_number);
}

void btrv_use_engine(record_engine* engine) {
    binding.engine = engine;
    binding.chosen = true;
}

}  // namespace dz
