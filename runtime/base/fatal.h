// The fatal end: message to stderr, exit status 1.
#pragma once

namespace dz {

// Restores the terminal, writes the formatted message (at most 79 characters) to stderr,
// flushes stdout and stderr and exits with status 1.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dz
