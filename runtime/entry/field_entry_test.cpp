#include "runtime/entry/field_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

// Display attributes of the start-up colour palette.
constexpr uint8_t ATTR1 = 0x03, ATTR2 = 0x6F;

// A screen picture taken whenever the editor calls for help: what the user saw at F1.
struct shot {
    platform::memory_display::cell cells[25][80];
    int cursor_row, cursor_col;
    std::string row(int r, int c, int n) const {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(cells[r][c + i].ch);
        return s;
    }
};
std::vector<shot> shots;
platform::memory_display* screen = nullptr;
bool keys_must_last = false;

void take_shot(int16_t) {
    shot s{};
    std::memcpy(s.cells, screen->cells, sizeof s.cells);
    s.cursor_row = screen->cursor_row;
    s.cursor_col = screen->cursor_col;
    shots.push_back(s);
}

// get_key ends the program when the script runs dry; inside a test that is a failure.
void dry_script() {
    if (keys_must_last) {
        std::fputs("key script ran out\n", stderr);
        _exit(1);
    }
}

// "<L>" Left, "<R>" Right, "<U>" Up, "<D>" Down, "<H>" Home, "<E>" End, "<B>" Backspace,
// "<X>" Del, "<I>" Ins, "<T>" Tab, "<S>" Esc, "<F>" F1, "\r" Enter, others as typed.
void push_script(platform::scripted_keys& keys, const char* script) {
    struct named {
        char name;
        uint8_t ch, scan;
    };
    // clang-format off
    constexpr named names[] = {{'L', 0, 75}, {'R', 0, 77}, {'U', 0, 72}, {'D', 0, 80}, {'H', 0, 71},
                               {'E', 0, 79}, {'B', 8, 14}, {'X', 0, 83}, {'I', 0, 82}, {'T', 9, 15},
                               {'S', 27, 1}, {'F', 0, 59}};
    // clang-format on
    for (const char* p = script; *p; ++p) {
        if (p[0] == '<' && p[1] && p[2] == '>') {
            for (const auto& n : names)
                if (n.name == p[1]) keys.push(n.ch, n.scan);
            p += 2;
        } else if (*p == '\r') {
            keys.push(13, 28);
        } else {
            keys.push(static_cast<uint8_t>(*p), 0);
        }
    }
}

class FieldEntry : public ::testing::Test {
protected:
    platform::scripted_keys* keys = nullptr;
    void SetUp() override {
        screen = &platform::use_memory_display();
        keys = &platform::use_scripted_keys();
        shots.clear();
        help_install_viewer(take_shot);
        static const bool registered = std::atexit(dry_script) == 0;
        (void)registered;
        keys_must_last = true;
        win_open(1, 1, 24, 80);
    }
    void TearDown() override {
        keys_must_last = false;
        EXPECT_TRUE(keys->queue.empty()) << "keys left over: the edit ended early";
    }
};

