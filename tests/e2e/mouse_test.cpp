// The mouse and the clipboard in a real terminal: clicks and the wheel written as xterm
// writes them in its SGR form, pastes in brackets, the modes on while a program runs and off
// after every way out, and DZ_MOUSE=0 / --no-mouse leaving them to the terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <string>

#include "tests/e2e/command.h"
#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

// A left click at a 1-based screen cell: press and release.
std::string click(int row, int col) {
    const std::string at = std::to_string(col) + ";" + std::to_string(row);
    return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}
std::string wheel(bool up) { return up ? "\x1b[<64;40;12M" : "\x1b[<65;40;12M"; }
std::string paste(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

// Whether the program's last word on a private mode (CSI ? n h / l) set it.
bool mode_on(const std::string& out, const char* mode) {
    const std::string set = std::string("\x1b[?") + mode + "h", reset = std::string("\x1b[?") + mode + "l";
    const size_t s = out.rfind(set), r = out.rfind(reset);
    return s != std::string::npos && (r == std::string::npos || s > r);
}
bool reporting(const std::string& out) { return mode_on(out, "1000") && mode_on(out, "1006"); }
bool pasting(const std::string& out) { return mode_on(out, "2004"); }
bool all_off(const std::string& out) { return !mode_on(out, "1000") && !mode_on(out, "1006") && !pasting(out); }
size_t count(const std::string& out, const std::string& what) {
    size_t n = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
}

bool list_highlighted(const session& s, int row) { return s.cell(row, 20).fg.pc() == 14; }

// The shipped sample registry in a directory.
void import_sample(const temp_dir& dir) {
    shell_command c;
    c.program = program_path("dzfile");
    c.args = {"import", std::string(DZ_TEST_SOURCE_DIR) + "/../share/dialzone/area-codes.csv"};
    c.cwd = dir.path();
    const command_result r = run_command(c);
    ASSERT_EQ(r.status, 0) << r.err;
}

class Mouse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new temp_dir;
        import_sample(*dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static session::options run(const char* program) { return program_options(program, *dir_); }
    static temp_dir* dir_;
};
temp_dir* Mouse::dir_ = nullptr;

// DZVIEW up to its search value: key and match chosen by clicks on their items.
void click_to_search_value(session& s, int key_row, int match_row) {
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    s.press(click(key_row, 34));
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press(click(match_row, 33));
}
constexpr int KEY_AREA_ROW = 11, KEY_STATE_ROW = 12, KEY_CITY_ROW = 13;
constexpr int PARTIAL_ROW = 13, EXACT_ROW = 14;

TEST_F(Mouse, ModesAreOnWhileAProgramRunsAndOffAfterEveryWayOut) {
    struct way_out {
        const char* name;
        int signal;  // 0: Esc, an orderly end
        int status;
    };
    const way_out ways[] = {{"Esc", 0, 0},
                            {"SIGTERM", SIGTERM, 128 + SIGTERM},
                            {"SIGHUP", SIGHUP, 128 + SIGHUP},
                            {"SIGINT", SIGINT, 128 + SIGINT},
                            {"SIGSEGV", SIGSEGV, 128 + SIGSEGV}};
    for (const way_out& w : ways) {
        session s(run("dzview"));
        ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
        s.settle();
        EXPECT_TRUE(reporting(s.output())) << w.name;
        EXPECT_TRUE(pasting(s.output())) << w.name;
        // SGR form asked for after the alternate screen, so the primary screen never reports.
        EXPECT_GT(s.output().find("\x1b[?1006h"), s.output().find("\x1b[?1049h"));
        if (w.signal)
            s.send_signal(w.signal);
        else
            s.send(keys::ESC);
        EXPECT_EQ(s.wait_exit(), w.status) << w.name;
        EXPECT_TRUE(all_off(s.output())) << w.name;
        EXPECT_LT(s.output().rfind("\x1b[?1000l"), s.output().rfind("\x1b[?1049l")) << "off before the screen";
    }
}

TEST_F(Mouse, StopAndContinueSwitchTheModesWithTheRest) {
    session s(run("dzview"));
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    s.send_signal(SIGTSTP);
    ASSERT_TRUE(s.settle(100));
    EXPECT_FALSE(s.terminal_raw());
    EXPECT_TRUE(all_off(s.output()));
    s.send_signal(SIGCONT);
    ASSERT_TRUE(s.settle(100));
    EXPECT_TRUE(s.terminal_raw());
    EXPECT_TRUE(reporting(s.output()));
    EXPECT_TRUE(pasting(s.output()));
    s.press(click(KEY_STATE_ROW, 34));  // and the mouse works again
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.send(keys::ESC);
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(all_off(s.output()));
}

// Ctrl-Z under a job-control shell: the shell gets the terminal without the modes, fg gives
// them back with the screen.
TEST_F(Mouse, CtrlZAndFgSwitchTheModesWithTheRest) {
    session::options opt;
    opt.program = "/bin/bash";
    opt.args = {"--norc", "--noprofile", "-c",
                "set -m; \"$0\"; echo \"[shell: stopped]\"; read line; fg; echo \"[shell: status $?]\"; read line",
                program_path("dzview")};
    opt.cwd = dir_->path();
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    EXPECT_TRUE(reporting(s.output()));
    s.send("\x1a");
    ASSERT_TRUE(s.wait_for_text(0, "[shell: stopped]")) << s.dump();
    EXPECT_TRUE(all_off(s.output()));
    s.settle(100);
    s.send("\r");  // fg
    ASSERT_TRUE(s.wait_for_text(9, "Key Selection")) << s.dump();
    ASSERT_TRUE(s.settle(100));
    EXPECT_TRUE(reporting(s.output()));
    EXPECT_TRUE(pasting(s.output()));
    s.press(click(KEY_STATE_ROW, 34));
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press(keys::ESC);
    s.send(keys::ESC);
    ASSERT_TRUE(s.wait_for_text(0, "[shell: status 0]")) << s.dump();
    EXPECT_TRUE(all_off(s.output()));
    s.send("\r");
    EXPECT_EQ(s.wait_exit(), 0);
}

// A child of DZMAIN turns the modes on for itself and off when it ends; DZMAIN has them off
// while the child runs and on again for its menu.
TEST_F(Mouse, AClickOnAMenuItemRunsItAndTheModesFollowTheChild) {
    session s(run("dzmain"));
    ASSERT_TRUE(s.wait_for_text(24, "Invoke")) << s.dump();
    s.settle();
    EXPECT_TRUE(reporting(s.output()));
    const size_t on_before = count(s.output(), "\x1b[?1000h"), off_before = count(s.output(), "\x1b[?1000l");
    s.press(click(7, 40));  // AREA CODE INQUIRY
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    EXPECT_TRUE(reporting(s.output()));
    EXPECT_EQ(count(s.output(), "\x1b[?1000l"), off_before + 1) << "DZMAIN's off around the child";
    s.press(keys::ESC);
    ASSERT_TRUE(s.wait_for_text(24, "Invoke")) << s.dump();
    s.settle();
    EXPECT_EQ(count(s.output(), "\x1b[?1000l"), off_before + 2) << "the child's own off";
    EXPECT_EQ(count(s.output(), "\x1b[?1000h"), on_before + 2) << "the child's on, then DZMAIN's";
    EXPECT_TRUE(reporting(s.output()));
    EXPECT_TRUE(pasting(s.output()));
    // A click beside the items is nothing; one on the last item leaves the program.
    s.press(click(15, 40));
    EXPECT_TRUE(s.running());
    s.send(click(11, 35));
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    EXPECT_TRUE(all_off(s.output()));
}

// The help editor gets the terminal without the modes; the help window has them again after.
TEST(MouseEditor, ModesAreOffWhileTheHelpEditorRuns) {
    temp_dir dir;
    const std::string editor = dir.path() + "/editor.sh";
    std::ofstream(editor) << "#!/bin/sh\nprintf 'THE-EDITOR-RUNS'\n";
    chmod(editor.c_str(), 0755);
    session::options opt = program_options("dzmain", dir);
    opt.env = {{"VISUAL", editor}};
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(24, "Invoke")) << s.dump();
    s.press(keys::f(1));
    ASSERT_TRUE(s.wait_for_text(0, "Scroll text")) << s.dump();
    s.press(keys::f(2));
    ASSERT_TRUE(s.wait_for_text(0, "EDIT TEXT")) << s.dump();
    s.press(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "Scroll text")) << s.dump();
    s.settle();
    const size_t ran = s.output().find("THE-EDITOR-RUNS");
    ASSERT_NE(ran, std::string::npos) << s.dump();
    EXPECT_TRUE(all_off(s.output().substr(0, ran)));
    EXPECT_TRUE(reporting(s.output()));
    EXPECT_TRUE(pasting(s.output()));
    s.press(keys::ESC);
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

