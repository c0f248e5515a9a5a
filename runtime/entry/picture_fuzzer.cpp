// Arbitrary pictures and values through the three picture formatters: the result is as
// long as the picture (cut to PIC_MAX) and never written past.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/entry/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t value;
    std::memcpy(&value, data, 4);
    std::string picture(reinterpret_cast<const char*>(data + 4), size - 4);
    picture = picture.c_str();  // up to the first zero byte, as a C string ends
    const size_t want = std::min<size_t>(picture.size(), dz::PIC_MAX);
    if (std::strlen(dz::pic_format(static_cast<int16_t>(value), picture.c_str())) != want) std::abort();
    if (std::strlen(dz::pic_format_long(value, picture.c_str())) != want) std::abort();
    if (std::strlen(dz::pic_format_floating(value, picture.c_str())) != want) std::abort();
    return 0;
}
