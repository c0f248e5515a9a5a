// Help end to end: F1 in the menu program creates the help pair on F10, "Edit text    " runs
// an editor (a script named by VISUAL) on the scratch file, and the cleaned text is shown,
// stored and still there after the help window was closed (and the pair compacted).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/harness.h"

namespace dz::e2e {
namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HelpEndToEnd, EditedTextIsStoredCleanedShownAndKept) {
    temp_dir dir;
    std::filesystem::path editor = std::filesystem::path(dir.path()) / "editor.sh";
    // Appends a line, a byte above 127 between two letters, and a closing Ctrl-Z.
    std::ofstream(editor) << "#!/bin/sh\n"
                             "printf 'Typed by the editor\\r\\nx\\351y\\r\\n\\032' >> \"$1\"\n";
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
    ASSERT_TRUE(s.wait_for_text(0, "Help message not found, F10 to create")) << s.dump();
    s.press(keys::f(10));
    ASSERT_TRUE(s.wait_for_text(0, "Scroll text")) << s.dump();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path()) / "dzmain.HLP"));

    s.press(keys::f(2));
    ASSERT_TRUE(s.wait_for_text(0, "EDIT TEXT")) << s.dump();
    s.press(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(0, "Typed by the editor")) << s.dump();
    EXPECT_NE(s.screen_text().find("x y"), std::string::npos) << s.dump();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / "valdhelp.txt"));

    s.press(keys::ESC, 200);  // closes the help window: the first edit compacts the pair
    std::string hlp = read_file(std::filesystem::path(dir.path()) / "dzmain.HLP");
    EXPECT_NE(hlp.find("Typed by the editor\r\nx y\r\n\f"), std::string::npos);
    EXPECT_EQ(hlp.find('\x1a'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / "dzmain.ohf"));
    EXPECT_EQ(s.screen_text().find("Typed by the editor"), std::string::npos) << s.dump();

    s.press(keys::f(1));
    ASSERT_TRUE(s.wait_for_text(0, "Typed by the editor")) << s.dump();
    s.press(keys::ESC, 200);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

}  // namespace
}  // namespace dz::e2e
