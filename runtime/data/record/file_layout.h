// A keyed file's layout as every engine sees it: record length and keys parsed and
// checked from the 1040-byte file description, the description as a file stores it,
// and the description stat gives back.
#pragma once
#include <cstdint>
#include <vector>
#include "runtime/base/byte_order.h"
#include "runtime/data/record/btrv.h"

namespace dz {

struct key_segment {
    int16_t offset;  // counted from 0
    int16_t length;
    uint8_t type;  // KT_STRING, KT_INTEGER, KT_FLOAT
};

struct key_layout_def {
    std::vector<key_segment> segments;
    int16_t length = 0;  // all segments together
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

// A 16-bit field of the description, signed, in the stored byte order.
inline int16_t get16(const uint8_t* p) { return static_cast<int16_t>(get_le16(p)); }
inline void put16(uint8_t* p, int v) { put_le16(p, static_cast<uint16_t>(v)); }

// Parses and checks a description of `length` bytes. 0, or the status that refuses it
// (22 too short, 24 page size, 26 key count, 27 key position, 28 record length,
// 29 key length or type).
int16_t parse_file_spec(const uint8_t* fspec, int length, file_layout& out);

// Bytes of the description actually used: header and one entry per segment.
inline int spec_used_length(const file_layout& f) { return SPEC_HEADER + SPEC_SEGMENT * f.segment_count; }

// The description a new file keeps: the bytes used, with the record count cleared.
std::vector<uint8_t> stored_description(const uint8_t* fspec, const file_layout& layout);

// Stat's reply: the stored description with the file's record count. BS_OK, or
// BS_BUFFER_SHORT when the data buffer cannot hold it.
int16_t stat_reply(const std::vector<uint8_t>& stored, const file_layout& layout, int64_t records, void* data,
                   int16_t* data_length);

}  // namespace dz
