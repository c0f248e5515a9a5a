// The help fuzzer's input, shared by the fuzzer and the generator of its seed corpus:
//   byte 0       flags: bit 0 an index file is written; bits 1..3 the help text file is the
//                text bytes repeated 2^n times (long texts from short inputs)
//   byte 1       topic requested: value % 64 + 1
//   byte 2       number of scripted keys: value % 33
//   keys         one byte each, an index into HELP_FUZZ_KEYS
//   2 bytes      index size, little-endian (cut to what is left)
//   index bytes  the ".NDX" file
//   the rest     the ".HLP" file's bytes
// After the scripted keys come Esc, Esc, Enter over and over, which end every prompt,
// message, menu and window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dz::help_fuzz {

struct key {
    uint8_t ch, scan;
};

// The keys of the help window, its options menu, setup dialog and prompts.
// clang-format off
inline constexpr key KEYS[] = {{0, 72}, {0, 80}, {0, 75}, {0, 77}, {0, 71}, {0, 79}, {0, 73},
                               {0, 81}, {13, 28}, {27, 1}, {0, 68}, {0, 60}, {'x', 45}, {' ', 57}};
// clang-format on
enum key_name : uint8_t { UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, ENTER, ESC, F10, F2, X, SPACE };

inline constexpr size_t MAX_KEYS = 32;
inline constexpr size_t MAX_INDEX = 0xFFFF;

struct input {
    bool with_index = true;
    uint8_t repeat_log2 = 0;  // 0..7
    uint8_t topic = 1;        // 1..64
    std::vector<key_name> keys;
    std::string index;
    std::string text;

    // The bytes the fuzzer reads back as this input (keys and index cut to what fits).
    std::string encode() const {
        std::string out;
        out += static_cast<char>((with_index ? 1 : 0) | (repeat_log2 & 7) << 1);
        out += static_cast<char>((topic - 1) % 64);
        size_t n = keys.size() < MAX_KEYS ? keys.size() : MAX_KEYS;
        out += static_cast<char>(n);
        for (size_t i = 0; i < n; ++i) out += static_cast<char>(keys[i]);
        size_t index_size = index.size() < MAX_INDEX ? index.size() : MAX_INDEX;
        out += static_cast<char>(index_size & 0xFF);
        out += static_cast<char>(index_size >> 8);
        out.append(index, 0, index_size);
        out += text;
        return out;
    }
};

}  // namespace dz::help_fuzz
