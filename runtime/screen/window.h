// The display and the window stack: overlapping windows kept as cell buffers, composed onto
// screen rows 1-24 with only changed cells stored, a one-row write-through cache for drawing
// into the top window, placement records, palettes, cursor shape, suspend and resume.
#pragma once
#include <cstdint>

#include "runtime/screen/compose.h"
#include "runtime/screen/window_entry.h"

namespace dz {

// The window drawing operations address; after every public operation the top entry.
extern window* current_window;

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

// Stores the changed cells of the cached row.
void row_flush();
// Display detection and palettes; run by the first win_open.
void video_init();
// 1 while layout_dirty or window_closed is set: a window opened, moved or closed since the
// last compose (the bar menu then redraws every item).
int16_t window_layout_changed();

// Forgets every window without composing and the stack's state with them. a fresh start, as at program start, for a process that runs many (tests).
void window_stack_reset();

}  // namespace dz
