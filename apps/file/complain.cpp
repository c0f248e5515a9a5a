#include <cstdarg>
#include <cstdio>
#include <string>

#include "apps/file/file_command.h"
#include "apps/file/registry.h"
#include "apps/file/script_text.h"

namespace dz {

void complain(const char* format, ...) {
    std::fflush(stdout);
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // A message quotes names, arguments and rows from outside: escaped, so that none of it
    // acts on the terminal.
    std::fputs(("dzfile: " + quoted_input(text, text.size()) + "\n").c_str(), stderr);
}

void complain_status(int16_t status) {
    complain("%s: %s", registry_file_name().c_str(), status_text(status).c_str());
}

bool say_wait(const btrv_wait_news& news) {
    if (news.phase != wait_phase::begins) return true;
    if (news.cause == wait_cause::server)
        complain("waiting for the server ...");
    else
        complain("%s: in use by %s - waiting ...", registry_file_name().c_str(),
                 news.holder && *news.holder ? news.holder : "another user");
    return true;
}

bool open_registry(registry& file, bool create) {
    btrv_set_wait_hook(say_wait);
    const int16_t st = file.open(create);
    if (st != BS_OK) complain_status(st);
    return st == BS_OK;
}

}  // namespace dz
