// Arbitrary bytes as a compiled terminfo entry: read within the bytes given, never past.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/platform/terminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so any read past the entry is a heap overflow.
    std::vector<uint8_t> entry(data, data + size);
    dz::platform::terminal_caps caps;
    dz::platform::parse_terminfo(entry.data(), entry.size(), caps);
    return 0;
}
