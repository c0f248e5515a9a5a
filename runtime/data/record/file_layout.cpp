#include "runtime/data/record/file_layout.h"

#include <cstring>

namespace dz {

namespace {

bool valid_length(uint8_t type, int16_t length) {
    switch (type) {
        case KT_STRING: return true;
        case KT_INTEGER: return length == 1 || length == 2 || length == 4 || length == 8;
        case KT_FLOAT: return length == 4 || length == 8;
        default: return false;
    }
}
}  // namespace

int16_t parse_file_spec(const uint8_t* fspec, int length, file_layout& out) {
    out = file_layout{};
    if (!fspec || length < SPEC_HEADER) return BS_BUFFER_SHORT;
    out.record_length = get16(fspec + SPEC_RECORD_LENGTH);
    out.page_size = get16(fspec + SPEC_PAGE_SIZE);
    const int16_t keys = get16(fspec + SPEC_KEY_COUNT);
    if (out.record_length < 1 || out.record_length > MAX_RECORD_LENGTH) return BS_BAD_RECORD_LENGTH;
    if (out.page_size < 512 || out.page_size > 4096 || out.page_size % 512 != 0) return BS_PAGE_SIZE;
    if (keys < 1 || keys > MAX_SEGMENTS) return BS_KEY_COUNT;
    int seg = 0;
    for (int k = 0; k < keys; ++k) {
        key_layout_def key;
        bool more = true;
        while (more) {
            if (seg >= MAX_SEGMENTS) return BS_KEY_COUNT;
            if (SPEC_HEADER + SPEC_SEGMENT * (seg + 1) > length) return BS_BUFFER_SHORT;
            const uint8_t* s = fspec + SPEC_HEADER + SPEC_SEGMENT * seg;
            const int16_t pos = get16(s + SEG_POSITION);
            const int16_t len = get16(s + SEG_LENGTH);
            const int16_t flags = get16(s + SEG_FLAGS);
            const uint8_t type = (flags & KF_EXTENDED) ? s[SEG_EXT_TYPE] : KT_STRING;
            if (pos < 1 || len < 1 || pos - 1 + len > out.record_length) return BS_BAD_KEY_POSITION;
            if (!valid_length(type, len)) return BS_BAD_KEY_LENGTH;
            if (key.length + len > MAX_KEY_LENGTH) return BS_BAD_KEY_LENGTH;
            if (key.segments.empty()) {
                key.duplicates = flags & KF_DUPLICATES;
                key.modifiable = flags & KF_MODIFIABLE;
            }
            key.segments.push_back({static_cast<int16_t>(pos - 1), len, type});
            key.length = static_cast<int16_t>(key.length + len);
            more = flags & KF_SEGMENTED;
            ++seg;
        }
        out.keys.push_back(std::move(key));
    }
    out.segment_count = seg;
    return BS_OK;
}

std::vector<uint8_t> stored_description(const uint8_t* fspec, const file_layout& layout) {
    std::vector<uint8_t> stored(fspec, fspec + spec_used_length(layout));
    std::memset(stored.data() + SPEC_RECORD_COUNT, 0, 4);
    return stored;
}

int16_t stat_reply(const std::vector<uint8_t>& stored, const file_layout& layout, int64_t records, void* data,
                   int16_t* data_length) {
    const int used = spec_used_length(layout);
    if (!data || !data_length || *data_length < used || static_cast<int>(stored.size()) < used)
        return BS_BUFFER_SHORT;
    auto* out = static_cast<uint8_t*>(data);
    std::memcpy(out, stored.data(), static_cast<size_t>(used));
    put_le32(out + SPEC_RECORD_COUNT, static_cast<uint32_t>(records));
    *data_length = static_cast<int16_t>(used);
    return BS_OK;
}

}  // namespace dz
