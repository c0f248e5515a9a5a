// What the record manager has to tell the user at the shell (a server that could not be
// used, an engine that could not be loaded), written on standard error once the program has
// given the terminal back. A program registers tell_exit_words with std::atexit before it
// takes the terminal, so that it runs after the terminal is restored.
#pragma once

namespace dz {

void tell_exit_words();

}  // namespace dz
