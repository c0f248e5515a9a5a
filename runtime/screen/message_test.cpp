#include "runtime/screen/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/draw.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

struct Message : ::testing::Test {
    platform::memory_display& d = platform::use_memory_display();
    platform::scripted_keys& keys = platform::use_scripted_keys();
    const platform::memory_display::cell& at(int row, int col) { return d.cells[row - 1][col - 1]; }
};

TEST_F(Message, StatusLineWorkedExample) {
    win_open(1, 1, 24, 80);
    status_line("^F1^ Help  ^Arrows^ Select  ^Enter^ Accept  ^Esc^ Exit > SELECT ");
    screen_update();
    const std::string left = " F1 Help  Arrows Select  Enter Accept  Esc Exit ";
    const std::string row = d.row_text(23);
    EXPECT_EQ(row.substr(0, left.size()), left);
    EXPECT_EQ(row.substr(71, 9), " SELECT  ");
    // Attribute index per column, 1-based: H = 2 (highlight and tail), . = 5.
    std::string expect(80, '.');
    for (int c : {2, 3, 11, 12, 13, 14, 15, 16, 26, 27, 28, 29, 30, 40, 41, 42}) expect[c - 1] = 'H';
    for (int c = 72; c <= 79; ++c) expect[c - 1] = 'H';
    for (int c = 1; c <= 80; ++c) {
        uint8_t want = active_palette[expect[c - 1] == 'H' ? 2 : 5];
        EXPECT_EQ(at(24, c).attr, want) << "column " << c;
    }
}

TEST_F(Message, StatusLinePlainUnclosedAndLongTexts) {
    win_open(1, 1, 24, 80);
    status_line("plain");
    screen_update();
    EXPECT_EQ(at(24, 1).ch, ' ');
    EXPECT_EQ(at(24, 2).ch, 'p');
    EXPECT_EQ(at(24, 2).attr, active_palette[5]);
    status_line("a^bcd");
    screen_update();
    EXPECT_EQ(at(24, 2).attr, active_palette[5]);
    EXPECT_EQ(at(24, 4).attr, active_palette[2]);
    EXPECT_EQ(at(24, 5).attr, active_palette[2]);
    EXPECT_EQ(at(24, 6).ch, ' ');
    EXPECT_EQ(at(24, 6).attr, active_palette[5]);
    status_line(std::string(100, 'z').c_str());
    screen_update();
    EXPECT_EQ(at(24, 80).ch, 'z');
    EXPECT_EQ(at(24, 1).ch, ' ');
    status_line("left>%%");  // the tail is a format of its own
    screen_update();
    EXPECT_EQ(at(24, 78).ch, '%');
    EXPECT_EQ(at(24, 80).ch, ' ');
}

TEST_F(Message, StatusLineInAShownWindowShowsAtOnceThenWritesThroughTheCache) {
    win_open(1, 1, 24, 80);
    screen_update();
    status_line("first");
    EXPECT_EQ(at(24, 2).ch, 'f');
    status_line("second");
    EXPECT_EQ(at(24, 2).ch, 'f');  // still in the row cache
    keys.push('k', 37);
    get_key();
    EXPECT_EQ(at(24, 2).ch, 's');
}

// A click on the message row is Enter; one elsewhere, or another button, is nothing.
TEST_F(Message, PauseMessageTakesAClickOnItsRowAsEnter) {
    win_open(1, 1, 24, 80);
    keys.push_click(5, 10);
    keys.push_mouse({platform::mouse::RIGHT, true, false, 23, 10});
    keys.push_press(24, 70);
    EXPECT_EQ(pause_message("Record Does Not Exist"), 1);
    EXPECT_TRUE(keys.queue.empty());
}

TEST_F(Message, PauseMessageShowsBeepsAndWaitsForEnter) {
    win_open(1, 1, 24, 80);
    status_line("^Esc^ Exit");
    screen_update();
    keys.push('x', 45);
    keys.push(27, 1);
    keys.push(13, 28);
    EXPECT_EQ(pause_message("Batch Error %d", 7), 1);
    EXPECT_EQ(d.bells, 1);
    EXPECT_TRUE(keys.queue.empty());  // Esc did not end it
    // Closed but not composed yet: row 24 still shows the message as it stood.
    std::string row = d.row_text(23);
    EXPECT_EQ(row.substr(0, 16), " Batch Error 7  ");
    EXPECT_EQ(row.substr(65), "CR to Continue ");
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(at(24, c).attr, active_palette[6]) << c;
    screen_update();
    EXPECT_EQ(std::string(d.row_text(23)).substr(0, 10), " Esc Exit ");
    EXPECT_EQ(current_window->rows, 24);
}

TEST_F(Message, PauseMessageCutsLongTextsAt64Characters) {
    win_open(1, 1, 24, 80);
    keys.push(13, 28);
    ::testing::internal::CaptureStdout();
    pause_message("%s", std::string(120, 'm').c_str());
    ::testing::internal::GetCapturedStdout();
    std::string row = d.row_text(23);
    EXPECT_EQ(row.substr(1, 64), std::string(64, 'm'));
    EXPECT_EQ(row.substr(65), "CR to Continue ");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The bell goes to the display's terminal, after the screen is complete.
TEST(Beep, ComposesThenRingsTheDisplaysBell) {
    platform::memory_display& d = platform::use_memory_display();
    win_open(2, 3, 1, 5);
    win_putc(1, 1, 1, 'x');
    beep();
    EXPECT_EQ(d.bells, 1);
    EXPECT_EQ(d.cells[1][2].ch, 'x');
}

}  // namespace
}  // namespace dz
