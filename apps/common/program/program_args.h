// The programs' command line: the screen programs take no arguments but answer --help and
// --version on standard output before the terminal is touched, and refuse anything else
// with a usage line on standard error and exit status 2; a tool with commands of its own
// gives its synopsis and details for the same texts and reads the rest itself.
#pragma once
#include <cstdio>

namespace dz {

struct program_help {
    const char* name;
    const char* purpose;   // "the <purpose>." after the product name
    const char* synopsis;  // the usage lines after "Usage: "; null for the bare name
    const char* details;   // what it works on, before the option lines
    const char* environment = nullptr;  // the variables it reads, after them
    const char* options = nullptr;      // option lines of its own, after the common ones
};

// Prints the usage or version text and exits with status 0 when an argument before any
// "--" asks for one; otherwise returns and the program reads its arguments.
void program_args(int argc, char** argv, const program_help& help);
// A screen program's: as above, and --no-mouse leaves the mouse and paste to the terminal
// (DZ_MOUSE=0, for this program and those it starts); then exits with status 2 after a
// usage line for any other argument; otherwise returns and the program runs as usual.
void program_args(int argc, char** argv, const char* name, const char* purpose);

// The usage lines and a pointer to --help, for a command line the program refuses.
void program_usage(std::FILE* to, const program_help& help);

}  // namespace dz
