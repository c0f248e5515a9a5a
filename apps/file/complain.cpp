#include <cstdarg>
#include <cstdio>

#include "apps/file/file_command.h"

namespace dz {

void complain(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("dzfile: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace dz
