#include "runtime/screen/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/screen/draw.h"
#include "runtime/screen/message.h"
#include "runtime/screen/setup_record.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

struct Window : ::testing::Test {
    platform::memory_display& d = platform::use_memory_display();
    platform::scripted_keys& keys = platform::use_scripted_keys();

    // Screen cell at a 1-based screen position.
    const platform::memory_display::cell& at(int row, int col) { return d.cells[row - 1][col - 1]; }
    void fill_display(char ch) {
        for (auto& r : d.cells)
            for (auto& c : r) c = {static_cast<uint8_t>(ch), 0x4E};
    }
    bool shows(int row, int col, char ch, int attr_index) {
        return at(row, col).ch == static_cast<uint8_t>(ch) && at(row, col).attr == active_palette[attr_index];
    }
};

TEST_F(Window, DrawnWindowAppearsOnlyAtComposeAndComplete) {
    fill_display('X');
    win_open(3, 5, 2, 10);
    win_puts(1, 1, 2, "Hello");
    win_puts(2, 6, 3, "World");
    EXPECT_EQ(d.stores, 0);
    screen_update();
    EXPECT_TRUE(shows(3, 5, 'H', 2));
    EXPECT_TRUE(shows(3, 9, 'o', 2));
    EXPECT_TRUE(shows(3, 10, ' ', 1));
    EXPECT_TRUE(shows(4, 10, 'W', 3));
    EXPECT_TRUE(shows(4, 14, 'd', 3));
    // The first compose writes every cell of the rows it composes (window rows and row 24);
    // other rows, and row 25, keep what stood there.
    EXPECT_EQ(d.stores, 3 * 80);
    EXPECT_TRUE(shows(3, 1, ' ', 1));
    EXPECT_TRUE(shows(24, 80, ' ', 1));
    EXPECT_EQ(at(1, 1).ch, 'X');
    EXPECT_EQ(at(25, 1).ch, 'X');
    EXPECT_EQ(at(25, 1).attr, 0x4E);
}

TEST_F(Window, ClosingUncoversExactlyWhatWasBelowStoringOnlyChangedCells) {
    win_open(1, 1, 24, 80);
    for (int r = 1; r <= 24; ++r) win_puts(r, 1, 1, "row %02d abcdefghijklmnopqrstuvwxyz", r);
    screen_update();
    platform::memory_display::cell before[25][80];
    std::memcpy(before, d.cells, sizeof before);

    win_open(5, 3, 3, 20);
    win_puts(2, 1, 1, "w 06 abcdefghijklmno");  // equal to what lies below it
    d.stores = 0;
    screen_update();
    // Rows 5-7 are composed; cells equal to the window below are not stored.
    long opened = d.stores;
    EXPECT_GT(opened, 0);
    EXPECT_EQ(opened, 2 * 18);  // rows 1 and 3 differ but for the two blanks below

    d.stores = 0;
    win_close();
    screen_update();
    EXPECT_EQ(d.stores, opened);
    EXPECT_EQ(std::memcmp(before, d.cells, sizeof before), 0);
}

TEST_F(Window, EqualCellsAreNotStoredAgainAndUntouchedRowsAreNotComposed) {
    win_open(1, 1, 24, 80);
    screen_update();
    d.stores = 0;
    win_open(10, 1, 2, 80);  // blank in index 1, like the window below
    screen_update();
    EXPECT_EQ(d.stores, 0);
    win_puts(1, 5, 2, "abc");
    screen_update();
    EXPECT_EQ(d.stores, 3);
    EXPECT_TRUE(shows(10, 5, 'a', 2));
}

TEST_F(Window, DrawingIntoAShownWindowWritesThroughTheRowCache) {
    win_open(1, 1, 24, 80);
    screen_update();
    d.stores = 0;
    win_puts(3, 10, 2, "xyz");
    win_puts(3, 11, 2, "y");  // same cell again, same value
    EXPECT_EQ(d.stores, 0);   // still in the row cache
    win_puts(4, 1, 1, " ");   // another row flushes the first; a blank over a blank stores nothing
    EXPECT_EQ(d.stores, 3);
    EXPECT_TRUE(shows(3, 10, 'x', 2));
    win_puts(4, 1, 2, "q");
    screen_update();
    EXPECT_EQ(d.stores, 4);
    EXPECT_TRUE(shows(4, 1, 'q', 2));
}

