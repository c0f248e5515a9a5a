// The compositor: each screen row composed from the stack into a line image of what is to be
// seen and one of what was seen, and the cells that differ sent to the display.
#include <cstring>

#include "runtime/platform/display.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"
#include "runtime/screen/window_stack.h"

namespace dz {

using namespace window_detail;

namespace {

// Copies one buffer row into a line image at a screen column, clipped to the screen.
void copy_to_image(uint8_t* image, const uint8_t* row, int screen_col, int bytes) {
    int first = 0;
    int count = bytes / 2;
    if (screen_col < 0) {
        first = -screen_col;
        count -= first;
        screen_col = 0;
    }
    if (screen_col + count > screen_cols) count = screen_cols - screen_col;
    if (count <= 0) return;
    std::memcpy(image + 2 * screen_col, row + 2 * first, static_cast<size_t>(2 * count));
}

void compose_row(int i) {
    int need = i == status_screen_row ? 1 : 0;
    for (window* w = st.window_list; w; w = w->next) {
        if (w->screen_row <= i && i < w->screen_row + w->shown_rows) {
            w->flags = static_cast<int16_t>(w->flags | WIN_ON_ROW);
            need |= w->flags & (WIN_NEW | WIN_CLOSING);
        } else {
            w->flags = static_cast<int16_t>(w->flags & ~WIN_ON_ROW);
        }
    }
    if (!need) return;
    std::memcpy(st.new_image, st.blank_line, line_bytes);
    std::memcpy(st.old_image, st.blank_line, line_bytes);
    for (window* w = st.window_list; w; w = w->next) {
        if (w->flags & WIN_ON_ROW) {
            const uint8_t* row = w->cells + static_cast<size_t>(i - w->screen_row) * w->row_bytes;
            if (!(w->flags & WIN_NEW)) copy_to_image(st.old_image, row, w->screen_col, w->shown_row_bytes);
            if (!(w->flags & WIN_CLOSING)) copy_to_image(st.new_image, row, w->screen_col, w->shown_row_bytes);
        }
        if (i == status_screen_row && w->status_row) {
            if (!(w->flags & WIN_CLOSING) || (w->flags & WIN_STATUS_NEW))
                std::memcpy(st.new_image, w->status_row, line_bytes);
            if (!(w->flags & WIN_STATUS_NEW)) std::memcpy(st.old_image, w->status_row, line_bytes);
        }
    }
    // A forced repaint counts every cell as changed, whatever it holds.
    for (int c = 0; c < screen_cols; ++c) {
        const uint8_t* n = st.new_image + 2 * c;
        const uint8_t* o = st.old_image + 2 * c;
        if (st.force_repaint || n[0] != o[0] || n[1] != o[1])
            put_cell(static_cast<int16_t>(i), static_cast<int16_t>(c), n[1], n[0]);
    }
}

}  // namespace

void put_cell(int16_t row, int16_t col, int16_t attr, uint8_t ch) {
    if (row < 0 || row > 24 || col < 0 || col >= screen_cols) return;
    uint8_t display_attr = active_palette[attr & 15];
    if (attr & ATTR_LINE) ch = ch >= 1 && ch <= 77 ? box_glyphs[ch - 1] : ' ';
    platform::display& d = platform::video();
    if (setup_record.retrace_wait) d.wait_retrace();
    d.store(row, col, ch, display_attr);
}

void screen_update() {
    row_flush();
    // A caller that composes wants the result seen now (the wait window while a file
    // opens), not at the next key read.
    if (!st.layout_dirty && !st.window_closed && !st.status_dirty) {
        platform::video().flush();
        return;
    }
    for (int i = 0; i < composed_rows; ++i) compose_row(i);
    st.layout_dirty = 0;
    st.window_closed = 0;
    st.status_dirty = 0;
    st.force_repaint = 0;
    for (window* w = st.window_list; w;) {
        window* next = w->next;
        if (w->flags & WIN_CLOSING)
            win_free(w);
        else
            w->flags = 0;
        w = next;
    }
    select_row_table();
    if (st.pending_row != -1) {
        cursor_put(st.pending_row, st.pending_col);
        st.pending_row = -1;
        st.pending_col = -1;
    }
    platform::video().flush();
}

}  // namespace dz
