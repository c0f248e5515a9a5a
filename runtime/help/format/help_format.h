// The help pair's formats, with no user interface and no open files: the 40-byte topic
// header (the window's settings in hexadecimal digits), the 6-byte index record, and their
// sizes and limits.
#pragma once
#include <cstdint>

namespace dz {

// The help window's settings as stored in a topic header, in header order; the ranges are
// those of HELP_HEADER_FIELDS.
struct help_setup {
    int16_t row;        // top left corner
    int16_t column;
    int16_t width;      // frame included
    int16_t height;     // frame included
    int16_t box_style;  // the screen library's box styles
    int16_t box_attr;   // attribute index of the frame
    int16_t text_attr;  // attribute index of the text
    int16_t flag;       // stored and read back, otherwise unused
    int16_t tab;        // columns between tab stops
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

// The header's fields: where each stands, its digits and its range. lo..hi is what the help
// compiler and the setup dialog write (the compiler refuses anything else); a header read from
// a file is brought into lo..read_hi, which keeps what a hand-made header's digit may say
// beyond hi (a tab setting of 9 to 15 is kept, and shown as its digit).
struct help_header_field {
    const char* name;  // as a help source names it
    int16_t help_setup::*field;
    int8_t at, digits;
    int16_t lo, hi, read_hi;
};
inline constexpr help_header_field HELP_HEADER_FIELDS[] = {
    {"row", &help_setup::row, 0, 2, 1, 20, 20},
    {"column", &help_setup::column, 2, 2, 1, 71, 71},
    {"width", &help_setup::width, 4, 2, 10, 80, 80},
    {"height", &help_setup::height, 6, 2, 4, 23, 23},
    {"box_style", &help_setup::box_style, 8, 1, 0, 6, 6},  // read outside the range: style 0
    {"box_attr", &help_setup::box_attr, 9, 1, 0, 15, 15},
    {"text_attr", &help_setup::text_attr, 10, 1, 0, 15, 15},
    {"flag", &help_setup::flag, 11, 1, 0, 1, 15},
    {"tab", &help_setup::tab, 12, 1, 1, 8, 15},
};
// The window lies within these screen rows and columns (row + height <= 24, column + width <= 81).
inline constexpr int16_t HELP_LAST_ROW = 23;
inline constexpr int16_t HELP_LAST_COLUMN = 80;

void hex_put(int16_t value, char* field, int16_t width);
int16_t hex_get(const char* field, int16_t width);
// The 40 header bytes of a setup: the nine fields in their digits, the filler '0'.
void help_encode_header(const help_setup& setup, char* header);
// The setup a header's digits give, brought into the ranges (help_clamp_setup).
help_setup help_decode_header(const char* header);
// A setup from a hand-made or damaged file may hold any values: every field into lo..read_hi
// and the window onto the screen, so no window is opened outside it and no tab setting
// divides by zero. A box style outside the range is style 0.
void help_clamp_setup(help_setup& setup);

// A text length from a 16-bit record field; a damaged one (negative, or beyond the buffer)
// is taken as the most the buffer holds.
int32_t help_clamp_length(int32_t length);

// Index records: record 0 holds the compaction count in bytes 4-5 (bytes 0-3 zero), record n
// the entry of topic n: its block's offset (32 bits) and its text's length (16 bits), both
// little-endian.
struct help_index_record {
    uint8_t bytes[HELP_INDEX_RECORD] = {0, 0, 0, 0, 0, 0};
};
help_index_record help_entry_record(const help_entry& entry);  // the length clamped
help_index_record help_index_header(int16_t compact_count);
// An entry as stored: the offset, and the length field read unsigned (0..65535).
help_entry help_read_entry_record(const uint8_t* record);
int16_t help_read_compact_count(const uint8_t* record);

}  // namespace dz
