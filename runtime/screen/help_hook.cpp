#include "runtime/screen/help_hook.h"

namespace dz {

namespace {
struct hook_state {
    help_viewer viewer = nullptr;
} st;
}  // namespace

void help_show(int16_t topic) {
    if (topic != 0 && st.viewer) st.viewer(topic);
}

void help_install_viewer(help_viewer viewer) { st.viewer = viewer; }

}  // namespace dz
