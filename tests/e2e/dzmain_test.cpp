// DZMAIN in a real terminal: the menu highlight, running the other programs, the exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

constexpr int ITEM_ROWS[] = {7, 9, 11};
constexpr int ITEM_COLS[] = {32, 30, 29};

// The item drawn in attribute index 2 (yellow on blue), or -1 when none or several are.
int highlighted_item(const session& s) {
    int found = -1;
    for (int i = 0; i < 3; ++i) {
        const cell_info c = s.cell(ITEM_ROWS[i], ITEM_COLS[i]);
        if (c.fg.pc() == 14 && c.bg.pc() == 1) {
            if (found != -1) return -1;
            found = i;
        }
    }
    return found;
}

void start_menu(session& s) {
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.settle();
}

TEST(Dzmain, LettersAndArrowsOnlyMoveTheHighlight) {
    temp_dir dir;
    session s(program_options("dzmain", dir));
    start_menu(s);
    EXPECT_EQ(highlighted_item(s), 0) << s.dump();

    struct step {
        std::string key;
        int item;
    };
    // clang-format off
    const step steps[] = {
        {"a", 1},  {"a", 0},  {"e", 2},  {"z", 2},  {"E", 2},      {"A", 0},
        {keys::UP, 2},  {keys::DOWN, 0},  {" ", 1},  {keys::TAB, 0},  {keys::LEFT, 2},
        {keys::RIGHT, 0},
    };
    // clang-format on
    for (const step& st : steps) {
        s.press(st.key);
        EXPECT_EQ(highlighted_item(s), st.item) << "after " << st.key << "\n" << s.dump();
    }
    EXPECT_TRUE(s.running());
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/DZFILE.DAT"));  // nothing ran
}

TEST(Dzmain, EnterRunsTheProgramAndTheScreenComesBack) {
    temp_dir dir;
    session s(program_options("dzmain", dir));
    start_menu(s);
    s.press("a");  // the maintenance item: the highlight is part of what must come back
    const std::string before = s.screen_text();
    ASSERT_EQ(highlighted_item(s), 1);

    s.press("a");
    s.send(keys::ENTER);  // DZVIEW, found beside dzmain without regard to case
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    EXPECT_NE(s.row_text(1).find("DIALZONE REGISTRY"), std::string::npos);
    s.press(keys::ESC);  // abandons the inquiry: the program ends
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.settle();
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/DZFILE.DAT")) << "the child ran in the menu's directory";
    EXPECT_EQ(highlighted_item(s), 0);

    s.press("a");
    EXPECT_EQ(s.screen_text(), before);
    s.send(keys::ENTER);  // DZEDIT
    ASSERT_TRUE(s.wait_for_text(1, "MAINTENANCE")) << s.dump();
    s.settle();
    s.press("x");
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.settle();
    EXPECT_EQ(s.screen_text(), before);
    EXPECT_EQ(highlighted_item(s), 1);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

// The pid of the program called name working in dir, or -1.
int pid_of(const std::string& name, const std::string& dir) {
    std::error_code ec;
    for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = p.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code a, b;
        if (std::filesystem::read_symlink(p.path() / "cwd", a) == std::filesystem::path(dir) &&
            std::filesystem::read_symlink(p.path() / "exe", b).filename() == name)
            return std::stoi(pid);
    }
    return -1;
}

// A signal that ends DZMAIN while it runs DZVIEW ends DZVIEW first: the child gets it, DZMAIN
// waits for it, gives the terminal back and ends of the same signal. DZMAIN runs under a shell
// that stays, as from a terminal's shell: a session leader's end would take DZVIEW with it.
class SignalToTheMenu : public testing::TestWithParam<int> {};

TEST_P(SignalToTheMenu, ReachesTheChildFirst) {
    temp_dir dir;
    session::options opt;
    opt.program = "/bin/sh";
    opt.args = {"-c", "\"$0\"; echo \"dzmain ended $?\"; sleep 5", program_path("dzmain")};
    opt.cwd = dir.path();
    session s(opt);
    start_menu(s);
    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    const int menu = pid_of("dzmain", dir.path());
    ASSERT_GT(menu, 0);
    ASSERT_GT(pid_of("dzview", dir.path()), 0);
    kill(menu, GetParam());
    EXPECT_TRUE(s.wait_for_text(0, "dzmain ended " + std::to_string(128 + GetParam()))) << s.dump();
    EXPECT_FALSE(s.terminal_raw());
    const std::string out = s.output();
    EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h")) << "the primary screen is back";
    EXPECT_EQ(pid_of("dzview", dir.path()), -1) << "DZVIEW was left running";
}

INSTANTIATE_TEST_SUITE_P(signals, SignalToTheMenu, testing::Values(SIGTERM, SIGHUP, SIGINT));

TEST(Dzmain, F1ShowsTheMenuHelpAndTheMenuComesBack) {
    temp_dir dir;
    session s(program_options("dzmain", dir));
    start_menu(s);
    const std::string before = s.screen_text();
    s.send(keys::f(1));  // the help pair built with the program: nothing is created here
    ASSERT_TRUE(s.wait_for_text(0, "DIALZONE REGISTRY - Main Menu")) << s.dump();
    ASSERT_TRUE(s.wait_for_text(24, "Scroll text")) << s.dump();
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/dzmain.HLP"));
    s.press(keys::ESC);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.settle();
    EXPECT_EQ(s.screen_text(), before);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Dzmain, EscAndTheThirdItemEndWithStatusZero) {
    const char* endings[] = {"\x1b", "e\r", "\x1b[A\r"};
    for (const char* ending : endings) {
        temp_dir dir;
        session s(program_options("dzmain", dir));
        start_menu(s);
        s.send(ending);
        EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    }
}

TEST(Dzmain, AnswersHelpAndVersionWithoutTheTerminal) {
    for (const char* arg : {"--help", "--version"}) {
        temp_dir dir;
        session::options opt = program_options("dzmain", dir);
        opt.args = {arg};
        session s(opt);
        ASSERT_TRUE(s.started());
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_NE(s.output().find("dzmain"), std::string::npos);
        EXPECT_EQ(s.output().find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    }
}

}  // namespace
}  // namespace dz::e2e
