// Bar menu: draws the items, keeps the last table and current item so that moving the
// highlight repaints only the two items that changed, and runs the choosing loop.
#include "runtime/screen/bar_menu.h"

#include <cctype>
#include <cstring>

#include "runtime/screen/clicks.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

constexpr const char* MENU_PROMPT = "^F1^ Help  ^Arrows^ Select  ^Enter^ Accept  ^Esc^ Exit > SELECT ";
// The item text is upper-cased into a buffer of this size (texts are at most 79 characters).
constexpr int ITEM_MAX = 80;

struct menu_state {
    const menu_item* last_table = nullptr;
    int16_t last_current = 0;
    int16_t accepting = 0;
    int16_t hot_attr = 5;
};
menu_state state;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void draw_normal(const menu_item& item) {
    win_put_n(item.row, item.col, 1, ITEM_MAX, item.text);
    int16_t pos = 0;
    const char hot = hot_letter(item.text, pos);
    if (hot != 0)
        win_putc(item.row, static_cast<int16_t>(item.col + pos), state.hot_attr, static_cast<uint8_t>(hot));
}

void draw_current(const menu_item& item, int16_t attr) {
    char upper[ITEM_MAX + 1];
    int n = 0;
    for (; n < ITEM_MAX && item.text[n] != '\0'; ++n)
        upper[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(item.text[n])));
    upper[n] = '\0';
    win_put_n(item.row, item.col, attr, ITEM_MAX, upper);
}

int16_t item_count(const menu_item* table) {
    int16_t n = 0;
    while (table[n].text != nullptr) ++n;
    return n;
}

// A click on an item chooses it as typing would: its hot letter when that letter is its
// own (the first item with it), else the moves from the current item, then Enter.
void name_clicks(click_map& clicks, const menu_item* table, int16_t count, int16_t current) {
    clicks.clear();
    for (int16_t i = 0; i < count; ++i) {
        int16_t pos = 0;
        const char hot = hot_letter(table[i].text, pos);
        int16_t first = i;
        for (int16_t j = 0; j < i; ++j)
            if (hot_letter(table[j].text, pos) == hot) {
                first = j;
                break;
            }
        const auto width = static_cast<int16_t>(std::strlen(table[i].text));
        if (hot != 0 && first == i)
            clicks.add(table[i].row, table[i].col, width, hot);
        else
            clicks.add(table[i].row, table[i].col, width, KEY_RIGHT,
                       static_cast<int16_t>((i - current + count) % count), KEY_ENTER);
    }
}

}  // namespace

char hot_letter(const char* text, int16_t& pos) {
    int16_t i = 0;
    while (text[i] != '\0' && is_space(text[i])) ++i;
    if (text[i] == '\0') {
        pos = i;
        return 0;
    }
    for (int16_t j = i; text[j] != '\0'; ++j) {
        const char c = text[j];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!') {
            pos = j;
            return c;
        }
    }
    pos = i;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

int16_t menu_draw(const menu_item* table, int16_t& current) {
    if (table == nullptr) {
        state.last_table = nullptr;
        state.last_current = 0;
        return current;
    }
    const int16_t count = item_count(table);
    if (count == 0) return current;
    const int16_t last = static_cast<int16_t>(count - 1);
    const menu_item& terminator = table[count];
    const int16_t highlight = state.accepting ? terminator.col : terminator.row;

    if (current < 0)
        current = last;
    else if (current > last)
        current = 0;

    if (table != state.last_table || window_layout_changed() || state.last_current > last) {
        for (int16_t i = 0; i < count; ++i) {
            if (i == current)
                draw_current(table[i], highlight);
            else
                draw_normal(table[i]);
        }
        state.last_table = table;
    } else {
        draw_normal(table[state.last_current]);
        draw_current(table[current], highlight);
    }
    state.last_current = current;
    return current;
}

int16_t menu_select(const menu_item* table, int16_t start, int16_t help_topic) {
    last_exit_key = 0;
    int16_t current = start;
    menu_draw(table, current);
    const int16_t count = item_count(table);
    int16_t key = 0;
    click_map clicks;
    do {
        status_line(MENU_PROMPT);
        name_clicks(clicks, table, count, current);
        key = get_key(clicks);
        if (key >= 0 && key <= 255) key = static_cast<int16_t>(std::toupper(key));
        for (int16_t i = 0; i < count; ++i) {
            int16_t pos = 0;
            if (key != 0 && hot_letter(table[i].text, pos) == key) {
                state.accepting = 1;
                menu_draw(table, i);
                state.accepting = 0;
                return i;
            }
        }
        switch (key) {
            case KEY_RIGHT:
            case KEY_DOWN:
            case ' ':
                ++current;
                menu_draw(table, current);
                break;
            case KEY_TAB:
            case KEY_LEFT:
            case KEY_UP:
                --current;
                menu_draw(table, current);
                break;
            case KEY_F1:
            case '?': help_show(help_topic); break;
            case KEY_ESC: last_exit_key = KEY_ESC; return -1;
            default: break;
        }
    } while (key != KEY_ENTER);
    state.accepting = 1;
    menu_draw(table, current);
    state.accepting = 0;
    return current;
}

void bar_menu_reset() { state = menu_state{}; }

}  // namespace dz
