#include "runtime/screen/bar_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/screen/draw.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

// Display attributes of the start-up colour palette.
constexpr uint8_t ATTR1 = 0x03, ATTR3 = 0x2F, ATTR5 = 0x0F;

// The maintenance program's command menu.
const menu_item commands[] = {
    {2, 23, "Add"}, {2, 28, "Change"}, {2, 36, "Delete"}, {2, 44, "Inquire"}, {2, 53, "eXit"}, {3, 5, nullptr},
};

std::vector<int16_t> help_topics;
bool keys_must_last = false;

// get_key ends the program when the script runs dry; inside a test that is a failure.
void dry_script() {
    if (keys_must_last) {
        std::fputs("key script ran out\n", stderr);
        _exit(1);
    }
}

class BarMenu : public ::testing::Test {
protected:
    platform::memory_display* screen = nullptr;
    platform::scripted_keys* keys = nullptr;
    void SetUp() override {
        screen = &platform::use_memory_display();
        keys = &platform::use_scripted_keys();
        help_topics.clear();
        help_install_viewer([](int16_t topic) { help_topics.push_back(topic); });
        static const bool registered = std::atexit(dry_script) == 0;
        (void)registered;
        keys_must_last = true;
        win_open(1, 1, 24, 80);
    }
    void TearDown() override {
        keys_must_last = false;
        EXPECT_TRUE(keys->queue.empty()) << "keys left over: the menu ended early";
    }
    // Screen text and attributes of the menu row (window row 2 is screen row 1).
    std::string text(int col, int n) const { return std::string(screen->row_text(1)).substr(col - 1, n); }
    uint8_t attr(int col) const { return screen->cells[1][col - 1].attr; }
    void key(uint8_t ch, uint8_t scan = 0) { keys->push(ch, scan); }
};

TEST(HotLetter, Table) {
    struct row {
        const char* text;
        char hot;
        int16_t pos;
    };
    // clang-format off
    constexpr row rows[] = {
        {"Add", 'A', 0}, {"eXit", 'X', 1}, {"quit", 'Q', 0}, {"  \tgo", 'G', 3}, {"run 2", '2', 4},
        {"stop!", '!', 4}, {"   ", 0, 3}, {"", 0, 0},
    };
    // clang-format on
    for (const auto& r : rows) {
        int16_t pos = -7;
        EXPECT_EQ(hot_letter(r.text, pos), r.hot) << r.text;
        EXPECT_EQ(pos, r.pos) << r.text;
    }
}

TEST_F(BarMenu, DrawsCurrentItemUpperAndHotLettersOfTheOthers) {
    int16_t current = 1;
    EXPECT_EQ(menu_draw(commands, current), 1);
    screen_update();
    EXPECT_EQ(text(23, 35), "Add  CHANGE  Delete  Inquire  eXit ");
    EXPECT_EQ(attr(23), ATTR5);  // hot A
    EXPECT_EQ(attr(24), ATTR1);
    EXPECT_EQ(attr(28), ATTR3);  // current item in the choosing attribute
    EXPECT_EQ(attr(53), ATTR1);
    EXPECT_EQ(attr(54), ATTR5);  // hot X
}

TEST_F(BarMenu, HotLetterChoosesAtOnceInEitherCase) {
    for (uint8_t ch : {'x', 'X'}) {
        key(ch);
        EXPECT_EQ(menu_select(commands, 0, 3), 4);
        EXPECT_EQ(last_exit_key, 0);
        screen_update();
        EXPECT_EQ(text(53, 4), "EXIT");
        EXPECT_EQ(attr(53), ATTR5);  // chosen: the terminator's second attribute
        EXPECT_EQ(text(23, 3), "Add");
        EXPECT_EQ(attr(23), ATTR5);
    }
}

