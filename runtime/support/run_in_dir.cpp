#include "runtime/support/run_in_dir.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "runtime/platform/programs.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

constexpr int COMMAND_SIZE = 126;
// Room for any Linux working directory: a short buffer would make the query fail in deep
// directories and leave the menu in whatever directory the child chose.
constexpr int DIRECTORY_SIZE = 4096;

}  // namespace

int run_in_dir(const char* format, ...) {
    char command[COMMAND_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(command, sizeof command, format, args);
    va_end(args);

    char directory[DIRECTORY_SIZE];
    const bool saved = getcwd(directory, sizeof directory) != nullptr;
    if (!saved) pause_message("Change Working Directory Error");

    screen_suspend();
    const int result = platform::run_command(command);
    const bool restored = !saved || chdir(directory) == 0;
    screen_resume();
    // The directory went away while the child ran: say so, and go on where we are.
    if (!restored) pause_message("Change Working Directory Error");
    return result;
}

}  // namespace dz
