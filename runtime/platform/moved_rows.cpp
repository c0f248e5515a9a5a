#include "runtime/platform/moved_rows.h"

#include <initializer_list>

namespace dz::platform {
namespace {

// Cells a block must save for its scroll to pay: setting the region, the line feed or
// reverse index and the reset cost about this many bytes.
constexpr int SCROLL_PAYS_OFF = 24;

// The terminal's rows as the planned scrolls leave them: row i shows what row from[i] showed
// before the first scroll, or nothing known (-1).
struct shifted_rows {
    const rows_now& now;
    int from[SCREEN_ROWS];
    bool dirty[SCREEN_ROWS];

    explicit shifted_rows(const rows_now& n) : now(n) {
        for (int r = 0; r < SCREEN_ROWS; ++r) from[r] = r, dirty[r] = n.dirty[r];
    }

    // Row r's wanted contents are what row `to` shows, every cell of it known.
    bool moved(int r, int to) const {
        const int s = from[to];
        if (s < 0) return false;
        for (int c = 0; c < SCREEN_COLS; ++c)
            if (!now.known[s][c] || !(now.shown[s][c] == now.want[r][c])) return false;
        return true;
    }
    // Cells of row r that differ from what it shows.
    int differing(int r) const {
        const int s = from[r];
        if (s < 0) return SCREEN_COLS;
        int n = 0;
        for (int c = 0; c < SCREEN_COLS; ++c) n += !now.known[s][c] || !(now.shown[s][c] == now.want[r][c]);
        return n;
    }
    void scroll(int top, int bottom, int k) {
        if (k == 1) {
            for (int r = top; r < bottom; ++r) from[r] = from[r + 1];
            from[bottom] = -1;
        } else {
            for (int r = bottom; r > top; --r) from[r] = from[r - 1];
            from[top] = -1;
        }
        for (int r = top; r <= bottom; ++r) dirty[r] = true;
    }
};

}  // namespace

scroll_plan plan_scrolls(const rows_now& now, int last_row) {
    scroll_plan plan;
    shifted_rows rows(now);
    if (last_row >= SCREEN_ROWS) last_row = SCREEN_ROWS - 1;
    for (int k : {1, -1}) {
        int r = 0;
        while (r <= last_row) {
            // Rows r.. whose wanted contents stand one row further (k = 1: below) now.
            int start = r;
            int saved = 0;
            while (r <= last_row && r + k >= 0 && r + k <= last_row && rows.dirty[r] && rows.moved(r, r + k)) {
                saved += rows.differing(r);
                ++r;
            }
            int n = r - start;
            if (n >= 2 && saved > SCROLL_PAYS_OFF && plan.count < 2 * SCREEN_ROWS) {
                int top = k == 1 ? start : start - 1;
                int bottom = k == 1 ? r : r - 1;
                rows.scroll(top, bottom, k);
                plan.scrolls[plan.count++] = {top, bottom, k};
            }
            if (r == start) ++r;
        }
    }
    return plan;
}

}  // namespace dz::platform
