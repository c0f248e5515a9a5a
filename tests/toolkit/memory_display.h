// The in-memory display: an 80x25 array of (CP437 byte, display attribute) cells with a
// store counter. Tests and benchmarks install it before the first window opens.
#pragma once
#include <cstdint>
#include "runtime/platform/display.h"
#include "runtime/platform/screen_cells.h"

namespace dz::platform {

struct memory_display final : display {
    struct cell {
        uint8_t ch = ' ';
        uint8_t attr = 0x07;
    };
    cell cells[SCREEN_ROWS][SCREEN_COLS]{};
    long stores = 0;   // every store() call
    int16_t mode = 3;  // settable: 3, 7, 2 ...
    int16_t cols = SCREEN_COLS;
    bool ega = true;          // false: a CGA answers nothing to service 12h
    uint16_t shape = 0x0607;  // start-up cursor shape
    int cursor_row = 0, cursor_col = 0;
    long shape_calls = 0;  // BIOS cursor-shape loads
    long clears = 0;
    long bells = 0;

    int16_t video_mode() override { return mode; }
    int16_t columns() override { return cols; }
    bool ega_vga() override { return ega; }
    void store(int row, int col, uint8_t ch, uint8_t attr) override;
    uint16_t cursor_shape() override { return shape; }
    void set_cursor_shape(uint16_t s) override {
        shape = s;
        ++shape_calls;
    }
    void set_cursor(int row, int col) override {
        cursor_row = row;
        cursor_col = col;
    }
    void clear(uint8_t attr) override;
    void bell() override { ++bells; }

    // Row text (characters 0..79 of a 0-based row) for assertions.
    const char* row_text(int row) const;
};

// Installs a fresh memory display as video() and returns it.
memory_display& use_memory_display();

}  // namespace dz::platform
