// The screen against what else reaches the terminal: Ctrl-C repaints every cell whatever
// was written over them, Ctrl-Z stops the job with the terminal given back and `fg` brings
// the screen back exactly.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

constexpr const char* CTRL_Z = "\x1a";

// Text, colours and a cleared row written by someone else: what `echo`, `wall` or a
// background job leave on a terminal.
constexpr const char* GARBAGE =
    "\x1b[5;10Hhello from outside\x1b[41;97m  red  \x1b[0m\x1b[12;1H\x1b[2K\x1b[24;70Hxyz";

TEST(Repaint, CtrlCRewritesEveryCellSomethingElseWroteOver) {
    temp_dir dir;
    session s(program_options("dzview", dir));
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    const std::string before = s.picture();
    const int row = s.cursor_row(), col = s.cursor_col();

    s.write_from_outside(GARBAGE);
    ASSERT_TRUE(s.settle(100));
    ASSERT_NE(s.picture(), before) << "the garbage did not reach the screen";

    s.send(keys::CTRL_C);
    EXPECT_TRUE(s.wait_for_picture(before)) << picture_difference(before, s.picture()) << s.dump();
    EXPECT_EQ(s.cursor_row(), row);
    EXPECT_EQ(s.cursor_col(), col);

    // Ctrl-C changed nothing else: the dialog still takes its keys.
    s.send("a");
    EXPECT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press(keys::ESC);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

TEST(Repaint, CtrlCInAFieldKeepsTheCursorWhereItTypes) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.press("a");
    s.send("20");  // the area code field, cursor after the two digits
    ASSERT_TRUE(s.wait_for_text(11, "20_")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    const std::string before = s.picture();
    const int row = s.cursor_row(), col = s.cursor_col();
    ASSERT_TRUE(s.cursor_visible());

    s.write_from_outside(GARBAGE);
    s.send(keys::CTRL_C);
    EXPECT_TRUE(s.wait_for_picture(before)) << picture_difference(before, s.picture()) << s.dump();
    EXPECT_EQ(s.cursor_row(), row);
    EXPECT_EQ(s.cursor_col(), col);
    EXPECT_TRUE(s.cursor_visible());
    s.send_signal(SIGTERM);
    s.wait_exit();
}

// A job-control shell runs the program; after the stop it says so, waits for a line and
// brings the job back with fg.
session::options under_shell(const temp_dir& dir, const char* program) {
    session::options opt;
    opt.program = "/bin/bash";
    opt.args = {"--norc", "--noprofile", "-c",
                "set -m; \"$0\"; echo \"[shell: stopped]\"; read line; fg; echo \"[shell: status $?]\"; read line",
                program_path(program)};
    opt.cwd = dir.path();
    return opt;
}

// Ctrl-Z on a settled screen, then fg from the shell: the terminal is the shell's while the
// job is stopped, and the same screen comes back.
void stop_and_bring_back(session& s) {
    ASSERT_TRUE(s.settle(100));
    const std::string before = s.picture();
    s.send(CTRL_Z);
    ASSERT_TRUE(s.wait_for_text(0, "[shell: stopped]")) << s.dump();
    EXPECT_FALSE(s.terminal_raw());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.screen_text().find("DIALZONE"), std::string::npos) << "still on the alternate screen";

    s.settle(100);  // as a user would: the shell's line comes before the last process stops
    s.send("\r");   // the shell runs fg
    EXPECT_TRUE(s.wait_for_picture(before)) << picture_difference(before, s.picture()) << s.dump();
    EXPECT_TRUE(s.terminal_raw());
}

// The job ended with status 0 and the shell after it.
void expect_job_ended(session& s) {
    EXPECT_TRUE(s.wait_for_text(0, "[shell: status 0]")) << s.dump();
    s.send("\r");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Suspend, CtrlZStopsWithTheTerminalGivenBackAndFgBringsTheScreenBack) {
    temp_dir dir;
    session s(under_shell(dir, "dzview"));
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_NO_FATAL_FAILURE(stop_and_bring_back(s));

    s.send("a");  // the program reads keys again
    EXPECT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press(keys::ESC);
    s.send(keys::ESC);
    expect_job_ended(s);
}

TEST(Suspend, CtrlZInAProgramStartedFromTheMenuStopsTheWholeJob) {
    temp_dir dir;
    session s(under_shell(dir, "dzmain"));
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.send(keys::ENTER);  // DZVIEW
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_NO_FATAL_FAILURE(stop_and_bring_back(s));

    s.press(keys::ESC);  // DZVIEW ends; the menu comes back
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.send(keys::ESC);
    expect_job_ended(s);
}

// Started where no shell controls jobs (an orphaned process group), a stop cannot happen:
// Ctrl-Z leaves the program running on its screen, the terminal still in its modes.
TEST(Suspend, CtrlZWithoutJobControlKeepsTheProgramOnItsScreen) {
    temp_dir dir;
    session s(program_options("dzview", dir));
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    const std::string before = s.picture();
    s.press(CTRL_Z, 150);
    EXPECT_TRUE(s.wait_for_picture(before)) << picture_difference(before, s.picture()) << s.dump();
    EXPECT_TRUE(s.running());
    EXPECT_TRUE(s.terminal_raw());
    s.send("a");
    EXPECT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.send_signal(SIGTERM);
    s.wait_exit();
}

}  // namespace
}  // namespace dz::e2e
