// The harness itself, against small system programs: it must see what a program writes,
// colours included, pass keys through, and report exit statuses.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

namespace dz::e2e {
namespace {

TEST(Harness, reads_text_and_colour_written_by_a_program) {
    session s("/usr/bin/printf", {"\\033[2;5H\\033[93;44mHello\\033[0m \\342\\225\\224"});
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(s.wait_for_text(2, "Hello", 100)) << s.dump();
    EXPECT_EQ(s.row_text(2).substr(0, 13), "    Hello \u2554");
    cell_info h = s.cell(2, 5);
    EXPECT_EQ(h.text, "H");
    EXPECT_EQ(h.fg.pc(), 14);  // yellow
    EXPECT_EQ(h.bg.pc(), 1);   // blue
    EXPECT_TRUE(s.cell(2, 10).bg.is_default);
}

TEST(Harness, passes_keys_and_sees_the_environment) {
    temp_dir dir;
    session::options o;
    o.program = "/bin/sh";
    o.args = {"-c", "printf '%s %s %s|' \"$TERM\" \"$PWD\" \"$DZ_MARK\"; stty raw -echo; head -c 3 | od -An -tx1"};
    o.cwd = dir.path();
    o.env = {{"DZ_MARK", "marked"}};
    session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(1, "|")) << s.dump();
    EXPECT_NE(s.row_text(1).find("xterm-256color " + dir.path() + " marked|"), std::string::npos) << s.dump();
    s.settle(100);
    s.send(keys::f(1));
    EXPECT_TRUE(s.wait_for_text(0, "1b 4f 50")) << s.dump();
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Harness, reports_exit_status_and_kills_on_timeout) {
    session fails("/bin/false");
    EXPECT_EQ(fails.wait_exit(), 1);
    session sleeps("/bin/sleep", {"10"});
    EXPECT_EQ(sleeps.wait_exit(100), -1);
    EXPECT_FALSE(sleeps.running());
}

}  // namespace
}  // namespace dz::e2e
