#include "apps/common/area_file/area_code.h"
#include "apps/maintenance/edit.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/status.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"

namespace dz {

namespace {

struct add_state {
    int16_t field = 1;  // the field being entered, kept between calls of add_fields
};
add_state state;

}  // namespace

int16_t check_area_code(int16_t exit_key, int16_t field) {
    if (exit_key == 0) {
        const int16_t result = db_check_unique(edit_slot, edit_record, BY_AREA_CODE);
        if (result != 0) {
            show_status(result);
            return field;
        }
    }
    return next_field(exit_key, field);
}

int16_t add_fields() {
    edit_blank_fields();
    for (;;) {
        switch (state.field) {
            case -1: state.field = 1; return last_exit_key;
            case 0: state.field = 1; break;
            case 1: state.field = check_area_code(enter_ac(), 1); break;
            case 2: state.field = next_field(enter_state(), 2); break;
            case 3: state.field = next_field(enter_city(), 3); break;
            default: state.field = 3; return 1;
        }
    }
}

void cmd_add() {
    state.field = 1;
    edit_clear_record();
    status_line("^F1^ Help  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> ADD ");
    for (;;) {
        if (add_fields() == KEY_ESC) {
            edit_blank_fields();
            return;
        }
        state.field = 1;
        const int16_t result = db_add(edit_slot, edit_record);
        if (result != 0)
            show_status(result);  // the typed values stay for the next attempt
        else
            edit_clear_record();
    }
}

}  // namespace dz
