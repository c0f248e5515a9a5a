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

// Raw input while it lives, the screen left as it is: a key read while the window screen is
// handed back (a message on the plain terminal) is one keypress, as at any prompt, not a
// line. Nothing happens when the terminal is in raw mode already or there is none.
class raw_input {
public:
    raw_input();
    ~raw_input();
    raw_input(const raw_input&) = delete;
    raw_input& operator=(const raw_input&) = delete;

private:
    bool entered_;
};

}  // namespace dz::platform
