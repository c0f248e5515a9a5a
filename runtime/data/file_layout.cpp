#include "runtime/data/file_layout.h"

#include <cstring>

namespace dz {

namespace {
constexpr int16_t BS_PAGE_SIZE = 24;
constexpr int16_t BS_KEY_COUNT = 26;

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

void key_value(const key_layout_def& key, const uint8_t* record, key_bytes& out) {
    out.length = 0;
    for (const auto& s : key.segments) {
        std::memcpy(out.bytes + out.length, record + s.offset, static_cast<size_t>(s.length));
        out.length += s.length;
    }
}

void encode_key(const key_layout_def& key, const uint8_t* value, key_bytes& out) {
    out.length = 0;
    for (const auto& s : key.segments) {
        uint8_t* o = out.bytes + out.length;
        const int n = s.length;
        switch (s.type) {
            case KT_INTEGER:
                // Little-endian two's complement to big-endian with the sign flipped.
                for (int i = 0; i < n; ++i) o[i] = value[n - 1 - i];
                o[0] ^= 0x80;
                break;
            case KT_FLOAT: {
                for (int i = 0; i < n; ++i) o[i] = value[n - 1 - i];
                if (o[0] & 0x80) {
                    // Negative: larger magnitude sorts first, so every bit is inverted.
                    for (int i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(~o[i]);
                } else {
                    o[0] ^= 0x80;
                }
                break;
            }
            default:
                std::memcpy(o, value, static_cast<size_t>(n));
                break;
        }
        value += n;
        out.length += n;
    }
}

}  // namespace dz
