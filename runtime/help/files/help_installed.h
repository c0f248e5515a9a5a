// Installed help pairs: a program that finds no help pair of its own in the current
// directory shows the one installed with it, read only.
#pragma once
#include <string>

namespace dz {

// A program that finds no help pair of its own in the current directory shows the one
// installed with it, read only. The first change (a topic added on F10, an edited text, a
// saved setup) first copies the installed pair into the current directory and is made there;
// a pair in the current directory always wins.

// The directory of the installed pairs (help_set_file sets <program dir>/../share/dialzone);
// "" or null for none.
void help_set_installed_dir(const char* dir);
// base + ext in that directory, "" when none is set.
std::string help_installed_path(const char* base, const char* ext);
// Copies the installed pair into the current directory as base.HLP and base.NDX, under the
// pair's lock. false (errno kept) when it cannot be read or written.
bool help_copy_installed(const char* base);

}  // namespace dz
