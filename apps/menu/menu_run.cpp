#include <cctype>
#include <cstring>

#include "apps/menu/menu.h"
#include "runtime/screen/clicks.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"

namespace dz {

namespace {

constexpr int16_t HIGHLIGHT_ATTR = 2;
constexpr int16_t MENU_HELP_TOPIC = 1;

int16_t wrap(int16_t item, int16_t count) {
    if (item >= count) return 0;
    if (item < 0) return static_cast<int16_t>(count - 1);
    return item;
}

void draw_item(const main_menu_item& item, int16_t attr) { win_puts(item.row, item.col, attr, "%s", item.text); }

}  // namespace

int16_t menu_find_letter(const main_menu_item* items, int16_t count, int16_t current, int16_t key) {
    if (key < 32 || key > 126 || !std::isalnum(key)) return current;
    const int wanted = std::toupper(key);
    for (int16_t step = 1; step <= count; ++step) {
        const int16_t item = static_cast<int16_t>((current + step) % count);
        const unsigned char first = static_cast<unsigned char>(items[item].text[0]);
        if (std::toupper(first) == wanted) return item;
    }
    return current;
}

int16_t menu_run(const main_menu_item* items, int16_t count, int16_t current) {
    status_line("^F1^ Help  ^Arrows^ Select  ^Enter^ Invoke  ^Esc^ Exit> SELECT ");
    current = wrap(current, count);
    click_map clicks;
    for (;;) {
        const main_menu_item& before = items[wrap(static_cast<int16_t>(current - 1), count)];
        const main_menu_item& after = items[wrap(static_cast<int16_t>(current + 1), count)];
        draw_item(before, before.attr);
        draw_item(after, after.attr);
        draw_item(items[current], HIGHLIGHT_ATTR);

        // A click on an item runs it: the moves down to it, then Enter.
        clicks.clear();
        for (int16_t i = 0; i < count; ++i)
            clicks.add(items[i].row, items[i].col, static_cast<int16_t>(std::strlen(items[i].text)), KEY_DOWN,
                       static_cast<int16_t>((i - current + count) % count), KEY_ENTER);
        const int16_t key = get_key(clicks);
        if (key == KEY_ENTER) return current;
        draw_item(items[current], items[current].attr);

        switch (key) {
            case KEY_RIGHT:
            case KEY_DOWN:
            case ' ': ++current; break;
            case KEY_TAB:
            case KEY_LEFT:
            case KEY_UP: --current; break;
            case KEY_ESC: return -1;
            case KEY_F1: help_show(MENU_HELP_TOPIC); break;
            default: current = menu_find_letter(items, count, current, key); break;
        }
        current = wrap(current, count);
    }
}

}  // namespace dz
