// A keyed file's layout as the engine sees it: record length and keys parsed from the
// 1040-byte file description, and the order-preserving key encoding that the stored
// index columns hold (bytewise comparison of encodings = the key's own order).
#pragma once
#include <cstdint>
#include <vector>
#include "runtime/data/btrv.h"

namespace dz {

struct key_segment {
    int16_t offset;   // counted from 0
    int16_t length;
    uint8_t type;     // KT_STRING, KT_INTEGER, KT_FLOAT
};

struct key_layout_def {
    std::vector<key_segment> segments;
    int16_t length = 0;          // all segments together
    bool duplicates = false;
    bool modifiable = false;
};

struct file_layout {
    int16_t record_length = 0;
    int16_t page_size = 0;
    std::vector<key_layout_def> keys;
    int segment_count = 0;
};

// Offsets within the file description.
constexpr int SPEC_RECORD_LENGTH = 0;
constexpr int SPEC_PAGE_SIZE = 2;
constexpr int SPEC_KEY_COUNT = 4;
constexpr int SPEC_RECORD_COUNT = 6;
constexpr int SPEC_HEADER = 16;
constexpr int SPEC_SEGMENT = 16;
constexpr int SEG_POSITION = 0;
constexpr int SEG_LENGTH = 2;
constexpr int SEG_FLAGS = 4;
constexpr int SEG_EXT_TYPE = 10;

inline int16_t get16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}
inline void put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Parses and checks a description of `length` bytes. 0, or the status that refuses it
// (22 too short, 24 page size, 26 key count, 27 key position, 28 record length,
// 29 key length or type).
int16_t parse_file_spec(const uint8_t* fspec, int length, file_layout& out);

// Bytes of the description actually used: header and one entry per segment.
inline int spec_used_length(const file_layout& f) {
    return SPEC_HEADER + SPEC_SEGMENT * f.segment_count;
}

struct key_bytes {
    uint8_t bytes[MAX_KEY_LENGTH];
    int length = 0;
};

// The key's value as it stands in the record: its segments' bytes, one after another.
void key_value(const key_layout_def& key, const uint8_t* record, key_bytes& out);
// The order-preserving encoding of a key value laid out as key_value gives it.
void encode_key(const key_layout_def& key, const uint8_t* value, key_bytes& out);

}  // namespace dz
