#include "runtime/data/access/exit_words.h"

#include <cstdio>
#include <string>

#include "runtime/data/record/btrv.h"

namespace dz {

void tell_exit_words() {
    const std::string words = btrv_exit_words();
    if (!words.empty()) std::fputs(words.c_str(), stderr);
}

}  // namespace dz
