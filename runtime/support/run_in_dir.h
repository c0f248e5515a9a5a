// A child program run from a full-screen program, as the menu runs the others: the screen
// handed over to it and back, and the working directory the same afterwards whatever the
// child did with its own.
#pragma once

namespace dz {

// Runs the formatted command line with the screen suspended and the working directory
// saved and restored; the command's result (-1: the program could not be started).
int run_in_dir(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dz
