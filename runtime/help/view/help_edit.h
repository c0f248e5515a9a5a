// Editing a topic: its text with an external editor through a scratch file, and its window
// setup in a dialog.
#pragma once
#include <cstdint>

#include "runtime/help/files/help_file.h"

namespace dz {

inline constexpr const char* HELP_SCRATCH_TEXT = "valdhelp.txt";
inline constexpr const char* HELP_SCRATCH_BACKUP = "valdhelp.bak";

// What an edit of the current topic's text came to: stored is 1 when a new text was stored;
// editor_ran: the screen was handed to the editor and is left suspended, for the caller to
// draw the help window again and resume it.
struct help_edit_outcome {
    int16_t stored;
    bool editor_ran;
};
help_edit_outcome help_edit_text();
void editor_selection();
int32_t find_form_feed();  // text length with its form feed; 0 after a message
int16_t store_edited_text();
void setup_dialog(help_setup& setup);

}  // namespace dz
