#include "apps/common/area_file/open_files.h"

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"
#include "runtime/support/chain_exit.h"

namespace dz {

int16_t open_files_wait() {
    win_open(22, 1, 3, 80);
    win_border(0, 1);
    win_puts(2, 25, 1, "Opening Files ... Please Wait");
    screen_update();
    const int16_t slot = dzfile_open();
    if (slot < 0) fail_exit("", "");
    win_close();
    return slot;
}

void close_files(int16_t slot) {
    (void)db_close(slot);  // the program ends either way; the access layer says a failure
}

}  // namespace dz