TEST(FieldValidate, TableOfTypes) {
    struct row {
        const char* type;
        const char* text;
        const char* stored;   // when accepted
        const char* message;  // when rejected
    };
    // clang-format off
    const row rows[] = {
        {"I", " 123 ", "123", nullptr},
        {"I", "+5", "+5", nullptr},
        {"I", "-32767", "-32767", nullptr},
        {"I", "32767", "32767", nullptr},
        {"I", "32768", nullptr, "Overflow ... Number Too Large"},
        {"I", "-32768", nullptr, "Overflow ... Number Too Large"},
        {"I", "12a", nullptr, "Valid Characters are -, 0 thru 9"},
        {"I+", "12a", nullptr, "Valid Characters are 0 thru 9"},
        {"I", "1 2", nullptr, "Valid Characters are -, 0 thru 9"},
        {"I+", "-5", nullptr, "Only a positive number accepted"},
        {"I-", "5", nullptr, "Only a negative number accepted"},
        {"I-", "   ", nullptr, "Only a negative number accepted"},  // empty counts as +0
        {"I", "   ", "", nullptr},
        {"L", "2147483647", "2147483647", nullptr},
        {"L", "2147483648", nullptr, "Overflow ... Number Too Large"},
        {"L", "99999999999999999999", nullptr, "Overflow ... Number Too Large"},
        {"F", "1.5-", "-1.5", nullptr},
        {"F", " 12.5- ", "-12.5", nullptr},
        {"F", "15.-", "-15.", nullptr},
        {"F", "15-", nullptr, "Unacceptable character in Real Number"},   // a "-" comes after a "."
        {"F", "-5-", nullptr, "Unacceptable character in Real Number"},
        {"F", "--", nullptr, "Unacceptable character in Real Number"},
        {"F", ".5", ".5", nullptr},
        {"F", "5.", "5.", nullptr},
        {"F", "123456789012345678901234567890", "123456789012345678901234567890", nullptr},
        {"F", "-1.5-", nullptr, "Invalid Real Number ... 2 minus signs"},
        {"F", "+1.5-", nullptr, "Unacceptable character in Real Number"},
        {"F", ".", nullptr, "Unacceptable Real Number"},
        {"F", "-", nullptr, "Unacceptable Real Number"},
        {"F", "1.2.3", nullptr, "Unacceptable character in Real Number"},
        {"F", "1e5", nullptr, "Unacceptable character in Real Number"},
        {"F", "1.5-x", nullptr, "Unacceptable character in Real Number"},
        {"F+", "1.5-", nullptr, "Only a positive number accepted"},
        {"F-", "1.5", nullptr, "Only a negative number accepted"},
        {"A", "New York", "New York", nullptr},
        {"A", "St. Louis", nullptr, "The only characters accepted are A - Z, a - z"},
        {"AN", "St. Louis 2", "St. Louis 2", nullptr},
        {"AN", "A-B", nullptr, "The only characters accepted are A - Z, a - z, 0 - 9, . "},
        {"AA", "%d & *", "%d & *", nullptr},
        {"Y", "yes", "Y", nullptr},
        {"Y", "n", "N", nullptr},
        {"Y", "x", nullptr, "The only characters accepted are Y, y, N, n"},
        {"Y", "", nullptr, "The only characters accepted are Y, y, N, n"},
        {"YN", "", "N", nullptr},
        {"yy", "", "Y", nullptr},  // the type string is taken case-insensitively
        {"0RI", " 7", "7", nullptr},  // leading 0 and R flags are skipped
        {"Q", "anything!", "anything!", nullptr},
    };
    // clang-format on
    for (const auto& r : rows) {
        char text[96];
        std::strcpy(text, r.text);
        const char* message = field_validate(text, r.type);
        if (r.message) {
            EXPECT_STREQ(message, r.message) << r.type << " \"" << r.text << '"';
        } else {
            EXPECT_EQ(message, nullptr) << r.type << " \"" << r.text << "\": " << message;
            EXPECT_STREQ(text, r.stored) << r.type << " \"" << r.text << '"';
        }
    }
}

