// Help end to end: F1 in the menu program shows its help text, "Edit text    " runs an editor
// (a script named by VISUAL) on the scratch file, and the cleaned text is shown, stored and
// still there after the help window was closed (and the pair compacted).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace dz::e2e {
namespace {

TEST(HelpEndToEnd, EditedTextIsStoredCleanedShownAndKept) {
    temp_dir dir;
    std::filesystem::path editor = std::filesystem::path(dir.path()) / "editor.sh";
    // Puts a line and a byte above 127 between two letters before the text (so they show
    // at the top of the window), and a Ctrl-Z after it.
    std::ofstream(editor) << "#!/bin/sh\n"
                             "{ printf 'Typed by the editor\\r\\nx\\351y\\r\\n'; cat \"$1\";"
                             " printf '\\032'; } > \"$1.new\" && mv \"$1.new\" \"$1\"\n";
    chmod(editor.c_str(), 0755);

    session::options opt;
    opt.program = program_path("dzmain");
    opt.cwd = dir.path();
    opt.env = {{"VISUAL", editor.string()}};
    opt.unset = {"EDITOR"};
    session s(opt);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(0, "DIALZONE REGISTRY")) << s.dump();

    s.press(keys::f(1));
    ASSERT_TRUE(s.wait_for_text(0, "Scroll text")) << s.dump();

    s.press(keys::f(2));
    ASSERT_TRUE(s.wait_for_text(0, "EDIT TEXT")) << s.dump();
    s.press(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(0, "Typed by the editor")) << s.dump();
    EXPECT_NE(s.screen_text().find("x y"), std::string::npos) << s.dump();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / "valdhelp.txt"));

    s.press(keys::ESC, 200);  // closes the help window: the first edit compacts the pair
    std::string hlp = read_file(std::filesystem::path(dir.path()) / "dzmain.HLP");
    EXPECT_NE(hlp.find("Typed by the editor\r\nx y\r\n DIALZONE REGISTRY - Main Menu\r\n"), std::string::npos);
    EXPECT_EQ(hlp.find('\x1a'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / "dzmain.ohf"));
    EXPECT_EQ(s.screen_text().find("Typed by the editor"), std::string::npos) << s.dump();

    s.press(keys::f(1));
    ASSERT_TRUE(s.wait_for_text(0, "Typed by the editor")) << s.dump();
    s.press(keys::ESC, 200);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

// Two users in one directory: while the first is in the editor, the second's "Edit text"
// is refused with a message, so it neither deletes nor overwrites the scratch file the first
// is editing; the first user's text is stored, and the second can edit once it is done.
TEST(HelpEndToEnd, SecondEditInTheSameDirectoryWaitsForTheFirst) {
    temp_dir dir;
    namespace fs = std::filesystem;
    fs::path d = dir.path();
    fs::path editor = d / "editor.sh";
    // Saves its line before the text at once, then stays in the editor until told to leave.
    std::ofstream(editor) << "#!/bin/sh\n"
                             "{ printf 'Added by %s\\r\\n' \"$WHO\"; cat \"$1\"; } > \"$1.new\"\n"
                             "mv \"$1.new\" \"$1\"\n"
                             ": > \"$WHO.editing\"\n"
                             "n=0; while [ ! -e \"$WHO.leave\" ] && [ $n -lt 200 ]; do\n"
                             "  sleep 0.05; n=$((n+1)); done\n";
    chmod(editor.c_str(), 0755);
    auto start = [&](const char* who, const char* program) {
        session::options opt;
        opt.program = program_path(program);
        opt.cwd = d.string();
        opt.env = {{"VISUAL", editor.string()}, {"WHO", who}};
        opt.unset = {"EDITOR"};
        return opt;
    };
    session a(start("first", "dzmain"));
    session b(start("second", "dzmain"));
    ASSERT_TRUE(a.wait_for_text(0, "DIALZONE REGISTRY")) << a.dump();
    ASSERT_TRUE(b.wait_for_text(0, "DIALZONE REGISTRY")) << b.dump();

    a.press(keys::f(1));
    ASSERT_TRUE(a.wait_for_text(0, "Scroll text")) << a.dump();
    b.press(keys::f(1));
    ASSERT_TRUE(b.wait_for_text(0, "Scroll text")) << b.dump();

    a.press(keys::f(2));
    ASSERT_TRUE(a.wait_for_text(0, "EDIT TEXT")) << a.dump();
    a.send(keys::ENTER);  // the editor stays: wait for its file, not for quiet
    for (int i = 0; i < 100 && !fs::exists(d / "first.editing"); ++i) a.settle(20, 50);
    ASSERT_TRUE(fs::exists(d / "first.editing"));

    b.press(keys::f(2));
    ASSERT_TRUE(b.wait_for_text(0, "EDIT TEXT")) << b.dump();
    b.press(keys::ENTER);
    ASSERT_TRUE(b.wait_for_text(24, "Help text is being edited by another user")) << b.dump();
    EXPECT_FALSE(fs::exists(d / "second.editing"));
    EXPECT_NE(read_file(d / "valdhelp.txt").find("Added by first"), std::string::npos);
    b.press(keys::ENTER);

    std::ofstream(d / "first.leave").put('\n');
    ASSERT_TRUE(a.wait_for_text(0, "Added by first")) << a.dump();
    a.press(keys::ESC, 200);
    EXPECT_NE(read_file(d / "dzmain.HLP").find("Added by first\r\n DIALZONE"), std::string::npos);

    // Now the second user's edit runs, on the text as the first one left it.
    std::ofstream(d / "second.leave").put('\n');
    b.press(keys::ESC);
    b.press(keys::f(1));
    ASSERT_TRUE(b.wait_for_text(0, "Scroll text")) << b.dump();
    b.press(keys::f(2));
    ASSERT_TRUE(b.wait_for_text(0, "EDIT TEXT")) << b.dump();
    b.press(keys::ENTER);
    ASSERT_TRUE(b.wait_for_text(0, "Added by second")) << b.dump();
    b.press(keys::ESC, 200);
    EXPECT_NE(read_file(d / "dzmain.HLP").find("Added by second\r\nAdded by first\r\n DIALZONE"),
              std::string::npos);
    a.press(keys::ESC);
    b.press(keys::ESC);
    EXPECT_EQ(a.wait_exit(), 0) << a.dump();
    EXPECT_EQ(b.wait_exit(), 0) << b.dump();
}

}  // namespace
}  // namespace dz::e2e
