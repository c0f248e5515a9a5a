// The programs and the terminal: every way out gives the terminal back, a size change
// repaints the screen, and a terminal too small for it says so.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

bool left_alternate_screen(const std::string& out) {
    size_t enter = out.rfind("\x1b[?1049h"), leave = out.rfind("\x1b[?1049l");
    return leave != std::string::npos && (enter == std::string::npos || leave > enter);
}

class SignalExit : public testing::TestWithParam<int> {};

TEST_P(SignalExit, restores_the_terminal) {
    temp_dir dir;
    session s(program_path("dzview"), {}, dir.path());
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_TRUE(s.terminal_raw());
    s.send_signal(GetParam());
    EXPECT_EQ(s.wait_exit(), 128 + GetParam());
    EXPECT_TRUE(left_alternate_screen(s.output()));
    EXPECT_FALSE(s.terminal_raw());
    EXPECT_NE(s.output().rfind("\x1b[?25h"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(signals, SignalExit, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT));

TEST(Terminal, orderly_exit_restores_the_terminal) {
    temp_dir dir;
    session s(program_path("dzview"), {}, dir.path());
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(left_alternate_screen(s.output()));
    EXPECT_FALSE(s.terminal_raw());
}

TEST(Terminal, stop_gives_the_terminal_back_and_continue_repaints) {
    temp_dir dir;
    session s(program_path("dzview"), {}, dir.path());
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    s.send_signal(SIGTSTP);
    ASSERT_TRUE(s.settle(100));
    EXPECT_FALSE(s.terminal_raw());
    EXPECT_TRUE(left_alternate_screen(s.output()));
    s.send_signal(SIGCONT);
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    EXPECT_TRUE(s.terminal_raw());
    EXPECT_NE(s.row_text(1).find("DIALZONE REGISTRY"), std::string::npos) << s.dump();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Terminal, size_change_repaints_and_a_small_terminal_says_so) {
    temp_dir dir;
    session s(program_path("dzview"), {}, dir.path());
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    s.resize(24, 80);  // tmux's default size: rows 1-24 still show everything
    ASSERT_TRUE(s.settle(100));
    EXPECT_NE(s.row_text(1).find("DIALZONE REGISTRY"), std::string::npos) << s.dump();
    EXPECT_NE(s.row_text(24).find("SELECT"), std::string::npos) << s.dump();
    const std::string full = s.picture();

    // Smaller: what fits, and in the middle the size needed and the size now.
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_text(10, "Terminal size 60 x 20")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    EXPECT_EQ(cells(s, 10, 20, 21), "Terminal size 60 x 20") << s.dump();
    EXPECT_EQ(cells(s, 11, 18, 25), "Needed: 80 x 24 or larger") << s.dump();
    EXPECT_EQ(s.cell(9, 16).bg.pc(), 7) << s.dump();  // the notice: columns 16-44, rows 9-12
    EXPECT_EQ(s.cell(12, 44).bg.pc(), 7) << s.dump();
    EXPECT_EQ(s.cell(10, 45).text, "\u2500") << s.dump();  // beside it the screen
    EXPECT_NE(s.row_text(1).find("DIALZONE REGISTRY"), std::string::npos) << s.dump();
    EXPECT_EQ(s.cell(2, 1).text, "\u2551") << s.dump();  // nothing wrapped into the next row
    EXPECT_FALSE(s.cursor_visible());
    // Keys typed meanwhile wait: the key selection would move on to the match type.
    s.press("a", 150);
    EXPECT_EQ(s.screen_text().find("Type of Key Match"), std::string::npos) << s.dump();
    s.resize(22, 100);  // wider, still too few rows
    EXPECT_TRUE(s.wait_for_text(0, "Terminal size 100 x 22")) << s.dump();
    EXPECT_TRUE(s.running());

    // Large enough again: the screen as it was, then the key acts.
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    EXPECT_EQ(s.screen_text().find("Terminal size"), std::string::npos) << s.dump();
    EXPECT_NE(s.row_text(9).find("Key Selection"), std::string::npos) << s.dump();
    s.send(keys::ESC);
    EXPECT_TRUE(s.wait_for_picture(full)) << picture_difference(full, s.picture()) << s.dump();
    s.resize(25, 80);
    ASSERT_TRUE(s.settle(100));
    EXPECT_NE(s.row_text(23).find("\u255d"), std::string::npos) << s.dump();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

// vt100's Backspace key sends ^H (terminfo kbs) while the pseudo-terminal's erase stays DEL:
// ^H is Backspace there, deleting before the cursor, not Del under it.
TEST(Terminal, backspace_that_sends_ctrl_h_is_backspace) {
    temp_dir dir;
    session::options opt = program_options("dzview", dir);
    opt.env.push_back({"TERM", "vt100"});
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.press("m");
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press("p");
    s.press("abc");
    s.press(keys::LEFT);
    s.press(keys::LEFT);  // on the b
    s.press("\b");
    EXPECT_EQ(cells(s, 5, 47, 3), "bc_") << s.dump();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

}  // namespace
}  // namespace dz::e2e
