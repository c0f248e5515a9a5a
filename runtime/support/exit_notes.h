// Lines for standard error once the program has given the terminal back: what a message on
// the screen has no room for (the path tried, the system's reason), told where the user can
// read it and keep it.
#pragma once

namespace dz {

// Keeps one line (the program's name goes before it); the same line is kept once.
void exit_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the kept lines to standard error and forgets them; chain_exit calls it once the
// screen is suspended.
void exit_notes_write();

}  // namespace dz
