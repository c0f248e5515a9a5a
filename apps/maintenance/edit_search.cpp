#include "apps/common/area_file/area_code.h"
#include "apps/maintenance/edit.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/key_select.h"
#include "runtime/data/access/status.h"
#include "runtime/screen/keys.h"

namespace dz {

bool choose_key(int16_t& key, int16_t& match_type) {
    key = -1;
    match_type = MATCH_PARTIAL;
    key_select(dzfile_labels, DZFILE_KEY_COUNT, key, match_type);
    if (key == -1) return false;
    (void)db_set_key(edit_slot, key);  // the key selection offers only the file's keys
    return true;
}

int16_t search_read(int16_t exit_key, int16_t match_type) {
    if (exit_key == KEY_TAB) return db_get_prev(edit_slot, edit_record);
    if (match_type == MATCH_EXACT) return db_get_exact(edit_slot, edit_record);
    return db_get_partial(edit_slot, edit_record);
}

search_end search_record(int16_t key, int16_t match_type) {
    edit_blank_fields();
    const int16_t exit_key = maintenance::enter_search_value(key);
    if (exit_key == KEY_ESC) {
        edit_blank_fields();
        return search_end::escaped;
    }
    const int16_t result = search_read(exit_key, match_type);
    edit_show_record();
    if (result != 0) {
        show_status(result);
        return search_end::failed;
    }
    return search_end::found;
}

}  // namespace dz
