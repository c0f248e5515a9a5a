#include "apps/maintenance/edit.h"
#include "runtime/data/access/db.h"
#include "runtime/screen/message.h"

namespace dz {

namespace {
constexpr int16_t DELETE_HELP_TOPIC = 4;
}  // namespace

int16_t confirm_delete() { return ask_yes_no(DELETE_HELP_TOPIC, "Really Delete This Record ? "); }

void cmd_delete() {
    int16_t key, match;
    if (!choose_key(key, match)) return;
    status_line("^F1^ Help  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> DELETE ");
    // Not cleared between searches: a new search starts from the values left by the last.
    edit_clear_record();
    for (;;) {
        const search_end end = search_record(key, match);
        if (end == search_end::escaped) return;
        if (end == search_end::failed) continue;
        if (confirm_delete())
            (void)db_delete(edit_slot);  // the access layer reports its own failures
        else
            (void)db_unlock(edit_slot);  // release the lock of the read
    }
}

}  // namespace dz
