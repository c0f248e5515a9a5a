// Opening and closing DZFILE for the two data programs: the "please wait" window over the
// notice line while the record manager works, and the orderly end when the open fails.
#pragma once
#include <cstdint>

namespace dz {

// Shows the wait window, opens DZFILE.DAT (created empty when absent) and returns the slot.
// A failed open ends the program through fail_exit (status 0) after the layer's message.
int16_t open_files_wait();
// db_close on the slot.
void close_files(int16_t slot);

}  // namespace dz
