// Telling the user: the status line on screen row 24 ("^" toggles highlight, ">" starts
// a right-aligned tail), the bell, and the one-line message that waits for Enter.
#pragma once
#include <cstdint>

namespace dz {

void status_line(const char* text);
// Composes, then sounds the terminal bell once.
void beep();
// Shows the formatted message on screen row 24 with "CR to Continue ", waits for Enter;
// returns 1.
int16_t pause_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dz
