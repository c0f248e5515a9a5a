// The help texts that ship with the programs: F1 in a directory of no help files shows them,
// creating nothing there; the first change (a saved setup, F10 for a topic the installed
// pair lacks) copies the installed pair into the directory and never writes the original.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build's own pairs, beside bin/ as an installation keeps them.
fs::path build_share() { return fs::path(program_path("dzmain")).parent_path().parent_path() / "share/dialzone"; }

struct pair_snapshot {
    fs::path dir;
    std::string base, text, index;
    pair_snapshot(fs::path d, std::string b)
        : dir(std::move(d)),
          base(std::move(b)),
          text(read_file(dir / (base + ".HLP"))),
          index(read_file(dir / (base + ".NDX"))) {}
    bool unchanged() const {
        return read_file(dir / (base + ".HLP")) == text && read_file(dir / (base + ".NDX")) == index;
    }
};

TEST(HelpInstalled, F1InEveryProgramShowsItsTextFromAFreshDirectory) {
    struct step {
        const char* keys;
        int row;  // -1: only let the output settle
        const char* wait;
    };
    struct {
        const char* program;
        std::vector<step> before;  // keys that lead to the place where F1 is pressed
        const char* shown;
        // clang-format off
    } cases[] = {
        {"dzmain", {{"", 24, "SELECT"}}, "DIALZONE REGISTRY - Main Menu"},
        {"dzedit", {{"", 24, "SELECT"}}, "Area Code Maintenance - the commands"},
        {"dzedit", {{"", 24, "SELECT"}, {"d", 0, "Key Selection"}}, "what to find the record by"},
        {"dzview", {{"", 0, "Key Selection"}}, "Key Selection - what to search by"},
        {"dzview", {{"", 0, "Key Selection"}, {keys::ENTER, 0, "Type of Key Match"}},
         "Partial Key Match  the list starts"},
        {"dzview",
         {{"", 0, "Key Selection"}, {"s", 0, "Type of Key Match"}, {keys::ENTER, -1, ""}},
         "State - type the two-letter state"},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.shown);
        pair_snapshot installed(build_share(), c.program);
        ASSERT_FALSE(installed.text.empty());
        temp_dir dir;
        session s(program_options(c.program, dir));
        ASSERT_TRUE(s.started());
        for (const step& st : c.before) {
            if (*st.keys) s.press(st.keys);
            if (st.row >= 0) {
                ASSERT_TRUE(s.wait_for_text(st.row, st.wait)) << s.dump();
            }
        }
        s.settle();
        const std::string before = s.screen_text();
        s.press(keys::f(1));
        ASSERT_TRUE(s.wait_for_text(0, c.shown)) << s.dump();
        EXPECT_TRUE(s.wait_for_text(24, "Scroll text")) << s.dump();
        EXPECT_EQ(s.screen_text().find("Help message not found"), std::string::npos);
        s.press(keys::ESC);
        s.settle();
        EXPECT_EQ(s.screen_text(), before);
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / (std::string(c.program) + ".HLP")));
        EXPECT_TRUE(installed.unchanged());
    }
}

TEST(HelpInstalled, SaveSetupMakesTheLocalCopyAndLeavesTheInstalledPair) {
    pair_snapshot installed(build_share(), "dzview");
    temp_dir dir;
    const fs::path local = fs::path(dir.path()) / "dzview.HLP";
    session s(program_options("dzview", dir));
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.press(keys::f(1));
    ASSERT_TRUE(s.wait_for_text(24, "Scroll text")) << s.dump();
    s.press(keys::f(2));
    ASSERT_TRUE(s.wait_for_text(0, "EDIT TEXT")) << s.dump();
    s.press("m");  // Move window: one row up, then keep it
    s.press(keys::UP);
    s.press(keys::ENTER);
    EXPECT_FALSE(fs::exists(local)) << "moving alone changes no file";
    s.press("s");  // Save setup
    ASSERT_TRUE(s.wait_for_text(24, "Scroll text")) << s.dump();
    s.press(keys::ESC);
    ASSERT_TRUE(fs::exists(local));
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "dzview.NDX"));
    EXPECT_TRUE(installed.unchanged());
    // The copy holds every installed text; only topic 2's header differs (row 12 now).
    const std::string copy = read_file(local);
    ASSERT_EQ(copy.size(), installed.text.size());
    EXPECT_NE(copy, installed.text);
    EXPECT_EQ(read_file(fs::path(dir.path()) / "dzview.NDX"), installed.index);

    s.press(keys::f(1));  // from the local pair now, in the saved place
    ASSERT_TRUE(s.wait_for_text(13, "Key Selection - what to search by")) << s.dump();
    s.press(keys::ESC);
    s.press(keys::ESC);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

// An installed pair without the topic asked for: F10 copies it here and adds the topic to
// the copy.
TEST(HelpInstalled, F10ForATopicTheInstalledPairLacksCopiesItFirst) {
    temp_dir root;
    const fs::path r = root.path();
    fs::create_directories(r / "bin");
    fs::create_directories(r / "share/dialzone");
    fs::create_directories(r / "work");
    fs::copy_file(program_path("dzmain"), r / "bin/dzmain");
    std::ofstream(r / "share/dialzone/dzmain.HLP", std::ios::binary);  // no topics
    std::ofstream(r / "share/dialzone/dzmain.NDX", std::ios::binary).write("\0\0\0\0\0\0", 6);
    chmod((r / "share/dialzone/dzmain.HLP").c_str(), 0444);
    chmod((r / "share/dialzone/dzmain.NDX").c_str(), 0444);
    pair_snapshot installed(r / "share/dialzone", "dzmain");

    session::options opt;
    opt.program = (r / "bin/dzmain").string();
    opt.cwd = (r / "work").string();
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.press(keys::f(1));
    ASSERT_TRUE(s.wait_for_text(24, "Help message not found, F10 to create")) << s.dump();
    EXPECT_FALSE(fs::exists(r / "work/dzmain.HLP"));
    s.press(keys::f(10));
    ASSERT_TRUE(s.wait_for_text(24, "Scroll text")) << s.dump();
    s.press(keys::ESC);
    EXPECT_EQ(fs::file_size(r / "work/dzmain.HLP"), 43u);
    EXPECT_EQ(fs::file_size(r / "work/dzmain.NDX"), 12u);
    EXPECT_TRUE(installed.unchanged());
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

}  // namespace
}  // namespace dz::e2e
