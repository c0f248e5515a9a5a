#include "apps/maintenance/edit.h"
#include "runtime/data/access/db.h"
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
            case 2: field = next_field(enter_state(), 2); break;
            case 3: field = next_field(enter_city(), 3); break;
        }
        if (field > 3) field = 1;
        if (field == 0) field = 3;
    }
    return -1;
}

void cmd_change() {
    int16_t key, match;
    if (!choose_key(key, match)) return;
    for (;;) {
        edit_clear_record();
        const search_end end = search_record(key, match);
        if (end == search_end::escaped) return;
        if (end == search_end::failed) continue;
        // The read holds the record's lock until the update writes it back.
        change_fields();
        // Not shown here: the access layer reports an unexpected status itself.
        (void)db_update(edit_slot, edit_record);
        edit_blank_fields();
    }
}

}  // namespace dz
