// The terminal display's scroll detector: a block of rows whose wanted contents stand one
// row further up or down on the terminal now (a list scrolled by a line) is moved with a
// scrolling region instead of being rewritten, when that saves enough cells. A pure function
// of the rows wanted and shown; the display carries the scrolls out.
#pragma once

#include "runtime/platform/screen_cells.h"

namespace dz::platform {

// What the detector looks at: the cells the program wants, those the terminal shows (and
// which of them are known), and the rows with cells waiting to be sent.
struct rows_now {
    const cell_grid& want;
    const cell_grid& shown;
    const known_grid& known;
    const bool (&dirty)[SCREEN_ROWS];
};

// Moves rows top..bottom by one: k = 1 up (the top row goes), -1 down (the bottom row goes);
// the row left behind is unknown, and every row of the block has cells to send.
struct row_scroll {
    int top, bottom, k;
};

// The scrolls to make, in order, each planned against the rows as the ones before leave them.
struct scroll_plan {
    int count = 0;
    row_scroll scrolls[2 * SCREEN_ROWS];
};

// Rows 0..last_row are looked at; blocks moving up are found first, then those moving down.
scroll_plan plan_scrolls(const rows_now& rows, int last_row);

}  // namespace dz::platform
