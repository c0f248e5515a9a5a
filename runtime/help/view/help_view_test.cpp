#include <gtest/gtest.h>

#include <string>

#include "runtime/help/files/help_file.h"
#include "runtime/help/view/help_test_util.h"
#include "runtime/help/view/help_view.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/help_hook.h"

namespace dz {
namespace {

using namespace help_test;

constexpr uint8_t TOP_LEFT = 0xDA, TOP_RIGHT = 0xBF, BOTTOM_LEFT = 0xC0;

struct HelpView : Help {
    // One topic in "v.HLP"; its index is rebuilt on the first request.
    void topic(const std::string& text, const std::string& digits = "0c01500c01104") {
        write_all("v.HLP", block(text, digits));
    }
    shot after(std::initializer_list<key> list) {
        press(list);
        return screen_when_keys_end([] { help_request("v.hlp", 1); });
    }
    // Text of a screen row from column 2 (the first text column of a window at column 1).
    static std::string text_at(const shot& s, int row, size_t n) { return s.row(row).substr(1, n); }
};

std::string thirty_lines() {
    std::string t;
    for (int i = 1; i <= 30; ++i) t += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
    return t;
}

TEST(HelpLines, NextLineAndCountLines) {
    std::string t = std::string(200, 'x') + "\r\nshort\n\rnext\f";
    char line[132];
    const char* p = t.c_str();
    p = help_next_line(p, line, 132);
    EXPECT_EQ(std::string(line), std::string(131, 'x'));
    p = help_next_line(p, line, 132);
    EXPECT_EQ(std::string(line), std::string(69, 'x'));
    p = help_next_line(p, line, 132);
    EXPECT_EQ(std::string(line), "short\n");  // a line feed alone is part of the line
    p = help_next_line(p, line, 132);
    EXPECT_EQ(std::string(line), "next");
    for (int i = 0; i < 3; ++i) {
        p = help_next_line(p, line, 132);
        EXPECT_EQ(std::string(line), "");
        EXPECT_EQ(*p, '\f');
    }
    EXPECT_EQ(count_lines(t.c_str(), static_cast<int32_t>(t.size())), 3);
    EXPECT_EQ(count_lines(thirty_lines().append("\f").c_str(), 30 * 9 + 1), 31);
}

TEST_F(HelpView, ThirtyLinesPageDownToTenAndEndAtTwentyTwo) {
    topic(thirty_lines());
    shot opened = after({});
    EXPECT_EQ(opened.ch(12, 1), TOP_LEFT);
    EXPECT_EQ(text_at(opened, 13, 7), "line 01");
    EXPECT_EQ(text_at(opened, 22, 7), "line 10");
    EXPECT_NE(opened.row(24).find("Arrows,PgUp,PgDn Scroll text   F2 Options   Esc Exit"), std::string::npos);

    keys.queue.clear();
    shot paged = after({PGDN});
    EXPECT_EQ(text_at(paged, 13, 7), "line 10");
    EXPECT_EQ(text_at(paged, 22, 7), "line 19");

    keys.queue.clear();
    shot ended = after({PGDN, PGDN, PGDN});
    EXPECT_EQ(text_at(ended, 13, 7), "line 22");
    EXPECT_EQ(text_at(ended, 21, 7), "line 30");
    EXPECT_EQ(text_at(ended, 22, 20), "*** End of Help *** ");

    keys.queue.clear();
    shot back = after({END, UP, HOME});
    EXPECT_EQ(text_at(back, 13, 7), "line 01");
    EXPECT_EQ(text_at(back, 22, 7), "line 10");  // the marker was cleared when drawn
}

// The wheel scrolls the text one line a notch; a click in it does nothing.
TEST_F(HelpView, WheelScrollsOneLineANotch) {
    topic(thirty_lines());
    for (bool up : {false, false, false, true}) keys.push_wheel(up);
    keys.push_click(15, 5);
    shot s = screen_when_keys_end([] { help_request("v.hlp", 1); });
    EXPECT_EQ(text_at(s, 13, 7), "line 03");
    EXPECT_EQ(text_at(s, 22, 7), "line 12");
}

TEST_F(HelpView, EndMarkerOnlyAfterAScrollingKeyAndNeverForAnEmptyText) {
    topic("short\r\n");
    EXPECT_EQ(text_at(after({}), 22, 19), std::string(19, ' '));
    keys.queue.clear();
    EXPECT_EQ(text_at(after({DOWN}), 22, 19), "*** End of Help ***");
    keys.queue.clear();
    EXPECT_EQ(text_at(after({letter('x')}), 22, 19), std::string(19, ' '));  // ignored key

    topic("");
    keys.queue.clear();
    EXPECT_EQ(text_at(after({DOWN, END}), 22, 19), std::string(19, ' '));
}

TEST_F(HelpView, LongLineSplitsAt131AndScrollsAtMostToTheWidthLimit) {
    std::string line;
    for (int i = 0; i < 131; ++i) line += static_cast<char>('a' + i % 26);
    topic(line + std::string(69, 'B') + "\r\n");
    shot s = after({});
    EXPECT_EQ(text_at(s, 13, 78), line.substr(0, 78));
    EXPECT_EQ(text_at(s, 14, 70), std::string(69, 'B') + " ");

    keys.queue.clear();
    press_n(RIGHT, 60);
    shot right = screen_when_keys_end([] { help_request("v.hlp", 1); });
    EXPECT_EQ(text_at(right, 13, 3), line.substr(52, 3));  // 132 - 80 = 52
    EXPECT_EQ(text_at(right, 14, 18), std::string(17, 'B') + " ");
}

TEST_F(HelpView, TabStopsMoveWithTheHorizontalOffset) {
    topic("a\tb\r\n");
    EXPECT_EQ(text_at(after({}), 13, 6), "a   b ");
    keys.queue.clear();
    EXPECT_EQ(text_at(after({RIGHT}), 13, 6), "    b ");
}

TEST(HelpTabs, TabSettingZeroIsOneColumn) {
    platform::use_memory_display();
    win_open(1, 1, 3, 20);
    put_tabbed(1, 1, 1, 10, "a\t\tb", 0);
    put_tabbed(2, 1, 1, 6, "\tabcdefgh", 4);
    screen_update();
    auto& d = static_cast<platform::memory_display&>(platform::video());
    EXPECT_EQ(std::string(d.row_text(0), 10), "a  b      ");
    EXPECT_EQ(std::string(d.row_text(1), 7), "    ab ");
}

TEST_F(HelpView, ResizeStopsAtItsLimits) {
    topic("text\r\n", "0c010a0c01104");  // width 10 at row 12: height may reach 12 only
    shot s = after({F2, letter('R'), LEFT, DOWN});
    EXPECT_EQ(s.ch(12, 1), TOP_LEFT);
    EXPECT_EQ(s.ch(12, 10), TOP_RIGHT);
    EXPECT_EQ(s.ch(23, 1), BOTTOM_LEFT);
    EXPECT_NE(s.row(24).find("Resize"), std::string::npos);

    keys.queue.clear();
    shot wider = after({F2, letter('R'), RIGHT, UP});
    EXPECT_EQ(wider.ch(12, 11), TOP_RIGHT);
    EXPECT_EQ(wider.ch(22, 1), BOTTOM_LEFT);

    keys.queue.clear();
    shot undone = after({F2, letter('R'), RIGHT, UP, ESC});
    EXPECT_EQ(undone.ch(12, 10), TOP_RIGHT);
    EXPECT_EQ(undone.ch(23, 1), BOTTOM_LEFT);
}

TEST_F(HelpView, MoveIgnoresStepsOffTheScreenAndEscPutsTheWindowBack) {
    topic("text\r\n");
    shot s = after({F2, letter('M'), RIGHT, LEFT, DOWN});
    EXPECT_EQ(s.ch(12, 1), TOP_LEFT);

    topic("text\r\n", "050a280a01104");  // row 5, column 10, width 40, height 10
    keys.queue.clear();
    shot moved = after({F2, letter('M'), RIGHT, RIGHT, DOWN});
    EXPECT_EQ(moved.ch(6, 12), TOP_LEFT);
    EXPECT_EQ(moved.ch(6, 51), TOP_RIGHT);

    keys.queue.clear();
    shot back = after({F2, letter('M'), RIGHT, RIGHT, DOWN, ESC});
    EXPECT_EQ(back.ch(5, 10), TOP_LEFT);
    EXPECT_EQ(back.ch(5, 49), TOP_RIGHT);
    EXPECT_EQ(back.ch(6, 51), ' ');
}

TEST_F(HelpView, ChangedSetupShowsAtOnceButOnlySaveSetupKeepsIt) {
    topic("text\r\n");
    shot s = after({F2, letter('C'), SPACE, ESC, ESC});
    EXPECT_EQ(s.ch(12, 1), 0xD5);  // box style 1

    keys.queue.clear();
    press({F2, letter('C'), SPACE, ESC, ESC, ESC});
    EXPECT_EQ(help_request("v.hlp", 1), 1);
    EXPECT_EQ(read_all("v.HLP").substr(0, 13), "0c01500c01104");

    press({F2, letter('C'), SPACE, ESC, letter('S'), ESC});
    EXPECT_EQ(help_request("v.hlp", 1), 1);
    EXPECT_EQ(read_all("v.HLP").substr(0, 13), "0c01500c11104");
    EXPECT_TRUE(keys.queue.empty());
}

TEST_F(HelpView, HelpSetFileCutsTheNameAndShowsThroughTheHook) {
    topic("hooked\r\n");
    help_set_file("", "v.hlp");
    shot s = screen_when_keys_end([] { help_show(1); });
    EXPECT_EQ(text_at(s, 13, 6), "hooked");

    keys.queue.clear();
    shot none = screen_when_keys_end([] { help_show(0); });
    EXPECT_EQ(none.ch(12, 1), ' ');
}

TEST_F(HelpView, NoHelpFileSetShowsNothing) {
    topic("text\r\n");
    help_show_topic(1);  // no keys: a request would end the program
    EXPECT_EQ(help_text_handle(), -1);
}

}  // namespace
}  // namespace dz
