// A notice in the message row while the program waits on something outside it (a record
// another user holds, another writer's lock on the file): one line over screen row 24,
// shown at once, and taken away with the screen exactly as it was.
#pragma once

namespace dz {

// Shows the text (cut to 78 columns) over screen row 24 in the message attribute and
// composes, so it is seen while the program waits. A second show replaces the text.
// Nothing happens while no window is open: there is no screen to say it on.
void wait_notice_show(const char* text);
// Takes the notice away and composes: every cell as it was before the notice.
void wait_notice_clear();

// Forgets a notice shown, without touching the screen. A fresh start, as at program start, for a process that runs many (tests).
void wait_notice_reset();

}  // namespace dz