TEST_F(Mouse, DzMouseZeroAndNoMouseLeaveTheModesToTheTerminal) {
    session::options by_env = run("dzmain");
    by_env.env.push_back({"DZ_MOUSE", "0"});
    session::options by_arg = run("dzmain");
    by_arg.args = {"--no-mouse"};
    for (const session::options& opt : {by_env, by_arg}) {
        session s(opt);
        ASSERT_TRUE(s.wait_for_text(24, "Invoke")) << s.dump();
        s.press(keys::ENTER);  // the child inherits the choice
        ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
        s.settle();
        EXPECT_EQ(s.output().find("\x1b[?1000h"), std::string::npos) << opt.args.size();
        EXPECT_EQ(s.output().find("\x1b[?2004h"), std::string::npos) << opt.args.size();
        s.press(keys::ESC);
        ASSERT_TRUE(s.wait_for_text(24, "Invoke")) << s.dump();
        s.send(keys::ESC);
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_EQ(s.output().find("\x1b[?1000h"), std::string::npos);
    }
}

// DZ_MOUSE=paste: the terminal keeps its own selection, and a paste still comes as one.
TEST_F(Mouse, DzMousePasteKeepsOnlyBracketedPaste) {
    session::options opt = run("dzview");
    opt.env.push_back({"DZ_MOUSE", "paste"});
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    EXPECT_EQ(s.output().find("\x1b[?1000h"), std::string::npos);
    EXPECT_EQ(s.output().find("\x1b[?1006h"), std::string::npos);
    EXPECT_TRUE(pasting(s.output()));
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press("e");
    s.press(paste("(512) 555-1234"));
    EXPECT_EQ(cells(s, 5, 20, 3), "512") << s.dump();
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(all_off(s.output()));
}

