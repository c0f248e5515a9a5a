// For screen tests: a screen checked cell for cell against a picture of it, one string per
// row with ASCII stand-ins for the line glyphs, and one attribute-index digit per cell.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "apps/common/program/palettes.h"
#include "tests/toolkit/memory_display.h"

namespace dz::screen_picture {

// Line glyphs in the pictures: style 3 (double) { } [ ] = !, style 1 (double horizontal,
// single vertical) # % & * - |.
inline uint8_t cp437(char c) {
    switch (c) {
        case '{': return 0xC9;
        case '}': return 0xBB;
        case '[': return 0xC8;
        case ']': return 0xBC;
        case '=': return 0xCD;
        case '!': return 0xBA;
        case '#': return 0xD5;
        case '%': return 0xB8;
        case '&': return 0xD4;
        case '*': return 0xBE;
        case '-': return 0xCD;
        case '|': return 0xB3;
        default: return static_cast<uint8_t>(c);
    }
}

// Screen rows 1-23 against the picture, attributes through the colour palette.
inline void expect_screen(const platform::memory_display& d, const char* const (&picture)[24],
                          const char* const (&attrs)[24]) {
    for (int row = 1; row <= 23; ++row)
        for (int col = 1; col <= 80; ++col) {
            const auto& cell = d.cells[row - 1][col - 1];
            ASSERT_EQ(cell.ch, cp437(picture[row - 1][col - 1])) << row << "," << col;
            ASSERT_EQ(cell.attr, app_palette_colour[attrs[row - 1][col - 1] - '0']) << row << "," << col;
        }
}

}  // namespace dz::screen_picture