TEST_F(BarMenu, MovesAndWraps) {
    struct row {
        int16_t start;
        std::vector<platform::bios_key> moves;
        int16_t chosen;
    };
    // clang-format off
    const row rows[] = {
        {4, {{0, 77}}, 0},           // Right on the last goes to the first
        {0, {{9, 15}}, 4},           // Tab on the first goes to the last
        {0, {{' ', 0}, {0, 80}}, 2}, // space and Down move on
        {2, {{0, 75}, {0, 72}}, 0},  // Left and Up move back
        {-1, {}, 4},
        {9, {}, 0},
        {1, {{'q', 0}, {0, 59}}, 1},  // other keys ignored; F1 keeps the menu
    };
    // clang-format on
    for (const auto& r : rows) {
        for (auto k : r.moves) key(k.ch, k.scan);
        key(13, 28);
        EXPECT_EQ(menu_select(commands, r.start, 3), r.chosen) << r.start;
        screen_update();
        const int cols[] = {23, 28, 36, 44, 53};
        EXPECT_EQ(attr(cols[r.chosen]), ATTR5) << r.start;
        EXPECT_EQ(attr(cols[r.chosen] + 1), ATTR5) << r.start;  // the whole item, not only a hot letter
    }
}

TEST_F(BarMenu, EscLeavesTheCurrentItemDrawnAsCurrent) {
    key(0, 77);
    key(27, 1);
    EXPECT_EQ(menu_select(commands, 0, 3), -1);
    EXPECT_EQ(last_exit_key, KEY_ESC);
    screen_update();
    EXPECT_EQ(text(28, 6), "CHANGE");
    EXPECT_EQ(attr(28), ATTR3);
}

TEST_F(BarMenu, HelpOnF1AndQuestionMark) {
    key(0, 59);
    key('?');
    key(13, 28);
    EXPECT_EQ(menu_select(commands, 3, 12), 3);
    EXPECT_EQ(help_topics, (std::vector<int16_t>{12, 12}));
}

TEST_F(BarMenu, StatusLineNamesTheKeys) {
    key(13, 28);
    menu_select(commands, 0, 3);
    screen_update();
    const std::string row = screen->row_text(23);
    EXPECT_EQ(row.substr(1, 8), "F1 Help ");
    EXPECT_EQ(row.substr(71, 8), " SELECT ");
}

TEST_F(BarMenu, SameTableRedrawsOnlyTheTwoChangedItems) {
    int16_t current = 0;
    menu_draw(commands, current);
    screen_update();
    // A mark behind the menu's back: a full redraw would paint over it.
    win_putc(2, 37, 1, 'Q');
    screen_update();
    const long before = screen->stores;
    current = 1;
    menu_draw(commands, current);
    screen_update();
    EXPECT_EQ(screen->stores - before, 3 + 6);  // "Add" and "Change", every cell changed
    EXPECT_EQ(text(36, 6), "DQlete");

    // A window closed since the last compose (as after a help window) forces a full redraw.
    win_open(10, 10, 2, 2);
    screen_update();
    win_close();
    current = 2;
    menu_draw(commands, current);
    screen_update();
    EXPECT_EQ(text(23, 35), "Add  Change  DELETE  Inquire  eXit ");

    // Forgetting the table forces it too.
    win_putc(2, 45, 1, 'Q');
    int16_t none = 0;
    menu_draw(nullptr, none);
    current = 2;
    menu_draw(commands, current);
    screen_update();
    EXPECT_EQ(text(44, 7), "Inquire");
}

// A click on an item chooses it as its hot letter would, or where two items share a hot
// letter, as the moves from the current item and Enter would; a click beside the items
// does nothing. The menu row is window row 2, screen row 2.
TEST_F(BarMenu, ClickChoosesTheItemAsTypingWould) {
    const menu_item same_letter[] = {{2, 10, "Alpha"}, {2, 20, "Able"}, {2, 30, "Bravo"}, {3, 5, nullptr}};
    struct row {
        const menu_item* table;
        int16_t start;
        int col;
        int16_t chosen;
    };
    const row rows[] = {
        {commands, 0, 23, 0}, {commands, 0, 33, 1},    {commands, 3, 36, 2},    {commands, 0, 50, 3},
        {commands, 0, 56, 4}, {same_letter, 0, 21, 1}, {same_letter, 2, 23, 1}, {same_letter, 1, 20, 1},
    };
    for (const row& r : rows) {
        keys->push_click(2, 5);  // beside the items: nothing
        keys->push_press(2, r.col);
        EXPECT_EQ(menu_select(r.table, r.start, 4), r.chosen) << "column " << r.col << " from " << r.start;
        EXPECT_TRUE(keys->queue.empty());
    }
}

}  // namespace
}  // namespace dz
