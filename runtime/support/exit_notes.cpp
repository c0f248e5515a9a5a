#include "runtime/support/exit_notes.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace dz {

namespace {

struct notes_state {
    std::vector<std::string> lines;
} notes;

}  // namespace

void exit_note(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string line = std::string(program_invocation_short_name) + ": " + text;
    for (const auto& l : notes.lines)
        if (l == line) return;
    notes.lines.push_back(line);
}

void exit_notes_write() {
    for (const auto& l : notes.lines) std::fprintf(stderr, "%s\n", l.c_str());
    std::fflush(stderr);
    notes.lines.clear();
}

}  // namespace dz
