// The terminal display's scroll detector: a block of rows whose wanted contents stand one
// row further up or down on the terminal now (a list scrolled by a line) is moved with a
// scrolling region instead of being rewritten, when that saves enough cells.
#pragma once

namespace dz::platform {

// The Rows of scroll_moved_rows:
//   bool dirty(int r) const;           row r has cells waiting to be sent
//   bool moved(int r, int to) const;   row r's wanted contents are what row `to` shows
//   int differing(int r) const;        cells of row r that differ from what it shows
//   void scroll(int top, int bottom, int k);  moves rows top..bottom by one, k = 1 up, -1 down,
//                                      and leaves every row of the block dirty
// Rows 0..last_row are looked at; blocks moving up are found first, then those moving down.
template <typename Rows>
void scroll_moved_rows(int last_row, Rows& rows) {
    for (int k : {1, -1}) {
        int r = 0;
        while (r <= last_row) {
            // Rows r.. whose wanted contents stand one row further (k = 1: below) now.
            int start = r;
            int saved = 0;
            while (r <= last_row && r + k >= 0 && r + k <= last_row && rows.dirty(r) && rows.moved(r, r + k)) {
                saved += rows.differing(r);
                ++r;
            }
            int n = r - start;
            if (n >= 2 && saved > 24) {
                int top = k == 1 ? start : start - 1;
                int bottom = k == 1 ? r : r - 1;
                rows.scroll(top, bottom, k);
            }
            if (r == start) ++r;
        }
    }
}

}  // namespace dz::platform