TEST_F(FieldEntry, KeysTable) {
    struct row {
        const char* value;
        const char* type;
        int16_t width;
        int16_t insert;
        const char* script;
        const char* stored;
        int16_t result;
    };
    // clang-format off
    const row rows[] = {
        {"abc", "AA", 5, 0, "<R><R><R>X\r", "Xbc", 0},    // Right on the last character wraps to 0
        {"abc", "AA", 5, 0, "<L>d\r", "abcd", 0},         // Left from 0 goes to the end
        {"abc", "AA", 3, 0, "<L>d\r", "abd", 0},          // ... which is the last cell of a full field
        {"abc", "AA", 5, 0, "<E>d\r", "abcd", 0},
        {"abc", "AA", 3, 1, "x\r", "abc", 0},             // insert into a full field beeps
        {"abc", "AA", 3, 0, "xy\r", "xyc", 0},            // overwrite types over it
        {"", "AA", 3, 0, "abcd\r", "abd", 0},             // the cursor stays on the last cell
        {"", "AA", 3, 1, "abcd\r", "abc", 0},
        {"abc", "AA", 5, 1, "<B>\r", "bc", 0},            // Backspace at 0 removes the first character
        {"abc", "AA", 5, 1, "<E><B>\r", "ab", 0},
        {"abc", "AA", 5, 1, "<R><B>Z\r", "Zbc", 0},
        {"abc", "AA", 5, 1, "<X>\r", "bc", 0},
        {"abc", "AA", 5, 1, "<R><R><X>Z\r", "aZb", 0},    // Del on the last character steps left
        {"abc", "AA", 5, 1, "<E><X>Z\r", "abZ", 0},       // Del just past the end drops the last one
        {"", "AA", 5, 1, "<X><B><L><H>q\r", "q", 0},      // nothing to do on an empty text
        {"abc", "AA", 5, 1, "xy<U>\r", "abc", 0},         // Up restores
        {"abc", "AA", 5, 1, "<D>q\r", "q", 0},            // Down clears
        {"abc", "AA", 5, 1, "<I>xy\r", "xyc", 0},         // Ins toggles to overwrite
        {"abc", "AA", 5, 1, "xy<T>", "abc", KEY_TAB},     // exit key: value untouched
        {"abc", "AA", 5, 1, "<D><S>", "abc", KEY_ESC},
        {"0", "I", 3, 1, "5\r", "5", 0},                  // a numeric 0 shows as an empty field
        {"0", "I", 3, 1, "\r", "0", 0},
        {"", "F", 5, 1, "\r", "0", 0},
        {"", "L", 5, 1, " 123 \r", "123", 0},
        {"", "I", 6, 1, "32768\r\r<D>-32767\r", "-32767", 0},  // rejected, confirmed, edited again
        {"", "F", 6, 1, "1.2.3\r\r<E><B><B>\r", "1.2", 0},     // the rejected text stays for editing
        {"", "I", 5, 1, " 12a\r\r<E><B>\r", "12", 0},           // trimmed by the validator, cursor at 0
        {"", "YN", 1, 1, "\r", "N", 0},
        {"", "YN", 1, 1, "<S>", "N", KEY_ESC},            // the default answer fills an empty value
        {"Y", "YN", 1, 1, "<D><S>", "Y", KEY_ESC},
        {"", "Y", 3, 1, "\r\ryes\r", "Y", 0},
        {"xyz", "0AA", 5, 1, "<S>", "", KEY_ESC},         // "0" empties the value even on an exit
        {"xyz", "0AA", 5, 1, "ab\r", "ab", 0},
        {"abc", "AA", 5, 1, "<F>\r", "abc", 0},           // F1 shows help and goes on editing
    };
    // clang-format on
    for (const auto& r : rows) {
        char value[96];
        std::strcpy(value, r.value);
        insert_mode = r.insert;
        push_script(*keys, r.script);
        const int16_t got = field_entry(3, 10, 2, r.width, 7, r.type, value, KEY_ESC, KEY_TAB, 0);
        EXPECT_EQ(got, r.result) << r.value << " | " << r.script;
        EXPECT_EQ(last_exit_key, r.result);
        EXPECT_STREQ(value, r.stored) << r.type << " \"" << r.value << "\" | " << r.script;
        EXPECT_TRUE(keys->queue.empty()) << r.script;
        keys->queue.clear();
    }
}

