// Arbitrary file descriptions through parse_file_spec; an accepted layout must hold
// within the record and the key limits, and key_value/encode_key must stay inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/data/record/file_layout.h"
#include "runtime/data/record/key_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> fspec(data, data + size);
    dz::file_layout layout;
    if (dz::parse_file_spec(fspec.data(), static_cast<int>(fspec.size()), layout) != 0) return 0;
    if (dz::spec_used_length(layout) > static_cast<int>(size)) std::abort();
    std::vector<uint8_t> record(static_cast<size_t>(layout.record_length), 0x5A);
    for (const dz::key_layout_def& key : layout.keys) {
        if (key.length > dz::MAX_KEY_LENGTH) std::abort();
        for (const dz::key_segment& s : key.segments)
            if (s.offset < 0 || s.offset + s.length > layout.record_length) std::abort();
        dz::key_bytes value, encoded;
        dz::key_value(key, record.data(), value);
        dz::encode_key(key, value.bytes, encoded);
    }
    return 0;
}
