// Edit pictures: a whole number shown through a picture such as "ZZZ", "ZZ9.99-" or
// "$ZZ,ZZ9". The result is exactly as long as the picture and lives in one static
// buffer that every call overwrites; copy or show it before the next call.
#pragma once
#include <cstdint>

namespace dz {

// Longest picture the formatter takes; a longer one is cut to this length.
inline constexpr int PIC_MAX = 41;

const char* pic_format(int16_t value, const char* picture);
const char* pic_format_long(int32_t value, const char* picture);
// As pic_format_long, with the character before the first digit placeholder floating
// next to the first significant digit ("$ZZZ9" shows 42 as "  $42") and "(" ")" brackets.
const char* pic_format_floating(int32_t value, const char* picture);

}  // namespace dz
