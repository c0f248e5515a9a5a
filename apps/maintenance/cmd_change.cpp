#include "apps/common/area_code.h"
#include "apps/maintenance/edit.h"
#include "runtime/data/db.h"
#include "runtime/data/key_select.h"
#include "runtime/data/status.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"

namespace dz {

int16_t change_fields() {
    edit_screen();
    edit_show_record();
    status_line("^F1^ Help  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> CHANGE ");
    int16_t field = 2;
    while (field > 0) {
        switch (field) {
        case 1:  // the area code is never edited: pass over it the way the cursor went
            field = next_field(last_exit_key, 1);
            break;
        case 2:
            field = next_field(enter_state(), 2);
            break;
        case 3:
            field = next_field(enter_city(), 3);
            break;
        }
        if (field > 3) field = 1;
        if (field == 0) field = 3;
    }
    return -1;
}

void cmd_change() {
    int16_t key = -1;
    int16_t match = MATCH_PARTIAL;
    key_select(dzfile_labels, DZFILE_KEY_COUNT, key, match);
    if (key == -1) return;
    db_set_key(edit_slot, key);
    for (;;) {
        edit_clear_record();
        edit_blank_fields();
        const int16_t exit_key = enter_search_value(key);
        if (exit_key == KEY_ESC) {
            edit_blank_fields();
            return;
        }
        const int16_t result = search_read(exit_key, match);
        edit_show_record();
        if (result != 0) {
            show_status(result);
            continue;
        }
        // The read holds the record's lock until the update writes it back.
        change_fields();
        db_update(edit_slot, edit_record);
        edit_blank_fields();
    }
}

}  // namespace dz
