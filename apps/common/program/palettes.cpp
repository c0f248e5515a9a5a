#include "apps/common/program/palettes.h"

#include <cstring>

#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"

namespace dz {

void app_palette_install() {
    std::memcpy(active_palette, setup_record.colour ? app_palette_colour : app_palette_mono,
                sizeof active_palette);
}

}  // namespace dz
