#include "runtime/screen/window.h"

#include <cstdlib>
#include <cstring>

#include "runtime/platform/display.h"
#include "runtime/screen/setup_record.h"
#include "runtime/base/fatal.h"
#include "runtime/base/mem_alloc.h"

namespace dz {

window* current_window = nullptr;

namespace {

// The stack and its shared state: the entries, the row table of the current window, the
// row cache, and the flags that tell screen_update what to compose.
struct stack_state {
    window* window_list = nullptr;
    // Entry 0: status row; entry r: first cell of buffer row r (null when absent).
    uint8_t* row_table[COMPOSED_ROWS + 1] = {};
    int16_t cached_row = -1;
    uint8_t row_cache[LINE_BYTES] = {};
    int16_t layout_dirty = 0;
    int16_t window_closed = 0;
    int16_t status_dirty = 0;
    int16_t force_repaint = 1;
    int16_t pending_row = -1, pending_col = -1;
    uint8_t blank_line[LINE_BYTES] = {};
    uint16_t startup_shape = 0;
    uint16_t visible_shape = 0x010D;
    int16_t current_shape = -999;
    int16_t saved_shape = -999;
};
stack_state st;

constexpr uint16_t hidden_shape = 0x2000;


int16_t window_cols(const window* w) { return static_cast<int16_t>(w->row_bytes / 2); }

window* top_entry() {
    window* w = st.window_list;
    while (w && w->next) w = w->next;
    return w;
}

// New entries go on top of the list: the compositor leaves new entries out of the old
// image and leaving entries out of the new one, so their order among leaving entries
// does not matter, and the order of the staying ones is kept.
window* win_alloc() {
    auto* w = static_cast<window*>(mem_need(sizeof(window)));
    if (window* top = top_entry())
        top->next = w;
    else
        st.window_list = w;
    current_window = w;
    st.layout_dirty = 1;
    return w;
}

// The topmost entry that is not leaving, other than skip.
window* topmost_staying(const window* skip) {
    window* found = nullptr;
    for (window* w = st.window_list; w; w = w->next)
        if (w != skip && !(w->flags & WIN_CLOSING)) found = w;
    return found;
}

void write_back(window* w) {
    placement_record* p = w->placement;
    if (!p) return;
    bool valid = w->screen_row + w->shown_rows > 0 && w->screen_col <= SCREEN_COLS &&
                 w->screen_col + w->shown_row_bytes / 2 >= 0 && w->screen_row < COMPOSED_ROWS;
    if (valid) {
        p->col = static_cast<int8_t>(w->screen_col + 1);
        p->row = static_cast<int8_t>(w->screen_row);
    } else {
        p->col = 0;
        p->row = 0;
    }
}

void free_entry_completely(window* w) {
    if (!(w->flags & WIN_SHARED)) {
        std::free(w->cells);
        std::free(w->status_row);
    }
    std::free(w);
}

// Copy of every field but next; the caller sets the flags.
window* insert_copy_of(const window* from) {
    window* copy = win_alloc();
    window* next = copy->next;
    *copy = *from;
    copy->next = next;
    return copy;
}

// Points the row table at the current window's rows.
void select_row_table() {
    std::memset(st.row_table, 0, sizeof st.row_table);
    window* w = current_window;
    if (!w) return;
    st.row_table[0] = w->status_row;
    for (int r = 1; r <= w->rows && r <= COMPOSED_ROWS; ++r)
        st.row_table[r] = w->cells + static_cast<size_t>(r - 1) * w->row_bytes;
}

// Unlinks an entry, writes its placement back and frees it.
void win_free(window* w) {
    window* below = nullptr;
    for (window* e = st.window_list; e && e != w; e = e->next) below = e;
    if (below)
        below->next = w->next;
    else
        st.window_list = w->next;
    if (current_window == w) current_window = below ? below : w->next;
    write_back(w);
    free_entry_completely(w);
}

}  // namespace

void video_init() {
    platform::display& d = platform::video();
    d.resume();  // after a last close the terminal was handed back; take it again
    int16_t mode = d.video_mode();
    if (mode == 7) {
        setup_record.retrace_wait = 0;
        st.visible_shape = 0x0B0C;
    } else {
        setup_record.retrace_wait = d.ega_vga() ? 0 : 1;
        st.visible_shape = 0x010D;
    }
    setup_record.colour = mode == 3 ? 1 : 0;
    if (mode == 3) {
        std::memcpy(active_palette, default_colour_palette, 16);
        std::memcpy(alternate_palette, default_mono_palette, 16);
    } else {
        std::memcpy(active_palette, default_mono_palette, 16);
        std::memcpy(alternate_palette, default_colour_palette, 16);
    }
    st.startup_shape = d.cursor_shape();
    cursor_shape(0);
    for (int c = 0; c < SCREEN_COLS; ++c) {
        st.blank_line[2 * c] = BLANK_CH;
        st.blank_line[2 * c + 1] = BLANK_ATTR;
    }
    // A fresh start after the last window closed: the first compose writes every cell, as
    // at program start, because the screen was cleared in a display attribute of its own.
    st.force_repaint = 1;
}

void win_open(int16_t row, int16_t col, int16_t height, int16_t width) {
    if (!st.window_list)
        video_init();
    else
        row_flush();
    // Buffers are never larger than the screen, whatever is asked.
    if (height < 0) height = 0;
    if (height > COMPOSED_ROWS) height = COMPOSED_ROWS;
    if (width < 0) width = 0;
    if (width > SCREEN_COLS) width = SCREEN_COLS;
    window* w = win_alloc();
    w->open_row = static_cast<int16_t>(row - 1);
    w->open_col = static_cast<int16_t>(col - 1);
    w->rows = height;
    w->row_bytes = static_cast<int16_t>(2 * width);
    w->screen_row = w->open_row;
    w->screen_col = w->open_col;
    w->shown_rows = w->rows;
    w->shown_row_bytes = w->row_bytes;
    w->cells = static_cast<uint8_t*>(mem_need(static_cast<size_t>(height) * 2 * width));
    w->status_row = nullptr;
    w->placement = nullptr;
    w->flags = WIN_NEW;
    select_row_table();
    for (int r = height; r >= 1; --r) std::memcpy(st.row_table[r], st.blank_line, static_cast<size_t>(2 * width));
}

void win_open_placed(int16_t row, int16_t col, int16_t height, int16_t width, placement_record* record) {
    win_open(row, col, height, width);
    current_window->placement = record;
    if (record && (record->col != 0 || record->row != 0)) {
        current_window->screen_col = static_cast<int16_t>(record->col - 1);
        current_window->screen_row = record->row;
    }
}

void win_close() {
    if (!current_window) fatal("Window Stack Underflow");
    row_flush();
    window* w = current_window;
    // The last staying window: entries still leaving go with the compose of the suspend.
    if (!topmost_staying(w)) {
        screen_suspend();
        for (window* e = st.window_list; e;) {
            window* next = e->next;
            free_entry_completely(e);
            e = next;
        }
        st.window_list = nullptr;
        current_window = nullptr;
        select_row_table();
        return;
    }
    w->flags = WIN_CLOSING;
    current_window = topmost_staying(w);
    select_row_table();
    st.window_closed = 1;
}

void win_putc(int16_t row, int16_t col, int16_t attr, uint8_t ch) {
    window* w = current_window;
    if (!w || row < 0 || col < 1) return;
    if (row == 0 ? (!w->status_row || col > SCREEN_COLS) : (row > w->rows || col > window_cols(w))) return;
    if (!st.layout_dirty) {
        if (st.cached_row != row) row_flush();
        if (st.window_closed) screen_update();
        if (st.cached_row == -1) {
            std::memcpy(st.row_cache, st.row_table[row], row == 0 ? LINE_BYTES : w->row_bytes);
            st.cached_row = row;
        }
    }
    uint8_t* cell = st.row_table[row] + 2 * (col - 1);
    cell[0] = ch;
    cell[1] = static_cast<uint8_t>(attr);
}

void row_flush() {
    if (st.cached_row == -1) return;
    int16_t r = st.cached_row;
    st.cached_row = -1;
    window* w = current_window;
    if (!w || !st.row_table[r]) return;
    int screen_row, first_col, count;
    if (r == 0) {
        screen_row = STATUS_SCREEN_ROW;
        first_col = 0;
        count = SCREEN_COLS;
    } else {
        screen_row = w->screen_row + r - 1;
        first_col = w->screen_col;
        count = w->shown_row_bytes / 2;
    }
    // Screen row 25 belongs to whatever stood there; windows moved below row 24 are not shown.
    if (screen_row < 0 || screen_row >= COMPOSED_ROWS) return;
    const uint8_t* cells = st.row_table[r];
    for (int c = 0; c < count; ++c) {
        if (cells[2 * c] != st.row_cache[2 * c] || cells[2 * c + 1] != st.row_cache[2 * c + 1])
            put_cell(static_cast<int16_t>(screen_row), static_cast<int16_t>(first_col + c), cells[2 * c + 1],
                     cells[2 * c]);
    }
}

void screen_update() {
    row_flush();
    // A caller that composes wants the result seen now (the wait window while a file
    // opens), not at the next key read.
    if (!st.layout_dirty && !st.window_closed && !st.status_dirty) {
        platform::video().flush();
        return;
    }
    compose_screen(st.window_list, st.force_repaint != 0);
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

void win_set_cursor(int16_t row, int16_t col) {
    window* w = current_window;
    if (!w) return;
    auto r = static_cast<int16_t>(w->screen_row + row - 1);
    auto c = static_cast<int16_t>(w->screen_col + col - 1);
    if (st.layout_dirty) {
        st.pending_row = r;
        st.pending_col = c;
    } else {
        cursor_put(r, c);
    }
}

void win_move(int16_t row_delta, int16_t col_delta) {
    if (row_delta == 0 && col_delta == 0) return;
    if (!current_window) return;
    screen_update();
    window* old = current_window;
    window* copy = insert_copy_of(old);
    old->flags = WIN_CLOSING | WIN_SHARED;
    old->placement = nullptr;
    copy->flags = WIN_NEW;
    copy->screen_row = static_cast<int16_t>(copy->screen_row + row_delta);
    copy->screen_col = static_cast<int16_t>(copy->screen_col + col_delta);
    select_row_table();
}

int16_t win_raise(placement_record* record) {
    if (!record || !current_window) return 0;
    if (current_window->placement == record) return 1;
    row_flush();
    window* found = nullptr;
    for (window* w = st.window_list; w && !found; w = w->next)
        if (w->placement == record && !(w->flags & WIN_CLOSING)) found = w;
    if (!found) return 0;
    window* copy = insert_copy_of(found);
    found->flags = WIN_CLOSING | WIN_SHARED;
    copy->flags = WIN_NEW;
    select_row_table();
    return 1;
}

void win_dup() {
    if (st.layout_dirty || !current_window) return;
    row_flush();
    window* old = current_window;
    window* copy = insert_copy_of(old);
    size_t bytes = static_cast<size_t>(old->rows) * old->row_bytes;
    copy->cells = static_cast<uint8_t*>(mem_need(bytes));
    if (bytes) std::memcpy(copy->cells, old->cells, bytes);
    if (old->status_row) {
        copy->status_row = static_cast<uint8_t*>(mem_need(LINE_BYTES));
        std::memcpy(copy->status_row, old->status_row, LINE_BYTES);
    }
    old->flags = WIN_CLOSING;
    copy->flags = WIN_NEW;
    select_row_table();
}

void screen_suspend() {
    screen_update();
    platform::display& d = platform::video();
    d.clear(0x07);
    st.saved_shape = cursor_shape(-1);
    cursor_put(1, 1);
    st.layout_dirty = 1;
    d.flush();
    d.suspend();
}

void screen_resume() {
    platform::video().resume();  // a no-op unless the terminal was handed to a child
    cursor_shape(0);
    for (window* w = st.window_list; w; w = w->next)
        if (!(w->flags & WIN_CLOSING)) w->flags = WIN_NEW;
    st.force_repaint = 1;
    st.layout_dirty = 1;
    screen_update();
    cursor_shape(st.saved_shape);
}

int16_t cursor_shape(int16_t code) {
    if (code == st.current_shape) return code;
    uint16_t shape = code == -1 ? st.startup_shape : code == 1 ? st.visible_shape : hidden_shape;
    platform::video().set_cursor_shape(shape);
    int16_t previous = st.current_shape;
    st.current_shape = code;
    return previous;
}

void cursor_put(int16_t row, int16_t col) {
    row_flush();
    platform::video().set_cursor(row, col);
}

void palette_swap() {
    for (int i = 0; i < 16; ++i) {
        uint8_t t = active_palette[i];
        active_palette[i] = alternate_palette[i];
        alternate_palette[i] = t;
    }
}

void window_stack_reset() {
    for (window* e = st.window_list; e;) {
        window* next = e->next;
        free_entry_completely(e);
        e = next;
    }
    st = stack_state{};
    current_window = nullptr;
}

int16_t window_layout_changed() { return (st.layout_dirty || st.window_closed) ? 1 : 0; }

int16_t status_row_ensure(window* win) {
    if (!win) return 0;
    bool created = false;
    if (!win->status_row) {
        win->status_row = static_cast<uint8_t*>(mem_need(LINE_BYTES));
        std::memcpy(win->status_row, st.blank_line, LINE_BYTES);
        if (win == current_window) st.row_table[0] = win->status_row;
        created = true;
    }
    if (win->flags & WIN_NEW) {
        win->flags = static_cast<int16_t>(win->flags | WIN_STATUS_NEW);
        return 0;
    }
    if (created) {
        win->flags = static_cast<int16_t>(win->flags | WIN_STATUS_NEW);
        st.status_dirty = 1;
        return 1;
    }
    return 0;
}

}  // namespace dz
