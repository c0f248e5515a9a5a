#include "runtime/base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/platform/display.h"

namespace dz {

void fatal(const char* format, ...) {
    char text[80];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Restore first: on the alternate screen in raw mode the message would vanish.
    platform::video_end();
    std::fputs(text, stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace dz