TEST_F(Window, TwoStatusRowsShowTheUpperOneUntilItCloses) {
    win_open(1, 1, 24, 80);
    status_line("lower");
    win_open(5, 10, 5, 30);
    status_line("upper");
    screen_update();
    EXPECT_EQ(std::string(d.row_text(23)).substr(0, 7), " upper ");
    win_close();
    screen_update();
    EXPECT_EQ(std::string(d.row_text(23)).substr(0, 7), " lower ");
    EXPECT_TRUE(shows(24, 2, 'l', 5));
}

TEST_F(Window, OneRowWindowOverRow24CoversTheStatusRowWhileOpen) {
    win_open(1, 1, 24, 80);
    status_line("status");
    screen_update();
    win_open(24, 1, 1, 80);
    win_puts(1, 1, 6, "message");
    screen_update();
    EXPECT_EQ(std::string(d.row_text(23)).substr(0, 8), "message ");
    EXPECT_TRUE(shows(24, 1, 'm', 6));
    win_close();
    screen_update();
    EXPECT_EQ(std::string(d.row_text(23)).substr(0, 8), " status ");
    EXPECT_TRUE(shows(24, 2, 's', 5));
}

TEST_F(Window, MoveByZeroDoesNothingAndDoesNotCompose) {
    win_open(1, 1, 24, 80);
    screen_update();
    win_open(5, 5, 3, 10);
    screen_update();
    win_close();  // pending: the next compose would take it off
    d.stores = 0;
    win_move(0, 0);
    EXPECT_EQ(d.stores, 0);
}

TEST_F(Window, MoveShowsTheWindowAtItsNewPlaceAndWhatItUncovered) {
    win_open(1, 1, 24, 80);
    win_puts(6, 1, 1, "0123456789ABCDEFGHIJ");
    screen_update();
    win_open(5, 3, 3, 5);
    win_clear(2, '#');
    screen_update();
    EXPECT_TRUE(shows(6, 3, '#', 2));
    win_move(1, 2);
    win_puts(1, 1, 3, "M");  // drawing goes to the moved copy
    screen_update();
    EXPECT_TRUE(shows(6, 3, '2', 1));  // uncovered
    EXPECT_TRUE(shows(6, 5, 'M', 3));
    EXPECT_TRUE(shows(8, 9, '#', 2));
    EXPECT_TRUE(shows(5, 3, ' ', 1));
    win_close();
    screen_update();
    EXPECT_TRUE(shows(6, 5, '4', 1));
    EXPECT_TRUE(shows(8, 9, ' ', 1));
}

TEST_F(Window, PlacementWriteBackRules) {
    struct row {
        int8_t col, row;  // record before opening 3 rows by 10 columns
        int8_t expect_col, expect_row;
    };
    // clang-format off
    const row cases[] = {
        {10, 5, 10, 5},    // ordinary position
        {81, 5, 81, 5},    // screen column exactly 80: still written back
        {82, 5, 0, 0},     // column 81: off the screen
        {1, 23, 1, 23},    // last composed row
        {1, 24, 0, 0},     // row 24 (0-based) or more: cleared
        {1, -3, 0, 0},     // entirely above the screen
        {1, -2, 1, -2},    // one row still on the screen
        {-9, 4, -9, 4},    // right edge exactly at column 0
        {-10, 4, 0, 0},    // entirely left of the screen
    };
    // clang-format on
    win_open(1, 1, 24, 80);
    screen_update();
    for (const row& c : cases) {
        placement_record rec{c.col, c.row};
        win_open_placed(2, 2, 3, 10, &rec);
        win_clear(2, '@');
        screen_update();
        win_close();
        screen_update();
        EXPECT_EQ(rec.col, c.expect_col) << int(c.col) << "," << int(c.row);
        EXPECT_EQ(rec.row, c.expect_row) << int(c.col) << "," << int(c.row);
    }
    // An empty record keeps the asked position and receives it.
    placement_record rec{0, 0};
    win_open_placed(7, 12, 3, 10, &rec);
    screen_update();
    win_move(1, -1);
    screen_update();
    win_close();
    screen_update();
    EXPECT_EQ(rec.col, 11);
    EXPECT_EQ(rec.row, 7);
}