// A paste replaces the text, types what fits, beeps once for the rest (never writing the
// last cell again and again, as overwrite typing would), and leaves out control characters.
TEST_F(FieldEntry, PasteReplacesTheTextUpToTheWidth) {
    struct row {
        const char* value;
        int16_t width, insert;
        const char* paste;
        const char* then;  // keys after the paste
        const char* stored;
        long bells;
    };
    // clang-format off
    const row rows[] = {
        {"abc", 15, 0, "Colorado Springs", "\r", "Colorado Spring", 1},
        {"abc", 15, 1, "Colorado Springs", "\r", "Colorado Spring", 1},
        {"abc", 5, 0, "xy", "\r", "xy", 0},
        {"abc", 3, 0, "(512) 555-1234", "\r", "(51", 1},
        {"abc", 8, 0, "a\r\nb\tc\x7f\x1b", "\r", "abc", 0},      // controls and line breaks dropped
        {"abc", 8, 0, "\r\n", "\r", "abc", 0},                    // nothing printable: untouched
        {"abc", 8, 0, "x\x82y", "\r", "xy", 0},                    // as typing, no character above 126
        {"abc", 8, 0, "xy", "z\r", "xyz", 0},                       // the cursor is after the paste
        {"abc", 3, 0, "xyz", "<B>\r", "xz", 0},                     // ... on the last cell when full
        {"abc", 8, 0, "xy", "<U>\r", "abc", 0},                     // Up still restores
        {"abc", 8, 0, "xy", "<S>", "abc", 0},                       // an exit key keeps the value
    };
    // clang-format on
    for (const auto& r : rows) {
        char value[96];
        std::strcpy(value, r.value);
        insert_mode = r.insert;
        keys->push_paste(r.paste);
        push_script(*keys, r.then);
        const long bells = screen->bells;
        field_entry(3, 10, 2, r.width, 7, "AA", value, KEY_ESC, 0);
        EXPECT_STREQ(value, r.stored) << r.paste;
        EXPECT_EQ(screen->bells - bells, r.bells) << r.paste;
        EXPECT_TRUE(keys->queue.empty()) << r.paste;
    }
}

bool first_word(const char* pasted, char* out, int16_t size) {
    const char* space = std::strchr(pasted, ' ');
    if (!space) return false;
    std::snprintf(out, static_cast<size_t>(size), "%.*s", static_cast<int>(space - pasted), pasted);
    return true;
}

TEST_F(FieldEntry, PasteFilterReadsThePasteWhileItLives) {
    char value[16] = "";
    {
        field_paste_filter filter(first_word);
        keys->push_paste("hello world");
        push_script(*keys, "\r");
        field_entry(1, 1, 2, 10, 0, "AA", value, 0);
        EXPECT_STREQ(value, "hello");
        keys->push_paste("single");  // the filter declines: the paste as it came
        push_script(*keys, "\r");
        field_entry(1, 1, 2, 10, 0, "AA", value, 0);
        EXPECT_STREQ(value, "single");
    }
    keys->push_paste("hello world");
    push_script(*keys, "\r");
    field_entry(1, 1, 2, 11, 0, "AA", value, 0);
    EXPECT_STREQ(value, "hello world");
}

// The filter is the field's own: a field opened from its help (the editor's name) takes a
// paste as it came.
char nested_value[16];
void nested_field(int16_t) { field_entry(5, 1, 2, 12, 0, "AA", nested_value, 0); }

TEST_F(FieldEntry, PasteFilterIsNotTheFilterOfAFieldOpenedFromIt) {
    char value[16] = "";
    nested_value[0] = '\0';
    help_install_viewer(nested_field);
    field_paste_filter filter(first_word);
    push_script(*keys, "<F>");
    keys->push_paste("hello world");  // into the field opened at F1
    push_script(*keys, "\r");
    keys->push_paste("two words");
    push_script(*keys, "\r");
    field_entry(1, 1, 2, 10, 7, "AA", value, 0);
    EXPECT_STREQ(nested_value, "hello world");
    EXPECT_STREQ(value, "two");
}

// A field opened from the help keeps the text of the field it was opened from apart: the
// edit buffer is one for all, and what was typed before F1 is what Enter takes after.
TEST_F(FieldEntry, AFieldOpenedFromTheHelpLeavesTheTypedTextAlone) {
    char value[16] = "";
    nested_value[0] = '\0';
    help_install_viewer(nested_field);
    push_script(*keys, "ab<F>zz\r\r");
    field_entry(1, 1, 2, 10, 7, "AA", value, 0);
    EXPECT_STREQ(nested_value, "zz");
    EXPECT_STREQ(value, "ab");
}

// Nothing but a field takes a paste: the yes/no control passes it over.
TEST_F(FieldEntry, YesNoPassesAPasteOver) {
    keys->push_paste("y");
    push_script(*keys, "\r");
    EXPECT_EQ(yes_no_field(5, 20, 2, 9, 0, KEY_ESC, 0), 0);
}

