#include "tests/toolkit/memory_display.h"

namespace dz::platform {

void memory_display::store(int row, int col, uint8_t ch, uint8_t attr) {
    ++stores;
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return;
    cells[row][col] = {ch, attr};
}

void memory_display::clear(uint8_t attr) {
    ++clears;
    for (auto& r : cells)
        for (auto& c : r) c = {' ', attr};
}

memory_display& use_memory_display() {
    auto* m = new memory_display;
    install_display(m);
    return *m;
}

const char* memory_display::row_text(int row) const {
    static char text[SCREEN_COLS + 1];
    for (int c = 0; c < SCREEN_COLS; ++c) text[c] = static_cast<char>(cells[row][c].ch);
    text[SCREEN_COLS] = 0;
    return text;
}

}  // namespace dz::platform
