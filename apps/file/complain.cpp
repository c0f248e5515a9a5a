#include <cstdarg>
#include <cstdio>

#include "apps/file/file_command.h"
#include "apps/file/registry.h"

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
