// The terminal modes that report the mouse and bracket pastes: button presses and releases
// (1000, no motion) in the SGR form (1006; a terminal without it sends the X10 form), and
// pastes between CSI 200~ and CSI 201~ (2004). They go on after the alternate screen and
// off before it is left, with the other modes on the undo list.
#pragma once

namespace dz::platform::mouse_modes {

inline constexpr char ON[] =
    "\x1b[?1000h"   // button presses and releases
    "\x1b[?1006h"   // ... reported as CSI < b ; x ; y M/m
    "\x1b[?2004h";  // pastes bracketed
inline constexpr char OFF[] = "\x1b[?2004l\x1b[?1006l\x1b[?1000l";
// Pastes alone, the mouse left to the terminal's own selection.
inline constexpr char PASTE_ON[] = "\x1b[?2004h";
inline constexpr char PASTE_OFF[] = "\x1b[?2004l";

enum class wanted { none, paste_only, all };

// What the environment asks for: DZ_MOUSE=0 leaves the mouse and pastes to the terminal (its
// own selection and paste then work as without the program), DZ_MOUSE=paste the mouse alone;
// anything else takes both.
wanted wanted_from_environment();

}  // namespace dz::platform::mouse_modes
