// The library's setup record, in memory only: the external help editor's name and the two
// display flags set when the first window opens.
#pragma once
#include <cstdint>

namespace dz {

struct setup_record_t {
    char editor_name[11];  // at most 10 characters and a zero byte
    uint8_t retrace_wait;  // 1 for a colour adapter without EGA or VGA
    uint8_t colour;        // 1 when the video mode is 3
};

extern setup_record_t setup_record;

}  // namespace dz
