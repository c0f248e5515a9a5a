// The programs' command line: they take no arguments, but answer --help and --version on
// standard output before the terminal is touched. Anything else is refused with a usage
// line on standard error and exit status 2.
#pragma once

namespace dz {

// Prints the usage or version text and exits with status 0 when argv asks for one; exits
// with status 2 after a usage line for any other argument; otherwise returns and the
// program runs as usual.
void program_args(int argc, char** argv, const char* name, const char* purpose);

}  // namespace dz