TEST_F(Window, LastCloseClearsTheScreenAndRestoresTheCursor) {
    uint16_t startup = d.shape;
    placement_record rec{5, 5};
    win_open_placed(1, 1, 24, 80, &rec);
    win_puts(1, 1, 2, "text");
    screen_update();
    EXPECT_EQ(d.shape, 0x2000);  // hidden while the library runs
    win_close();
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_TRUE(at(r, c).ch == ' ' && at(r, c).attr == 0x07) << r << "," << c;
    EXPECT_EQ(d.shape, startup);
    EXPECT_EQ(d.cursor_row, 1);
    EXPECT_EQ(d.cursor_col, 1);
    EXPECT_EQ(rec.col, 5);
    EXPECT_EQ(rec.row, 5);
    EXPECT_EQ(current_window, nullptr);
}

TEST_F(Window, ReopeningAfterTheLastCloseRepaintsEveryComposedCell) {
    win_open(1, 1, 24, 80);
    screen_update();
    win_close();
    win_open(1, 1, 24, 80);
    screen_update();
    EXPECT_EQ(at(10, 10).attr, active_palette[1]);
}

TEST_F(Window, CloseWithNoWindowIsAFatalUnderflow) {
    EXPECT_EXIT(win_close(), ::testing::ExitedWithCode(1), "Window Stack Underflow");
}

TEST_F(Window, CloseLastWindowWhileAnotherIsStillLeaving) {
    win_open(1, 1, 24, 80);
    win_open(5, 5, 3, 10);
    win_close();
    win_close();  // nothing composed in between
    EXPECT_EQ(current_window, nullptr);
    win_open(2, 2, 3, 3);
    win_puts(1, 1, 2, "z");
    screen_update();
    EXPECT_TRUE(shows(2, 2, 'z', 2));
}

TEST_F(Window, VideoModesPickFlagsAndPalettes) {
    struct row {
        int16_t mode;
        bool ega;
        uint8_t retrace, colour;
        const uint8_t* palette;
        uint16_t visible;
    };
    const row cases[] = {
        {7, false, 0, 0, default_mono_palette, 0x0B0C},
        {3, false, 1, 1, default_colour_palette, 0x010D},
        {3, true, 0, 1, default_colour_palette, 0x010D},
        {2, true, 0, 0, default_mono_palette, 0x010D},
    };
    for (const row& c : cases) {
        d.mode = c.mode;
        d.ega = c.ega;
        win_open(1, 1, 24, 80);
        EXPECT_EQ(setup_record.retrace_wait, c.retrace) << c.mode;
        EXPECT_EQ(setup_record.colour, c.colour) << c.mode;
        EXPECT_EQ(std::memcmp(active_palette, c.palette, 16), 0) << c.mode;
        cursor_shape(1);
        EXPECT_EQ(d.shape, c.visible);
        win_close();
    }
}

TEST_F(Window, CursorShapeWithTheCurrentCodeMakesNoCall) {
    win_open(1, 1, 24, 80);
    long calls = d.shape_calls;
    EXPECT_EQ(cursor_shape(0), 0);
    EXPECT_EQ(d.shape_calls, calls);
    EXPECT_EQ(cursor_shape(1), 0);
    EXPECT_EQ(d.shape_calls, calls + 1);
    EXPECT_EQ(cursor_shape(-1), 1);
}

TEST_F(Window, CursorIsPlacedAtComposeWhenTheLayoutIsPending) {
    win_open(1, 1, 24, 80);
    win_open(5, 10, 3, 20);
    win_set_cursor(2, 3);
    EXPECT_NE(d.cursor_row, 5);
    screen_update();
    EXPECT_EQ(d.cursor_row, 5);
    EXPECT_EQ(d.cursor_col, 11);
    win_set_cursor(1, 1);
    EXPECT_EQ(d.cursor_row, 4);
    EXPECT_EQ(d.cursor_col, 9);
}

