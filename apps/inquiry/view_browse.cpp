#include <cstring>

#include "apps/common/area_file/area_code.h"
#include "apps/common/area_file/record_fields.h"
#include "apps/inquiry/view.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/key_select.h"
#include "runtime/data/access/status.h"
#include "runtime/entry/picture.h"
#include "runtime/entry/text.h"
#include "runtime/screen/clicks.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"

namespace dz {

uint8_t view_record[20];

namespace {

constexpr int16_t FIRST_LIST_ROW = 5;  // screen row of list row 0
constexpr int16_t NORMAL_ATTR = 1;
constexpr int16_t HIGHLIGHT_ATTR = 2;
constexpr int16_t BROWSE_HELP_TOPIC = 25;
// A row of the list on screen: the area code from column 20 to the city's end.
constexpr int16_t LIST_FIRST_COL = 20;
constexpr int16_t LIST_WIDTH = 47 + CITY_LEN - LIST_FIRST_COL;

// The search value is typed on the first list row, in the table's three columns.
constexpr record_places search_places = {{5, 20}, {5, 34}, {5, 47}};

struct browse_state {
    browse_list list;
};
browse_state state;

void clear_record() { std::memset(view_record, 0, sizeof view_record); }

void copy_to_record(const browse_node& node) {
    ac_set(view_record, node.ac);
    str_copy_pad(reinterpret_cast<char*>(view_record + STATE_POS), node.state, STATE_LEN);
    str_copy_pad(reinterpret_cast<char*>(view_record + CITY_POS), node.majorcity, CITY_LEN);
}

void move_up(browse_list& list) {
    if (list.current->prev == nullptr) return;
    if (list.row == 0) {
        list.top = list.top->prev;
        page_draw(list.top, 0);
    } else {
        row_draw(list.current, list.row, NORMAL_ATTR);
        --list.row;
    }
    list.current = list.current->prev;
}

void move_down(browse_list& list) {
    if (list.current->next == nullptr) return;
    if (list.row == LIST_ROWS - 1) {
        list.top = list.top->next;
        page_draw(list.top, LIST_ROWS - 1);
    } else {
        row_draw(list.current, list.row, NORMAL_ATTR);
        ++list.row;
    }
    list.current = list.current->next;
}

// A click on a row of the list moves the highlight there, as Up or Down that many times
// would; the wheel moves it by one a notch.
void name_row_clicks(click_map& clicks, const browse_list& list) {
    clicks.clear();
    clicks.wheel(KEY_UP, KEY_DOWN);
    const browse_node* node = list.top;
    for (int16_t row = 0; row < LIST_ROWS && node != nullptr; ++row, node = node->next) {
        if (row == list.row) continue;
        const bool above = row < list.row;
        clicks.add(static_cast<int16_t>(FIRST_LIST_ROW + row), LIST_FIRST_COL, LIST_WIDTH,
                   above ? KEY_UP : KEY_DOWN, static_cast<int16_t>(above ? list.row - row : row - list.row));
    }
}

}  // namespace

int16_t inquiry::enter_search_value(int16_t key) { return enter_key_field(search_places, key, view_record); }

int16_t view_load(browse_list& list) {
    int16_t key = -1;
    int16_t match = MATCH_PARTIAL;
    key_select(dzfile_labels, DZFILE_KEY_COUNT, key, match);
    if (key == -1) return DB_ESCAPED;
    (void)db_set_key(view_slot, key);  // the key selection offers only the file's keys
    clear_record();
    // Esc in the value abandons the search as Esc in the key selection does.
    if (inquiry::enter_search_value(key) == KEY_ESC) return DB_ESCAPED;

    int16_t result =
        match == MATCH_EXACT ? db_get_exact(view_slot, view_record) : db_get_partial(view_slot, view_record);
    if (result != 0) return result;
    // Out of memory stops the load; what was read is browsed.
    while (list_append(list, view_record) && db_get_next(view_slot, view_record) == 0) {
    }
    while (list.current != nullptr && list.current->prev != nullptr) list.current = list.current->prev;
    (void)db_unlock(view_slot);  // the access layer reports its own failures
    return 0;
}

void row_draw(const browse_node* node, int16_t row, int16_t attr) {
    const int16_t screen_row = static_cast<int16_t>(FIRST_LIST_ROW + row);
    win_puts(screen_row, 20, attr, "%s", pic_format(node->ac, "ZZZ"));
    win_put_field(screen_row, 34, attr, STATE_LEN, node->state);
    win_put_field(screen_row, 47, attr, CITY_LEN, node->majorcity);
}

void row_blank(int16_t row) {
    const int16_t screen_row = static_cast<int16_t>(FIRST_LIST_ROW + row);
    win_hline(screen_row, 20, NORMAL_ATTR, 3, ' ');
    win_hline(screen_row, 34, NORMAL_ATTR, STATE_LEN, ' ');
    win_hline(screen_row, 47, NORMAL_ATTR, CITY_LEN, ' ');
}

void page_draw(const browse_node* top, int16_t highlight_row) {
    const browse_node* node = top;
    for (int16_t row = 0; row < LIST_ROWS; ++row) {
        if (node != nullptr) {
            row_draw(node, row, row == highlight_row ? HIGHLIGHT_ATTR : NORMAL_ATTR);
            node = node->next;
        } else {
            row_blank(row);
        }
    }
}

int16_t view_browse() {
    browse_list& list = state.list;
    const int16_t result = view_load(list);
    if (result == DB_ESCAPED) return DB_ESCAPED;
    if (result != 0) return show_status(result);
    if (list.current == nullptr) return 0;  // not even one record fitted in memory

    status_line("^F1^ Help  ^Up^ Prev ^Down^ Next  ^Esc^ Exit> INQUIRE ");
    clear_record();
    list.top = list.current;
    list.row = 0;
    page_draw(list.top, 0);

    click_map clicks;
    for (;;) {
        name_row_clicks(clicks, list);
        const int16_t key = get_key(clicks);
        switch (key) {
            case KEY_ENTER:
            case KEY_ESC:
                copy_to_record(*list.current);
                list_free(list);
                return 0;
            case KEY_TAB:
            case KEY_LEFT:
            case KEY_UP: move_up(list); break;
            case KEY_RIGHT:
            case KEY_DOWN:
            case ' ': move_down(list); break;
            case KEY_F1: help_show(BROWSE_HELP_TOPIC); break;
            default:
                list.current = list_find_digit(key, list.current);
                list.top = list.current;
                list.row = 0;
                page_draw(list.top, 0);
                break;
        }
        row_draw(list.current, list.row, HIGHLIGHT_ATTR);
    }
}

}  // namespace dz
