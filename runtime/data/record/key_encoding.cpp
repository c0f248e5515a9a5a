#include "runtime/data/record/key_encoding.h"

#include <cstring>

namespace dz {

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
            default: std::memcpy(o, value, static_cast<size_t>(n)); break;
        }
        value += n;
        out.length += n;
    }
}

void record_key(const key_layout_def& key, const uint8_t* record, key_bytes& out) {
    key_bytes raw;
    key_value(key, record, raw);
    encode_key(key, raw.bytes, out);
}

bool same_key(const key_bytes& key, const void* bytes, int length) {
    return length == key.length &&
           (length == 0 || std::memcmp(bytes, key.bytes, static_cast<size_t>(length)) == 0);
}

}  // namespace dz