TEST_F(Mouse, ClicksOnTheBarMenusAndTheWheelInTheBrowse) {
    session s(run("dzview"));
    click_to_search_value(s, KEY_STATE_ROW, EXACT_ROW);
    s.press("TX\r");
    ASSERT_TRUE(s.wait_for_text(24, "INQUIRE")) << s.dump();
    EXPECT_EQ(cells(s, 5, 20, 3), "210") << s.dump();
    EXPECT_TRUE(list_highlighted(s, 5));
    for (int i = 0; i < 3; ++i) s.send(wheel(false));
    s.settle();
    EXPECT_TRUE(list_highlighted(s, 8)) << "one record a notch";
    EXPECT_FALSE(list_highlighted(s, 5));
    s.press(wheel(true));
    EXPECT_TRUE(list_highlighted(s, 7));
    s.press(click(15, 50));  // a row of the list: the highlight goes there
    EXPECT_TRUE(list_highlighted(s, 15)) << s.dump();
    EXPECT_FALSE(list_highlighted(s, 7));
    s.press(click(15, 70));  // beside the list: nothing moves
    s.press(click(2, 40));
    EXPECT_TRUE(list_highlighted(s, 15));
    for (int i = 0; i < 16; ++i) s.send(wheel(false));  // past the last row: the list scrolls
    s.settle();
    EXPECT_TRUE(list_highlighted(s, 19));
    EXPECT_NE(cells(s, 5, 20, 3), "210") << s.dump();
    EXPECT_TRUE(s.running());
    s.press(keys::ENTER);
    EXPECT_EQ(s.wait_exit(), 0);
}

// While the terminal is too small a click lands on the size notice, not on the item the
// full screen has there: it does nothing once the screen is back. Keys typed meanwhile act.
TEST_F(Mouse, AClickOnTheSizeNoticeIsNothing) {
    session s(run("dzview"));
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_text(10, "Terminal size 60 x 20")) << s.dump();
    s.press(click(KEY_STATE_ROW, 34), 150);  // inside the notice, over STATE
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    ASSERT_TRUE(s.settle(150));
    EXPECT_EQ(s.screen_text().find("Type of Key Match"), std::string::npos) << s.dump();
    s.press(click(KEY_STATE_ROW, 34));  // the mouse works as before
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.send(keys::ESC);
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

