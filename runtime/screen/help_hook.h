// The screen library's door to the help system: help_show calls the viewer that the help
// system installs, so the field editor and the bar menu can offer F1 from below it.
#pragma once
#include <cstdint>

namespace dz {

using help_viewer = void (*)(int16_t topic);

// Calls the installed viewer for topics other than 0; nothing while none is installed.
void help_show(int16_t topic);
// Installs (or, with null, removes) the viewer.
void help_install_viewer(help_viewer viewer);

}  // namespace dz
