#include "runtime/screen/draw.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"

namespace dz {
namespace {

// Asserts on the current window's buffer: character byte and attribute index.
struct Draw : ::testing::Test {
    platform::memory_display& d = platform::use_memory_display();
    void open(int16_t rows, int16_t cols) { win_open(1, 1, rows, cols); }
    uint8_t ch(int row, int col) { return cell(row, col)[0]; }
    uint8_t attr(int row, int col) { return cell(row, col)[1]; }
    const uint8_t* cell(int row, int col) {
        return current_window->cells + (row - 1) * current_window->row_bytes + 2 * (col - 1);
    }
    std::string text(int row, int col, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(ch(row, col + i));
        return s;
    }
};

TEST_F(Draw, TextOperationsEdgeCases) {
    open(10, 40);
    EXPECT_EQ(win_put_field(1, 1, 2, 5, "abcdefgh"), 5);
    EXPECT_EQ(text(1, 1, 6), "abcde ");
    EXPECT_EQ(attr(1, 6), 1);  // untouched: nothing written past the width

    win_puts(2, 1, 3, "xxxxxx");
    EXPECT_EQ(win_put_field(2, 1, 2, 4, ""), 4);
    EXPECT_EQ(text(2, 1, 5), "    x");
    EXPECT_EQ(attr(2, 1), 2);
    EXPECT_EQ(attr(2, 4), 2);

    EXPECT_EQ(win_printf_field(3, 1, 2, 8, "%d-%s", 42, "ab"), 5);
    EXPECT_EQ(text(3, 1, 8), "42-ab   ");
    EXPECT_EQ(attr(3, 5), 2);
    EXPECT_EQ(attr(3, 6), 1);
    EXPECT_EQ(win_printf_field(3, 1, 2, 3, "%s", "toolong"), 3);
    EXPECT_EQ(text(3, 1, 3), "too");

    EXPECT_EQ(win_center(4, 10, 2, 10, "abcde"), 10);
    EXPECT_EQ(text(4, 10, 10), "  abcde   ");
    EXPECT_EQ(attr(4, 11), 1);  // nothing around the text is cleared
    EXPECT_EQ(win_center(5, 10, 2, 10, "abcdefghijklm"), 10);
    EXPECT_EQ(text(5, 9, 13), "abcdefghijklm");

    EXPECT_EQ(win_put_n(6, 1, 2, 3, "ab"), 2);
    EXPECT_EQ(win_puts(7, 1, 2, "%%%d", 5), 2);
    EXPECT_EQ(text(7, 1, 2), "%5");
}

TEST_F(Draw, LinesCountsAndFills) {
    open(10, 40);
    win_hline(1, 1, 2, 0, '=');
    win_hline(1, 1, 2, -3, '=');
    EXPECT_EQ(ch(1, 1), ' ');
    win_hline(1, 2, 2, 3, '=');
    EXPECT_EQ(text(1, 1, 5), " === ");
    win_vline(2, 1, 3, 3, '|');
    EXPECT_EQ(ch(4, 1), '|');
    EXPECT_EQ(ch(5, 1), ' ');
    win_fill(6, 2, 3, 2, 2);
    EXPECT_EQ(attr(7, 3), 3);
    EXPECT_EQ(attr(8, 3), 1);
    win_clear(2, '.');
    EXPECT_EQ(ch(10, 40), '.');
    EXPECT_EQ(fill_char, ' ');
}

TEST_F(Draw, FormattedTextLongerThanTheBufferIsCut) {
    open(2, 80);
    std::string longer(200, 'q');
    EXPECT_EQ(win_puts(1, 1, 2, "%s", longer.c_str()), text_buffer_size - 1);
    EXPECT_EQ(win_puts(2, 1, 2, "%s", text_buffer), text_buffer_size - 1);  // own buffer as argument
}

TEST_F(Draw, BorderInEveryStyle) {
    for (int16_t style = 0; style < box_style_count; ++style) {
        open(4, 10);
        win_border(style, 3);
        auto glyph = [&](int k) { return static_cast<uint8_t>(11 * style + k); };
        EXPECT_EQ(ch(1, 1), glyph(GLYPH_TOP_LEFT)) << style;
        EXPECT_EQ(ch(1, 10), glyph(GLYPH_TOP_RIGHT)) << style;
        EXPECT_EQ(ch(4, 1), glyph(GLYPH_BOTTOM_LEFT)) << style;
        EXPECT_EQ(ch(4, 10), glyph(GLYPH_BOTTOM_RIGHT)) << style;
        for (int c = 2; c <= 9; ++c) {
            EXPECT_EQ(ch(1, c), glyph(GLYPH_HLINE));
            EXPECT_EQ(ch(4, c), glyph(GLYPH_HLINE));
        }
        for (int r = 2; r <= 3; ++r) {
            EXPECT_EQ(ch(r, 1), glyph(GLYPH_VLINE));
            EXPECT_EQ(ch(r, 10), glyph(GLYPH_VLINE));
            EXPECT_EQ(attr(r, 2), 1);  // inside untouched
        }
        EXPECT_EQ(attr(1, 1), 3 + ATTR_LINE);
        EXPECT_EQ(box_style, 0);
        win_close();
    }
}

TEST_F(Draw, AsciiAndBlankStylesOnTheScreen) {
    win_open(1, 1, 24, 80);
    screen_update();
    win_open(3, 3, 4, 10);
    win_border(5, 2);
    screen_update();
    EXPECT_EQ(std::string(d.row_text(2)).substr(2, 10), "+--------+");
    EXPECT_EQ(std::string(d.row_text(3)).substr(2, 10), "|        |");
    EXPECT_EQ(std::string(d.row_text(5)).substr(2, 10), "+--------+");
    win_clear(3, '#');
    win_border(6, 4);
    screen_update();
    EXPECT_EQ(std::string(d.row_text(2)).substr(2, 10), "          ");
    EXPECT_EQ(d.cells[2][2].attr, active_palette[4]);
    EXPECT_EQ(d.cells[3][3].ch, '#');
}

TEST_F(Draw, BoxNeedsAWindowOfTwoRowsAndTwoColumns) {
    for (auto [rows, cols] : {std::pair<int16_t, int16_t>{1, 20}, {20, 1}}) {
        open(rows, cols);
        draw_box(1, 1, 2, 5, 5);
        EXPECT_EQ(ch(1, 1), ' ');
        EXPECT_EQ(attr(1, 1), 1);
        win_close();
    }
}

TEST_F(Draw, DividersJoinAFrameOfTheSameStyle) {
    open(6, 12);
    box_style = 3;
    draw_box(1, 1, 2, 6, 12);
    win_hdivider(3, 1, 2, 12);
    win_vdivider(1, 6, 2, 6);
    EXPECT_EQ(ch(3, 1), 11 * 3 + GLYPH_LEFT_TEE);
    EXPECT_EQ(ch(3, 2), 11 * 3 + GLYPH_HLINE);
    EXPECT_EQ(ch(3, 12), 11 * 3 + GLYPH_RIGHT_TEE);
    EXPECT_EQ(ch(1, 6), 11 * 3 + GLYPH_TOP_TEE);
    EXPECT_EQ(ch(2, 6), 11 * 3 + GLYPH_VLINE);
    EXPECT_EQ(ch(6, 6), 11 * 3 + GLYPH_BOTTOM_TEE);
    EXPECT_EQ(attr(6, 6), 2 + ATTR_LINE);
}

}  // namespace
}  // namespace dz
