// The help pair's formats, with no user interface and no open files: the 40-byte topic
// header (the window's settings in hexadecimal digits), the 6-byte index record, and their
// sizes and limits.
#pragma once
#include <cstdint>

namespace dz {

// The help window's settings as stored in a topic header, in header order.
struct help_setup {
    int16_t row;        // top left corner, 1..20
    int16_t column;     // 1..71
    int16_t width;      // frame included, 10..80
    int16_t height;     // frame included, 4..23
    int16_t box_style;  // 0..6
    int16_t box_attr;   // attribute index of the frame
    int16_t text_attr;  // attribute index of the text
    int16_t flag;       // stored and read back, otherwise unused
    int16_t tab;        // columns between tab stops, 1..8
};

inline constexpr help_setup HELP_SETUP_DEFAULT = {12, 1, 80, 12, 0, 1, 1, 0, 4};

// One index record: where a topic's block starts and how long its text is (form feed
// included, header not). The record holds the length in 16 bits; held here wider so a
// full 32767-byte text with its form feed (32768) still fits.
struct help_entry {
    uint32_t offset;
    int32_t length;
};

inline constexpr int32_t HELP_BUFFER_SIZE = 32768;  // text buffer, form feed included
inline constexpr int32_t HELP_TEXT_MAX = 32767;     // text bytes before the form feed
inline constexpr int16_t HELP_HEADER_SIZE = 40;
inline constexpr int16_t HELP_INDEX_RECORD = 6;
inline constexpr int16_t HELP_COMPACT_LIMIT = 40;

void hex_put(int16_t value, char* field, int16_t width);
int16_t hex_get(const char* field, int16_t width);
// The 40 header bytes of a setup: the nine fields in their digits, the filler '0'.
void help_encode_header(const help_setup& setup, char* header);

}  // namespace dz
