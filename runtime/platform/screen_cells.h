// The PC screen as the terminal display keeps it: 25 rows of 80 cells, each a CP437
// character and a display attribute.
#pragma once
#include <cstdint>

namespace dz::platform {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLS = 80;

struct screen_cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const screen_cell&) const = default;
};

using cell_grid = screen_cell[SCREEN_ROWS][SCREEN_COLS];
using known_grid = bool[SCREEN_ROWS][SCREEN_COLS];  // cells whose look on the terminal is known

}  // namespace dz::platform
