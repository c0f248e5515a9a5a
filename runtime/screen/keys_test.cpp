#include "runtime/screen/keys.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <vector>

#include "runtime/screen/clicks.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

TEST(KeyTranslate, TableOfScanAndCharacterCodes) {
    struct row {
        int16_t scan, ch, key;
    };
    // clang-format off
    const row cases[] = {
        {59, 0, KEY_F1},    {60, 0, KEY_F2},     {61, 0, KEY_F3},    {62, 0, KEY_F4},
        {63, 0, KEY_F5},    {64, 0, KEY_F6},     {65, 0, KEY_F7},    {66, 0, KEY_F8},
        {67, 0, KEY_F9},    {68, 0, KEY_F10},    {75, 0, KEY_LEFT},  {77, 0, KEY_RIGHT},
        {72, 0, KEY_UP},    {80, 0, KEY_DOWN},   {82, 0, KEY_INS},   {83, 0, KEY_DEL},
        {71, 0, KEY_HOME},  {79, 0, KEY_END},    {73, 0, KEY_PGUP},  {81, 0, KEY_PGDN},
        {28, 13, KEY_ENTER}, {36, 10, KEY_ENTER}, {15, 9, KEY_TAB},   {1, 27, KEY_ESC},
        {14, 8, KEY_BS},    {14, 127, KEY_DEL},  {30, 1, 1},         {18, 5, 5},
        {45, 24, 24},       {15, 0, 0},          {0, 0, 0},          {0, 200, -56},
        {0, 255, -1},       {0, 128, -128},      {71, 55, KEY_HOME},  // keypad 7: the scan code wins
    };
    // clang-format on
    for (const row& c : cases) EXPECT_EQ(key_translate(c.scan, c.ch), c.key) << c.scan << "/" << c.ch;
}

struct GetKey : ::testing::Test {
    platform::memory_display& d = platform::use_memory_display();
    platform::scripted_keys& keys = platform::use_scripted_keys();
};

TEST_F(GetKey, ReturnsCodesAsTheUserPressedThem) {
    struct row {
        uint8_t ch, scan;
        int16_t key;
    };
    // clang-format off
    const row cases[] = {
        {0, 59, KEY_F1},  {'a', 30, 'a'},  {13, 28, KEY_ENTER}, {10, 36, KEY_ENTER},
        {1, 30, 1},       {0, 15, 0},      {0, 0, 0},           {127, 14, KEY_DEL},
        {200, 0, -56},    {'~', 41, '~'},  {' ', 57, ' '},      {27, 1, KEY_ESC},
    };
    // clang-format on
    for (const row& c : cases) keys.push(c.ch, c.scan);
    win_open(1, 1, 24, 80);
    for (const row& c : cases) EXPECT_EQ(get_key(), c.key) << int(c.ch) << "/" << int(c.scan);
}

TEST_F(GetKey, ComposesBeforeWaiting) {
    win_open(1, 1, 24, 80);
    win_puts(1, 1, 2, "ready");
    keys.push('x', 45);
    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(d.cells[0][0].ch, 'r');
}

TEST_F(GetKey, CtrlCRepaintsAndKeepsWaiting) {
    win_open(1, 1, 24, 80);
    screen_update();
    d.cells[3][3] = {'?', 0x4E};  // the terminal lost a cell
    keys.push(3, 46);
    keys.push('y', 21);
    EXPECT_EQ(get_key(), 'y');
    EXPECT_EQ(d.cells[3][3].ch, ' ');
    EXPECT_EQ(d.cells[3][3].attr, active_palette[1]);
}

TEST_F(GetKey, SizeChangeRepaintsOnceAndKeepsWaiting) {
    win_open(1, 1, 24, 80);
    screen_update();
    d.cells[5][7] = {'?', 0x4E};
    keys.push_resize();
    keys.push('y', 21);
    EXPECT_EQ(get_key(), 'y');
    EXPECT_EQ(d.cells[5][7].ch, ' ');
    EXPECT_TRUE(keys.queue.empty());
}

TEST_F(GetKey, CtrlCKeepsTheCursorShapeInForce) {
    win_open(1, 1, 24, 80);
    for (int16_t shape : {int16_t{1}, int16_t{0}}) {
        cursor_shape(shape);
        const uint16_t shown = d.shape;
        keys.push(3, 46);
        keys.push('y', 21);
        EXPECT_EQ(get_key(), 'y');
        EXPECT_EQ(d.shape, shown) << shape;
        EXPECT_EQ(cursor_shape(shape), shape);
    }
}

TEST_F(GetKey, PollReturnsZeroAtOnceWhenNoKeyWaits) {
    win_open(1, 1, 24, 80);
    keys.push(0, 72);
    EXPECT_EQ(key_poll(), KEY_UP);
    EXPECT_EQ(key_poll(), 0);
}

TEST_F(GetKey, EndOfInputEndsTheProgramOrderly) {
    win_open(1, 1, 24, 80);
    keys.ended_is_input_end = true;
    EXPECT_EXIT(get_key(), ::testing::ExitedWithCode(0), "");
}

