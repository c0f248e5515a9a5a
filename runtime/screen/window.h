// The display and the window stack: overlapping windows kept as cell buffers, composed onto
// screen rows 1-24 with only changed cells stored, a one-row write-through cache for drawing
// into the top window, placement records, palettes, cursor shape, suspend and resume.
#pragma once
#include <cstdint>

namespace dz {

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

// The window drawing operations address; after every public operation the top entry.
extern window* current_window;

// Byte n is the display attribute of attribute index n.
extern uint8_t active_palette[16];
extern uint8_t alternate_palette[16];

constexpr uint8_t default_colour_palette[16] = {0x00, 0x03, 0x6F, 0x2F, 0x13, 0x0F, 0x6E, 0x0C,
                                                0x1F, 0x0E, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F};
constexpr uint8_t default_mono_palette[16] = {0x00, 0x07, 0x70, 0x01, 0x87, 0x0F, 0xF0, 0x09,
                                              0x8F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

// Pushes a new blank window at the 1-based screen row and column and makes it current.
// The first window runs video_init.
void win_open(int16_t row, int16_t col, int16_t height, int16_t width);
// win_open, then shows the window where the record says it last stood (when it says so);
// the record receives the position when the window is freed.
void win_open_placed(int16_t row, int16_t col, int16_t height, int16_t width, placement_record* record);
// Closes the current window; the last one clears the screen. With none open: fatal.
void win_close();

// One cell of the current window, 1-based window row and column (row 0: the status row).
void win_putc(int16_t row, int16_t col, int16_t attr, uint8_t ch);
// Places the hardware cursor at a window-relative, 1-based position.
void win_set_cursor(int16_t row, int16_t col);

// Composes the stack and stores the changed cells.
void screen_update();
// Moves the current window by the deltas (0, 0: nothing at all).
void win_move(int16_t row_delta, int16_t col_delta);
// Brings the window holding this placement record to the top: 1, or 0 when none has it.
int16_t win_raise(placement_record* record);
// Replaces the current window by a copy with buffers of its own.
void win_dup();

// Composes, clears the whole screen in 0x07, restores the start-up cursor at (1, 1)
// (0-based) and hands the terminal back to normal mode.
void screen_suspend();
// Takes the terminal back and rewrites every composed cell of every window.
void screen_resume();

// -1 start-up shape, 1 visible shape, anything else hidden; returns the previous code.
int16_t cursor_shape(int16_t code);
// Flushes the row cache and sets the cursor at a 0-based screen position.
void cursor_put(int16_t row, int16_t col);
// Exchanges active_palette and alternate_palette.
void palette_swap();

// Gives the window a blank status row when it has none; 1 when the caller must compose
// at once after writing it.
int16_t status_row_ensure(window* win);

// One store to the display at a 0-based screen position: index -> display attribute,
// line-drawing code -> box glyph. Positions off the screen are dropped.
void put_cell(int16_t row, int16_t col, int16_t attr, uint8_t ch);
// Stores the changed cells of the cached row.
void row_flush();
// Display detection and palettes; run by the first win_open.
void video_init();
// 1 while layout_dirty or window_closed is set: a window opened, moved or closed since the
// last compose (the bar menu then redraws every item).
int16_t window_layout_changed();

}  // namespace dz
