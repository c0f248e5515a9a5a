#include "apps/common/area_file/open_files.h"
#include "apps/inquiry/view.h"

namespace dz {

int16_t view_slot = -1;

void view_open_files() { view_slot = open_files_wait(); }

void view_close_files() { close_files(view_slot); }

}  // namespace dz
