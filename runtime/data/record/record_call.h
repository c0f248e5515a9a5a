// A record-manager call as every engine takes it apart: the operation without its lock
// bias, and the file name that open and create find in the key buffer.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/data/record/btrv.h"

namespace dz {

struct record_operation {
    int16_t op;
    bool lock;  // a single-record wait lock asked for
};

inline record_operation decode_operation(int16_t operation) {
    if (operation >= B_LOCK_BIAS && operation < 2 * B_LOCK_BIAS)
        return {static_cast<int16_t>(operation - B_LOCK_BIAS), true};
    return {operation, false};
}

// The zero-terminated file name in the key buffer, never read past the longest key.
inline std::string file_name_of(const void* key_buffer) {
    if (!key_buffer) return {};
    const char* p = static_cast<const char*>(key_buffer);
    return std::string(p, strnlen(p, MAX_KEY_LENGTH));
}

}  // namespace dz
