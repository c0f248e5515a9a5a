// Failures the user is told about: a command line the programs do not take, a program the
// menu cannot start, an editor that cannot start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

namespace fs = std::filesystem;

// Rows 1-24 of a picture: running a program clears row 25 as well.
std::string window_rows(const std::string& picture) {
    size_t end = 0;
    for (int row = 0; row < 24 && end != std::string::npos; ++row) end = picture.find('\n', end) + 1;
    return picture.substr(0, end);
}

TEST(CommandLine, UnknownArgumentsGiveAUsageLineAndStatusTwoBeforeTheTerminal) {
    const std::vector<std::string> refused[] = {{"foo"}, {"-x"}, {"--helpx"}, {"-"}, {"DZFILE.DAT"}};
    for (const char* program : {"dzmain", "dzview", "dzedit"}) {
        for (const auto& args : refused) {
            temp_dir dir;
            session::options opt = program_options(program, dir);
            opt.args = args;
            session s(opt);
            ASSERT_TRUE(s.started());
            EXPECT_EQ(s.wait_exit(), 2) << program << " " << args[0] << "\n" << s.dump();
            EXPECT_EQ(s.output(), std::string("Usage: ") + program + " [--no-mouse] [-h | --help | --version]\r\n")
                << program << " " << args[0];
            EXPECT_FALSE(fs::exists(dir.path() + "/DZFILE.DAT"));
        }
    }
}

// -h is --help; the text names what the program reads from the environment.
TEST(CommandLine, DashHIsHelpAndHelpListsTheEnvironment) {
    for (const char* program : {"dzmain", "dzview", "dzedit"}) {
        std::string texts[2];
        for (int i = 0; i < 2; ++i) {
            temp_dir dir;
            session::options opt = program_options(program, dir);
            opt.args = {i == 0 ? "-h" : "--help"};
            session s(opt);
            ASSERT_TRUE(s.started());
            EXPECT_EQ(s.wait_exit(), 0) << program;
            texts[i] = s.output();
        }
        EXPECT_EQ(texts[0], texts[1]) << program;
        for (const char* name : {"-h, --help", "DZ_SERVER ", "DZ_SERVER_TIMEOUT", "TERM", "NO_COLOR", "COLORTERM",
                                 "VISUAL, EDITOR", "DZ_MOUSE"})
            EXPECT_NE(texts[0].find(name), std::string::npos) << program << " " << name << "\n" << texts[0];
        EXPECT_EQ(texts[0].find('\x1b'), std::string::npos) << program;
    }
}

// A terminal that cannot move the cursor gets one line saying so, not a screen of escapes.
TEST(CommandLine, ATerminalWithoutCursorMovesIsRefused) {
    for (const char* program : {"dzmain", "dzview", "dzedit"}) {
        temp_dir dir;
        session::options opt = program_options(program, dir);
        opt.env = {{"TERM", "dumb"}};
        session s(opt);
        ASSERT_TRUE(s.started());
        EXPECT_EQ(s.wait_exit(), 1) << program << "\n" << s.dump();
        EXPECT_EQ(s.output(), std::string(program) + ": needs a terminal that can move the cursor (TERM=dumb)\r\n");
        EXPECT_FALSE(s.terminal_raw()) << program;
        EXPECT_FALSE(fs::exists(dir.path() + "/DZFILE.DAT")) << program;
    }
}

TEST(MenuRun, AProgramThatCannotStartIsSaidAndTheMenuComesBack) {
    temp_dir dir;
    // DZMAIN alone in a directory, nothing on PATH: DZVIEW is nowhere.
    fs::create_directory(dir.path() + "/bin");
    fs::create_directory(dir.path() + "/empty");
    fs::copy_file(program_path("dzmain"), dir.path() + "/bin/dzmain");
    session::options opt;
    opt.program = dir.path() + "/bin/dzmain";
    opt.cwd = dir.path();
    opt.env = {{"PATH", dir.path() + "/empty"}};
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    const std::string menu = s.picture();

    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "Can't execute DZVIEW")) << s.dump();
    EXPECT_EQ(cells(s, 24, 66, 15), "CR to Continue ") << s.dump();
    s.press("x");  // pause_message waits for Enter alone
    EXPECT_NE(s.row_text(24).find("Can't execute DZVIEW"), std::string::npos) << s.dump();
    s.press(keys::ENTER, 100);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    EXPECT_EQ(picture_difference(window_rows(menu), window_rows(s.picture())), "") << s.dump();

    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    // Where it was looked for is said at the shell, once however often it was tried.
    const std::string told = "dzmain: Can't execute DZVIEW: not found in " + dir.path() + "/bin nor on PATH (" +
                             dir.path() + "/empty)\r\n";
    const std::string out = s.output();
    EXPECT_NE(out.find(told), std::string::npos) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
    EXPECT_GT(out.find(told), out.rfind("\x1b[?1049l")) << "after the screen is given back";
}

// A program that is there but cannot be started: the path tried and the system's reason.
TEST(MenuRun, AProgramThatFailsToStartIsToldWithItsPathAndReason) {
    temp_dir dir;
    fs::create_directory(dir.path() + "/bin");
    fs::copy_file(program_path("dzmain"), dir.path() + "/bin/dzmain");
    {
        std::ofstream(dir.path() + "/bin/dzview") << "not a program\n";
    }
    fs::permissions(dir.path() + "/bin/dzview", fs::perms::owner_all);
    session::options opt;
    opt.program = dir.path() + "/bin/dzmain";
    opt.cwd = dir.path();
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "Can't execute DZVIEW")) << s.dump();
    s.press(keys::ENTER, 100);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    EXPECT_NE(s.output().find("dzmain: Can't execute DZVIEW: " + dir.path() + "/bin/dzview: Exec format error\r\n"),
              std::string::npos)
        << s.output().substr(s.output().size() > 400 ? s.output().size() - 400 : 0);
}

TEST(HelpEdit, AnEditorThatCannotStartIsNamedWithWhatToDoAndOneKeyGoesBack) {
    temp_dir dir;
    fs::create_directory(dir.path() + "/empty");
    session::options opt = program_options("dzmain", dir);
    opt.env = {{"PATH", dir.path() + "/empty"}};  // the preset editor "spfpc" is not there
    opt.unset = {"VISUAL", "EDITOR"};
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.press(keys::f(1));  // the help text built with the program
    ASSERT_TRUE(s.wait_for_text(0, "Scroll text")) << s.dump();

    s.press(keys::f(2));
    ASSERT_TRUE(s.wait_for_text(0, "EDIT TEXT")) << s.dump();
    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(0, "Press any key")) << s.dump();
    const std::string text = s.screen_text();
    EXPECT_NE(text.find("Error from editor call: No such file or directory"), std::string::npos) << s.dump();
    EXPECT_NE(text.find("\"spfpc\""), std::string::npos) << s.dump();
    EXPECT_NE(text.find("set VISUAL or EDITOR"), std::string::npos) << s.dump();
    EXPECT_TRUE(s.terminal_raw()) << "the key is read as at any prompt, not as a line";

    s.send(keys::UP);  // one key, even one that is a sequence of bytes
    ASSERT_TRUE(s.wait_for_text(0, "Scroll text")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    EXPECT_EQ(s.screen_text().find("Press any key"), std::string::npos) << s.dump();
    EXPECT_EQ(s.screen_text().find("[A"), std::string::npos) << s.dump();
    EXPECT_FALSE(fs::exists(dir.path() + "/valdhelp.txt"));

    s.press(keys::ESC, 150);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

}  // namespace
}  // namespace dz::e2e
