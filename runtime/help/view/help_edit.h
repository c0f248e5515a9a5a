// Editing a topic: its text with an external editor through a scratch file, and its window
// setup in a dialog.
#pragma once
#include <cstdint>

#include "runtime/help/files/help_file.h"

namespace dz {

inline constexpr const char* HELP_SCRATCH_TEXT = "valdhelp.txt";
inline constexpr const char* HELP_SCRATCH_BACKUP = "valdhelp.bak";

int16_t help_edit_text();  // 1 when a new text was stored
void editor_selection();
int32_t find_form_feed();  // text length with its form feed; 0 after a message
int16_t store_edited_text();
void setup_dialog(help_setup& setup);

}  // namespace dz