// "CR to Continue" takes a click on the message; a click elsewhere leaves it standing.
TEST_F(Mouse, AClickOnAMessageIsEnter) {
    session s(run("dzview"));
    click_to_search_value(s, KEY_AREA_ROW, EXACT_ROW);
    s.press("1\r");
    ASSERT_TRUE(s.wait_for_text(24, "Record Does Not Exist")) << s.dump();
    s.press(click(10, 40));
    EXPECT_TRUE(s.running());
    EXPECT_NE(s.row_text(24).find("CR to Continue"), std::string::npos);
    s.send(click(24, 20));
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

TEST_F(Mouse, DzeditCommandBarYesNoAndFormFields) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    wait_menu(s);
    s.press(click(2, 24));  // Add
    ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
    // While a field is typed, a click on another field does nothing: the form keeps its order.
    s.press("20");
    s.press(click(11, 51));
    s.press(click(13, 40));
    s.press("3\rCT\rNEW HAVEN\r");
    s.settle(200);
    s.press(keys::ESC);
    wait_menu(s);
    s.press(click(2, 38));  // Delete
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press("e");
    s.press("203\r");
    ASSERT_TRUE(s.wait_for_text(24, "Really Delete This Record ? YES")) << s.dump();
    s.press(click(24, 5));  // on the question, not the answer: nothing
    EXPECT_NE(s.row_text(24).find("Really Delete This Record ? YES"), std::string::npos) << s.dump();
    s.press(click(24, 32));  // the answer shown, YES, as Enter
    s.press("203\r");
    ASSERT_TRUE(s.wait_for_text(24, "Record Does Not Exist")) << "deleted\n" << s.dump();
    s.press(keys::ENTER);
    s.press(keys::ESC);
    wait_menu(s);
    s.send(click(2, 54));  // eXit
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

// The help options menu is a bar menu too: a click on "Move window" starts the move.
TEST_F(Mouse, AClickChoosesInTheHelpOptionsMenu) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    wait_menu(s);
    s.press(keys::f(1));
    s.press(keys::f(2));
    ASSERT_TRUE(s.wait_for_text(0, "Move window")) << s.dump();
    int row = 0, col = 0;
    for (int r = 1; r <= 24 && !row; ++r)
        if (size_t at = s.row_text(r).find("Move window"); at != std::string::npos) {
            row = r;
            col = static_cast<int>(s.row_text(r).substr(0, at).size());  // bytes before it: ASCII and frames
        }
    ASSERT_GT(row, 0);
    // The column in cells: count the characters, not the bytes, before the text.
    const std::string before = s.row_text(row).substr(0, static_cast<size_t>(col));
    int cells_before = 0;
    for (unsigned char c : before) cells_before += (c & 0xC0) != 0x80;
    s.press(click(row, cells_before + 3));
    ASSERT_TRUE(s.wait_for_text(24, "Move")) << s.dump();
    EXPECT_NE(s.row_text(24).find("Arrows Move"), std::string::npos) << s.dump();
    s.press(keys::ESC);
    s.press(keys::ESC);
    s.press(keys::ESC);
    wait_menu(s);
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

// Every usual form of a pasted telephone number is its area code in the area-code field;
// the search finds it.
TEST_F(Mouse, APastedPhoneNumberIsItsAreaCode) {
    for (const char* number : {"+1 512 555 1234", "(512) 555-1234", "512.555.1234", "15125551234", "5125551234"}) {
        session s(run("dzview"));
        click_to_search_value(s, KEY_AREA_ROW, EXACT_ROW);
        s.press(paste(number));
        EXPECT_EQ(cells(s, 5, 20, 3), "512") << number << "\n" << s.dump();
        s.press(keys::ENTER);
        ASSERT_TRUE(s.wait_for_text(24, "INQUIRE")) << number << "\n" << s.dump();
        EXPECT_EQ(cells(s, 5, 20, 3), "512") << number;
        EXPECT_EQ(cells(s, 5, 47, 6), "AUSTIN") << number;
        s.press(keys::ESC);
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// A paste into a text field replaces it up to its width with one beep for the rest, line
// breaks left out; a paste while no field is open is dropped, not typed.
TEST_F(Mouse, APasteFillsAFieldAndWithoutOneIsDropped) {
    session s(run("dzview"));
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    s.press(paste("m"));  // typed, it would choose MAJOR CITY
    EXPECT_EQ(s.screen_text().find("Type of Key Match"), std::string::npos) << s.dump();
    s.press("m");
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press("e");
    s.press("abc");
    const size_t bells = count(s.output(), "\a");
    s.press(paste("Colorado\r\nSprings\n"));
    EXPECT_EQ(cells(s, 5, 47, 15), "ColoradoSprings") << s.dump();
    EXPECT_EQ(count(s.output(), "\a"), bells);
    s.press(paste("Colorado Springs"));
    EXPECT_EQ(cells(s, 5, 47, 15), "Colorado Spring") << s.dump();
    EXPECT_EQ(count(s.output(), "\a"), bells + 1) << "one beep for what did not fit";
    s.press(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "INQUIRE")) << s.dump();
    EXPECT_EQ(cells(s, 5, 20, 3), "719") << s.dump();
    EXPECT_EQ(cells(s, 5, 47, 15), "COLORADO SPRING");
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

// DZEDIT's area-code fields take a pasted number as well: Add's and the search value's.
TEST_F(Mouse, DzeditAreaCodeFieldsTakeAPastedNumber) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    wait_menu(s);
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
    s.press(paste("(719) 555-0100"));
    EXPECT_EQ(form(s).substr(0, 3), "719") << s.dump();
    s.press("\rCO\rCOLORADO SPRING\r");
    s.settle(200);
    s.press(keys::ESC);
    wait_menu(s);
    command(s, "i", "a", "e");
    s.press(paste("+1 719 555 0100"));
    s.press(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "Next")) << s.dump();
    EXPECT_EQ(form(s), "719|CO|COLORADO SPRING") << s.dump();
    s.press(keys::ESC);
    wait_menu(s);
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

}  // namespace
}  // namespace dz::e2e
