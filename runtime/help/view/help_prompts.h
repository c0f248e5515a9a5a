// How the help file layer speaks to the user, as the help window's library shows it: the
// one-line prompt over screen row 24, the pause messages and the index notice.
#pragma once
#include <cstdint>

namespace dz {

// The one-line prompt over screen row 24 for missing help (kind 0: Enter or F10) or a help
// file that cannot be created (kind 1: Enter). Returns the key that ended it.
int16_t help_prompt(int16_t kind);

// Installs these into the help file layer (help_set_asker); help_set_file does it.
void help_install_prompts();

}  // namespace dz
