#include "runtime/data/access/exit_words.h"

#include <cstdio>
#include <string>

#include "runtime/data/access/server_module.h"
#include "runtime/data/record/btrv.h"

namespace dz {

void tell_exit_words() {
    const std::string words = btrv_exit_words();
    if (!words.empty()) std::fputs(words.c_str(), stderr);
    if (const std::string& failed = server_module_failure(); !failed.empty())
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, failed.c_str());
}

}  // namespace dz
