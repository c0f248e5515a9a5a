#include <cstring>

#include "apps/common/area_file/area_code.h"
#include "apps/common/area_file/open_files.h"
#include "apps/common/program/palettes.h"
#include "apps/maintenance/edit.h"
#include "runtime/data/access/db.h"
#include "runtime/entry/field_entry.h"
#include "runtime/help/view/help_view.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"
#include "runtime/support/chain_exit.h"
#include "runtime/support/recfile.h"

namespace dz {

int16_t edit_slot = -1;
uint8_t edit_record[20];

void edit_start() {
    insert_mode = 0;
    help_set_file("", "dzedit.hlp");
    win_open(1, 1, 24, 80);
    setup_record.editor_name[0] = '\0';
    app_palette_install();
    edit_screen();
    edit_blank_fields();
}

void edit_open_files() {
    edit_slot = open_files_wait();
    // Opened for reading only (a directory this user cannot write): a maintenance program
    // says so before anything is typed, and ends as after any failed open.
    if (db_read_only(edit_slot)) {
        recfile_access_dialog(db_name(edit_slot));
        close_files(edit_slot);
        fail_exit("", "");
    }
    (void)db_publish_view(edit_slot, dzfile_view);
}

void edit_close_files() { close_files(edit_slot); }

void edit_clear_record() { std::memset(edit_record, 0, sizeof edit_record); }

}  // namespace dz
