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

bool open_registry(registry& file, bool create) {
    const int16_t st = file.open(create);
    if (st != BS_OK) complain_status(st);
    return st == BS_OK;
}

}  // namespace dz