int key_waits = 0;
void count_key_wait() {
    ++key_waits;
    std::fputs("waiting for a key\n", stderr);
}

// The key-wait hook hears of a wait only when get_key is about to block: a key already
// typed is read without it.
TEST_F(GetKey, KeyWaitHookIsCalledOnlyBeforeBlocking) {
    win_open(1, 1, 24, 80);
    set_key_wait_hook(count_key_wait);
    keys.push('x', 45);
    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(key_waits, 0);
    keys.ended_is_input_end = true;  // nothing typed: the wait begins, then input ends
    EXPECT_EXIT(get_key(), ::testing::ExitedWithCode(0), "waiting for a key");
    set_key_wait_hook(nullptr);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// A click is the keys its map names for that place, only through get_key(map), and only
// on the map's window while it is on top; every other click, wheel or paste is taken and
// the next key comes back as it would have.
TEST_F(GetKey, ClicksBecomeTheKeysTheMapNames) {
    win_open(3, 11, 10, 40);  // window cell (r, c) is screen (r + 2, c + 10)
    click_map map;
    map.add(2, 5, 4, 'A');
    map.add(4, 1, 40, KEY_DOWN, 3, KEY_ENTER);
    map.wheel(KEY_UP, KEY_DOWN);
    struct row {
        const char* what;
        int row, col;  // screen, 1-based
        std::vector<int16_t> keys;
    };
    const row rows[] = {
        {"on the first place", 4, 15, {'A'}},
        {"its last cell", 4, 18, {'A'}},
        {"past its end", 4, 19, {}},
        {"a row with none", 5, 15, {}},
        {"moves then Enter", 6, 11, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}},
        {"outside the window", 6, 60, {}},
        {"above it", 1, 15, {}},
    };
    for (const row& r : rows) {
        keys.push_click(r.row, r.col);
        keys.push('z', 44);
        std::vector<int16_t> got;
        for (int16_t k; (k = get_key(map)) != 'z';) got.push_back(k);
        EXPECT_EQ(got, r.keys) << r.what;
    }
    keys.push_wheel(true);
    keys.push_wheel(false);
    keys.push_mouse({platform::mouse::RIGHT, true, false, 3, 14});
    keys.push_mouse({platform::mouse::LEFT, true, true, 3, 14});  // a drag over the first place
    keys.push_paste("512");
    keys.push('z', 44);
    EXPECT_EQ(get_key(map), KEY_UP);
    EXPECT_EQ(get_key(map), KEY_DOWN);
    EXPECT_EQ(get_key(map), 'z');
    // Without the map, or with another window on top, a click is nothing.
    keys.push_click(4, 15);
    keys.push('z', 44);
    EXPECT_EQ(get_key(), 'z');
    win_open(20, 1, 2, 80);
    keys.push_click(4, 15);
    keys.push('z', 44);
    EXPECT_EQ(get_key(map), 'z');
    EXPECT_TRUE(keys.queue.empty());
}

TEST_F(GetKey, PastesOnlyForTheCallerThatTakesThem) {
    win_open(1, 1, 24, 80);
    keys.push_paste("(512) 555-1234");
    keys.push_paste(std::string("a\0b", 3));
    keys.push_paste("0123456789");
    keys.push_paste("dropped");
    keys.push('z', 44);
    char text[8];
    EXPECT_EQ(get_key_or_paste(text, sizeof text), KEY_PASTE);
    EXPECT_STREQ(text, "(512) 5");  // cut to the buffer, always terminated
    EXPECT_EQ(get_key_or_paste(text, sizeof text), KEY_PASTE);
    EXPECT_STREQ(text, "ab");  // a character CP437 lacks brings nothing
    EXPECT_EQ(get_key_or_paste(text, sizeof text), KEY_PASTE);
    EXPECT_EQ(get_key(), 'z');  // the fourth paste went with get_key
    EXPECT_TRUE(keys.queue.empty());
}

// key_poll never waits: a click or paste that stands for nothing is taken, and with
// nothing else typed the answer is 0 at once.
TEST_F(GetKey, PollTakesMouseAndPasteWithoutWaiting) {
    win_open(1, 1, 24, 80);
    keys.push_click(2, 2);
    keys.push_paste("x");
    EXPECT_EQ(key_poll(), 0);
    EXPECT_TRUE(keys.queue.empty());
    keys.push_click(2, 2);
    keys.push('q', 16);
    EXPECT_EQ(key_poll(), 'q');
}

// "Press any key" on the plain terminal waits for a key: the release of the click that led
// there (or a paste sent before the modes went off) is no key pressed.
TEST_F(GetKey, AKeyOnThePlainTerminalIsNoClickOrPaste) {
    keys.push_click(2, 2);
    keys.push_paste("x");
    keys.push('q', 16);
    keys.push('r', 19);
    wait_key_suspended("");
    ASSERT_EQ(keys.queue.size(), 1u);
    EXPECT_EQ(keys.queue.front().ch, 'r');
}

}  // namespace
}  // namespace dz
