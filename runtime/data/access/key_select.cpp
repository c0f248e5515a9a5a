#include "runtime/data/access/key_select.h"

#include <cstring>

#include "runtime/screen/bar_menu.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

constexpr int16_t MAX_ACTIVE = 64;
constexpr int16_t PER_COLUMN = 10;
constexpr int16_t CUT_ABOVE = 20;  // more active keys than this: labels cut to 10
constexpr int16_t CUT_LENGTH = 10;
constexpr int16_t MIN_WIDTH = 17;  // " Key Selection " and its frame

constexpr menu_item match_menu[] = {
    {4, 2, "Partial Key Match"},
    {5, 2, "Exact Key Match"},
    {3, 3, nullptr},
};

struct select_state {
    int16_t key_choice = 0;
    int16_t match_choice = 0;
    placement_record key_place{};
    placement_record match_place{};
    menu_item key_menu[MAX_ACTIVE + 1]{};
};
select_state sel;

// True when a match type was chosen, false when the dialog was left with Esc.
bool match_dialog(int16_t row, int16_t col, int16_t& match_type) {
    win_open_placed(row, col, 6, 21, &sel.match_place);
    win_border(box_style, 5);
    win_hdivider(3, 1, 5, 21);
    win_puts(2, 2, 2, " Type of Key Match ");
    const int16_t r = menu_select(match_menu, sel.match_choice, 3);
    sel.match_choice = r;
    win_close();
    if (r < 0) {
        sel.match_choice = 0;
        return false;
    }
    match_type = r;
    return true;
}

int16_t label_length(const char* label) { return label ? static_cast<int16_t>(std::strlen(label)) : 0; }

}  // namespace

void key_select(key_label* labels, int16_t count, int16_t& key_number, int16_t& match_type) {
    int16_t active[MAX_ACTIVE];
    int16_t n = 0, m = 0;
    for (int16_t i = 0; labels && i < count && n < MAX_ACTIVE; ++i) {
        if (!labels[i].active) continue;
        active[n++] = i;
        if (label_length(labels[i].label) > m) m = label_length(labels[i].label);
    }
    if (n == 0) {
        pause_message("There are no ACTIVE KEYED FIELDS for this Program");
        key_number = -1;
        return;
    }
    if (n == 1) {
        key_number = static_cast<int16_t>(active[0] + 1);
        if (!match_dialog(8, 28, match_type)) key_number = -1;
        return;
    }
    if (n > CUT_ABOVE) {
        for (int16_t k = 0; k < n; ++k) {
            char* label = labels[active[k]].label;
            if (label_length(label) > CUT_LENGTH) label[CUT_LENGTH] = '\0';
        }
        m = CUT_LENGTH;
    }
    for (int16_t k = 0; k < n; ++k) {
        const char* label = labels[active[k]].label;
        sel.key_menu[k] = {static_cast<int16_t>(4 + k % PER_COLUMN),
                           static_cast<int16_t>((m + 1) * (k / PER_COLUMN) + 2), label ? label : ""};
    }
    sel.key_menu[n] = {3, 5, nullptr};

    const int16_t columns = static_cast<int16_t>((n + PER_COLUMN - 1) / PER_COLUMN);
    int16_t w = static_cast<int16_t>(columns * (m + 1) + 1);
    if (w < MIN_WIDTH) w = MIN_WIDTH;
    const int16_t h = static_cast<int16_t>(n <= PER_COLUMN ? n + 4 : 14);
    win_open_placed(8, static_cast<int16_t>(40 - w / 2), h, w, &sel.key_place);
    win_border(box_style, 5);
    win_center(2, 2, 2, static_cast<int16_t>(w - 2), " Key Selection ");
    win_hdivider(3, 1, 5, w);

    int16_t chosen;
    for (;;) {
        chosen = menu_select(sel.key_menu, sel.key_choice, 2);
        sel.key_choice = chosen;
        if (chosen < 0) {
            key_number = -1;
            sel.key_choice = 0;
            win_close();
            return;
        }
        if (match_dialog(10, 30, match_type)) break;
    }
    key_number = static_cast<int16_t>(active[chosen] + 1);
    win_close();
}

void key_select_reset() { sel = select_state{}; }

}  // namespace dz
