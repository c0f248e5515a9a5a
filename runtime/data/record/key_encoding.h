// The order-preserving key encoding that every engine's index holds: bytewise comparison
// of two encodings is the order of the keys themselves (integers signed, floats by value,
// strings byte by byte), so no engine needs to know the key types.
#pragma once
#include <cstdint>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/file_layout.h"

namespace dz {

struct key_bytes {
    uint8_t bytes[MAX_KEY_LENGTH];
    int length = 0;
};

// The key's value as it stands in the record: its segments' bytes, one after another.
void key_value(const key_layout_def& key, const uint8_t* record, key_bytes& out);
// The order-preserving encoding of a key value laid out as key_value gives it.
void encode_key(const key_layout_def& key, const uint8_t* value, key_bytes& out);
// The encoding of the key of a record: encode_key of key_value.
void record_key(const key_layout_def& key, const uint8_t* record, key_bytes& out);

// True when `bytes` of `length` are the same as the key.
bool same_key(const key_bytes& key, const void* bytes, int length);

}  // namespace dz
