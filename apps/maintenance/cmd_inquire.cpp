#include "apps/maintenance/edit.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/status.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"

namespace dz {

int16_t prompt_next_prev() {
    status_line("^Enter^ Next  ^Tab^ Prev  ^Esc^ Exit > INQUIRE ");
    for (;;) {
        const int16_t key = get_key();
        if (key == KEY_ENTER || key == KEY_TAB || key == KEY_ESC) return key;
    }
}

void cmd_inquire() {
    int16_t key, match;
    if (!choose_key(key, match)) return;
    status_line("^F1^ Help  ^Tab^ Previous ^Enter^ Next  ^Esc^ Exit> INQUIRE ");
    edit_clear_record();
    for (;;) {
        int16_t action = maintenance::enter_search_value(key);
        for (;;) {
            if (action == KEY_ESC) {
                edit_blank_fields();
                return;
            }
            int16_t result;
            if (action == 0)
                result = search_read(0, match);
            else if (action == KEY_ENTER)
                result = db_get_next(edit_slot, edit_record);
            else
                result = db_get_prev(edit_slot, edit_record);
            (void)db_unlock(edit_slot);  // the record is only looked at
            edit_show_record();
            if (result != 0) {
                show_status(result);
                edit_blank_fields();
                break;  // a new search value; the buffer keeps the last values
            }
            action = prompt_next_prev();
        }
    }
}

}  // namespace dz