TEST_F(Window, RaiseBringsThePlacedWindowToTheTop) {
    win_open(1, 1, 24, 80);
    placement_record a{0, 0}, b{0, 0}, none{0, 0};
    win_open_placed(5, 5, 3, 10, &a);
    win_clear(2, 'A');
    win_open_placed(6, 8, 3, 10, &b);
    win_clear(3, 'B');
    screen_update();
    EXPECT_TRUE(shows(6, 8, 'B', 3));
    EXPECT_EQ(win_raise(&b), 1);  // already current
    EXPECT_EQ(win_raise(&none), 0);
    EXPECT_EQ(win_raise(&a), 1);
    EXPECT_EQ(current_window->placement, &a);
    screen_update();
    EXPECT_TRUE(shows(6, 8, 'A', 2));
    EXPECT_TRUE(shows(8, 17, 'B', 3));
    win_close();
    screen_update();
    EXPECT_EQ(a.col, 5);
    EXPECT_EQ(a.row, 4);
    EXPECT_TRUE(shows(6, 8, 'B', 3));
    EXPECT_TRUE(shows(5, 5, ' ', 1));
}

TEST_F(Window, DupGivesTheCopyBuffersOfItsOwn) {
    win_open(1, 1, 24, 80);
    win_dup();  // layout pending: nothing
    screen_update();
    win_open(3, 3, 2, 10);
    status_line("dup");
    win_puts(1, 1, 2, "orig");
    screen_update();
    d.stores = 0;
    win_dup();
    screen_update();
    EXPECT_EQ(d.stores, 0);  // the copy shows the same cells
    win_puts(1, 1, 3, "copy");
    screen_update();
    EXPECT_TRUE(shows(3, 3, 'c', 3));
    EXPECT_TRUE(shows(24, 2, 'd', 5));
    win_close();
    screen_update();
    EXPECT_TRUE(shows(3, 3, ' ', 1));
}

TEST_F(Window, ResumeRewritesEveryComposedCellInTheNewPalette) {
    win_open(1, 1, 24, 80);
    win_puts(2, 2, 2, "x");
    screen_update();
    palette_swap();
    d.stores = 0;
    screen_resume();
    EXPECT_EQ(d.stores, 24 * 80);
    EXPECT_EQ(at(2, 2).attr, default_mono_palette[2]);
    palette_swap();
    EXPECT_EQ(std::memcmp(active_palette, default_colour_palette, 16), 0);
}

TEST_F(Window, LineDrawingCodesBecomeGlyphsInTheirColour) {
    win_open(1, 1, 24, 80);
    win_putc(1, 1, 3 + ATTR_LINE, 35);
    win_putc(1, 2, 3 + ATTR_LINE, 0);    // not a code: shown blank
    win_putc(1, 3, 3 + ATTR_LINE, 200);  // not a code: shown blank
    screen_update();
    EXPECT_EQ(at(1, 1).ch, 0xC9);
    EXPECT_EQ(at(1, 1).attr, active_palette[3]);
    EXPECT_EQ(at(1, 2).ch, ' ');
    EXPECT_EQ(at(1, 3).ch, ' ');
}

TEST_F(Window, CellsOutsideTheWindowOrTheScreenAreClipped) {
    win_open(1, 1, 24, 80);
    screen_update();
    win_open(3, 75, 30, 100);  // asked larger than the screen: kept within it
    EXPECT_EQ(current_window->rows, 24);
    EXPECT_EQ(current_window->row_bytes, 160);
    win_clear(2, '*');
    win_putc(0, 1, 2, 'S');  // no status row: ignored
    win_putc(25, 1, 2, 'S');
    win_putc(1, 81, 2, 'S');
    win_putc(-1, 1, 2, 'S');
    screen_update();
    EXPECT_TRUE(shows(3, 75, '*', 2));
    EXPECT_TRUE(shows(3, 80, '*', 2));
    EXPECT_TRUE(shows(3, 74, ' ', 1));
    win_move(-5, -90);
    screen_update();
    win_move(30, 200);
    screen_update();
    EXPECT_TRUE(shows(3, 80, ' ', 1));
    win_move(-3, -184);  // top row on screen row 25, which windows never reach
    EXPECT_EQ(current_window->screen_row, 24);
    EXPECT_EQ(current_window->screen_col, 0);
    screen_update();
    for (int c = 1; c <= 80; ++c) d.cells[24][c - 1] = {'.', 0x4E};
    win_puts(1, 1, 2, "below");
    screen_update();
    EXPECT_EQ(at(25, 1).ch, '.');
    win_close();
    screen_update();
}

}  // namespace
}  // namespace dz
