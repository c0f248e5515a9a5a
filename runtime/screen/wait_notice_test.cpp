#include "runtime/screen/wait_notice.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/screen/draw.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"

namespace dz {
namespace {

struct WaitNoticeScreen : ::testing::Test {
    platform::memory_display& d = platform::use_memory_display();

    std::string row_text(int row) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(d.cells[row][c].ch);
        return s;
    }
    void snapshot(platform::memory_display::cell (&into)[25][80]) const {
        std::memcpy(into, d.cells, sizeof into);
    }
};

TEST_F(WaitNoticeScreen, ShowsOverTheMessageRowAtOnceAndLeavesTheScreenAsItWas) {
    win_open(1, 1, 24, 80);
    win_puts(23, 5, 2, "the last window row");
    status_line("^F1^ Help  ^Esc^ Exit > SELECT ");
    win_open(5, 10, 3, 20);  // a dialog, drawn but not composed yet
    win_puts(2, 2, 1, "dialog");
    screen_update();
    platform::memory_display::cell before[25][80];
    snapshot(before);

    wait_notice_show("Record in use by another user - waiting ...");
    EXPECT_EQ(row_text(23).substr(0, 46), " Record in use by another user - waiting ...  ");
    EXPECT_EQ(d.cells[23][1].attr, active_palette[6]);
    EXPECT_EQ(d.cells[23][79].attr, active_palette[6]);
    EXPECT_EQ(row_text(5).substr(10, 6), "dialog") << "the pending dialog is composed with it";

    wait_notice_clear();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            EXPECT_EQ(d.cells[r][c].ch, before[r][c].ch) << r << "," << c;
            EXPECT_EQ(d.cells[r][c].attr, before[r][c].attr) << r << "," << c;
        }
    // The dialog is current again and takes drawing as before.
    win_puts(2, 2, 1, "again!");
    screen_update();
    EXPECT_EQ(row_text(5).substr(10, 6), "again!");
    wait_notice_clear();  // a second clear changes nothing
    screen_update();
    EXPECT_EQ(row_text(5).substr(10, 6), "again!");
    EXPECT_EQ(row_text(23).substr(0, 8), " F1 Help");
}

TEST_F(WaitNoticeScreen, WithoutAScreenNothingIsShown) {
    wait_notice_show("Record in use by another user - waiting ...");
    wait_notice_clear();
    EXPECT_EQ(current_window, nullptr);
}

}  // namespace
}  // namespace dz
