// A window as the stack keeps it and the compositor reads it: its flags, its cells and where
// it stands. Types only.
#pragma once
#include <cstdint>

namespace dz {

inline constexpr int SCREEN_COLS = 80;         // every screen row, and a status row
inline constexpr int COMPOSED_ROWS = 24;       // screen rows 1-24; row 25 is never composed
inline constexpr int STATUS_SCREEN_ROW = 23;   // 0-based: screen row 24
inline constexpr int LINE_BYTES = 2 * SCREEN_COLS;
inline constexpr uint8_t BLANK_CH = ' ';       // a blank cell: a space in attribute index 1
inline constexpr uint8_t BLANK_ATTR = 1;

// Window flags; the library stores whole values (open 1, close 2, move or raise 6).
constexpr int16_t WIN_NEW = 1;          // not on the screen yet: left out of the old image
constexpr int16_t WIN_CLOSING = 2;      // leaving: left out of the new image, freed next compose
constexpr int16_t WIN_SHARED = 4;       // shares cells and status row: freeing keeps them
constexpr int16_t WIN_ON_ROW = 8;       // set while the compositor works on a row it covers
constexpr int16_t WIN_STATUS_NEW = 16;  // status row not on the screen yet

// Attribute index bit: the character byte is a line-drawing code (1..77).
constexpr int16_t ATTR_LINE = 16;

// Where a window last stood, owned by the caller: col is the 1-based screen column,
// row the 0-based screen row; both 0 means nothing is remembered.
struct placement_record {
    int8_t col;
    int8_t row;
};

// One entry of the window stack. Cells are (character, attribute index) byte pairs.
struct window {
    window* next;
    int16_t open_row, open_col;
    int16_t rows;
    int16_t row_bytes;
    int16_t screen_row, screen_col;
    int16_t shown_rows, shown_row_bytes;
    uint8_t* cells;
    uint8_t* status_row;  // 80 cells (160 bytes) or null
    placement_record* placement;
    int16_t flags;
};

}  // namespace dz
