// The window stack's shared state: the stack itself, the row table of the current window,
// the row cache and the line images of the compositor. Used by window.cpp and compose.cpp
// only.
#pragma once
#include <cstdint>

#include "runtime/screen/window.h"

namespace dz::window_detail {

constexpr int screen_cols = 80;
constexpr int composed_rows = 24;
constexpr int status_screen_row = 23;
constexpr int line_bytes = 2 * screen_cols;
constexpr uint16_t hidden_shape = 0x2000;

struct stack_state {
    window* window_list = nullptr;
    // Entry 0: status row; entry r: first cell of buffer row r (null when absent).
    uint8_t* row_table[25] = {};
    int16_t cached_row = -1;
    uint8_t row_cache[line_bytes] = {};
    int16_t layout_dirty = 0;
    int16_t window_closed = 0;
    int16_t status_dirty = 0;
    int16_t force_repaint = 1;
    int16_t pending_row = -1, pending_col = -1;
    uint8_t blank_line[line_bytes] = {};
    uint8_t new_image[line_bytes] = {};
    uint8_t old_image[line_bytes] = {};
    uint16_t startup_shape = 0;
    uint16_t visible_shape = 0x010D;
    int16_t current_shape = -999;
    int16_t saved_shape = -999;
};
extern stack_state st;

// Points the row table at the current window's rows.
void select_row_table();
// Unlinks an entry, writes its placement back and frees it.
void win_free(window* w);

}  // namespace dz::window_detail
