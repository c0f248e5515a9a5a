#include "apps/common/area_code.h"
#include "apps/maintenance/edit.h"
#include "runtime/data/db.h"
#include "runtime/data/key_select.h"
#include "runtime/data/status.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"

namespace dz {

namespace {
constexpr int16_t DELETE_HELP_TOPIC = 4;
}  // namespace

int16_t confirm_delete() {
    return ask_yes_no(DELETE_HELP_TOPIC, "Really Delete This Record ? ");
}

void cmd_delete() {
    int16_t key = -1;
    int16_t match = MATCH_PARTIAL;
    key_select(dzfile_labels, DZFILE_KEY_COUNT, key, match);
    if (key == -1) return;
    db_set_key(edit_slot, key);
    status_line("^F1^ Help  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> DELETE ");
    // Not cleared between searches: a new search starts from the values left by the last.
    edit_clear_record();
    for (;;) {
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
        if (confirm_delete())
            db_delete(edit_slot);
        else
            db_unlock(edit_slot);  // release the lock of the read
    }
}

}  // namespace dz
