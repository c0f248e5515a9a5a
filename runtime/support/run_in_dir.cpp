#include "runtime/support/run_in_dir.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include <string>
#include <vector>

#include "runtime/platform/programs.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"
#include "runtime/support/exit_notes.h"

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
    // The screen says the program cannot start; where it was looked for, and why it did not
    // start, are said at the shell.
    if (result < 0) {
        const std::vector<std::string> words = platform::split_words(command);
        exit_note("Can't execute %s: %s", words.empty() ? command : words[0].c_str(),
                  platform::last_start_failure().c_str());
    }
    const bool restored = !saved || chdir(directory) == 0;
    screen_resume();
    // The directory went away while the child ran: say so, and go on where we are.
    if (!restored) pause_message("Change Working Directory Error");
    return result;
}

}  // namespace dz