TEST_F(FieldEntry, DrawsTextFillAndCursorThenFinalValue) {
    char value[8] = "a%d";
    insert_mode = 0;
    push_script(*keys, "<E><F>\r");
    field_entry(3, 10, 2, 6, 7, "AA", value, 0);
    ASSERT_EQ(shots.size(), 1u);
    const shot& s = shots[0];
    // Row 3, column 10 of the window is screen row 2, column 9 (0-based).
    EXPECT_EQ(s.row(2, 9, 6), "a%d___");  // shown literally
    EXPECT_EQ(s.cells[2][9].attr, ATTR2);
    EXPECT_EQ(s.cells[2][12].attr, ATTR1);
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 12);  // End: just past the text
    screen_update();
    EXPECT_EQ(std::string(screen->row_text(2)).substr(9, 6), "a%d   ");
    EXPECT_EQ(screen->cells[2][11].attr, ATTR2);
    EXPECT_EQ(screen->cells[2][12].attr, ATTR1);
}

TEST_F(FieldEntry, ZeroShowsEmptyAndRejectedTextIsRedrawn) {
    char value[8] = "0";
    push_script(*keys, "<F>1.2.3\r\r<F><D>4\r");
    field_entry(1, 1, 2, 5, 7, "F", value, 0);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].row(0, 0, 5), "_____");
    EXPECT_EQ(shots[1].row(0, 0, 5), "1.2.3");
    EXPECT_EQ(shots[1].cursor_col, 0);
    EXPECT_STREQ(value, "4");
}

TEST_F(FieldEntry, FixedWidthFieldIsPaddedWithoutTerminator) {
    char record[6] = {'a', 'b', 0, 0, '#', '#'};
    push_script(*keys, "<E>cdef\r");
    insert_mode = 1;
    field_entry(1, 1, 2, 4, 0, "RAA", record, 0);
    EXPECT_EQ(std::string(record, 6), "abcd##");
    push_script(*keys, "<D>x\r");
    field_entry(1, 1, 2, 4, 0, "RAA", record, 0);
    EXPECT_EQ(std::string(record, 6), std::string("x\0\0\0##", 6));
}

TEST_F(FieldEntry, WideFieldAndLongValueAreClippedToTheEditBuffer) {
    std::string big(120, 'q');
    std::vector<char> value(big.begin(), big.end());
    value.push_back('\0');
    push_script(*keys, "<E>zz\r");
    insert_mode = 0;
    field_entry(1, 1, 2, 100, 0, "AA", value.data(), 0);
    EXPECT_EQ(std::string(value.data()), std::string(79, 'q') + "z");
}

TEST_F(FieldEntry, YesNoField) {
    struct row {
        int16_t initial;
        const char* script;
        int16_t answer;
        int16_t exit_key;
        const char* shown;
    };
    // clang-format off
    const row rows[] = {
        {1, " \r", 0, KEY_ENTER, "NO "},
        {0, "  \r", 0, KEY_ENTER, "NO "},
        {0, "qy", 1, 'y', "YES"},
        {1, "N", 0, 'N', "NO "},
        {1, "<F><S>", 1, KEY_ESC, "YES"},
        {0, "<T>\r", 0, KEY_ENTER, "NO "},  // Tab is not an exit key here
    };
    // clang-format on
    for (const auto& r : rows) {
        push_script(*keys, r.script);
        EXPECT_EQ(yes_no_field(5, 20, 2, 9, r.initial, KEY_ESC, 0), r.answer) << r.script;
        EXPECT_EQ(last_exit_key, r.exit_key) << r.script;
        screen_update();
        EXPECT_EQ(std::string(screen->row_text(4)).substr(19, 3), r.shown) << r.script;
    }
    EXPECT_EQ(shots.size(), 1u);
}

TEST_F(FieldEntry, CursorShapeIsRestored) {
    const int16_t before = cursor_shape(0);
    cursor_shape(before);
    char value[4] = "";
    push_script(*keys, "a\r");
    field_entry(1, 1, 2, 3, 0, "AA", value, 0);
    EXPECT_EQ(cursor_shape(0), before);
}

}  // namespace
}  // namespace dz
