// The controlling terminal as display and key source, and the undo of every terminal mode
// change (raw mode, alternate screen, cursor) on every way out of the program.
#pragma once
#include "runtime/platform/display.h"
#include "runtime/platform/keyboard.h"

namespace dz::platform {

display* make_terminal_display();
key_source* make_terminal_keys();

// Undoes every terminal mode change in reverse order; safe to call more than once,
// and from a signal handler.
void restore_terminal();

}  // namespace dz::platform
