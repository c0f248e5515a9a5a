#include "runtime/platform/scripted_keys.h"

#include <cstdio>
#include <unistd.h>

namespace dz::platform {

bool scripted_keys::read(bios_key& key) {
    if (queue.empty()) {
        if (ended_is_input_end) return false;
        std::fputs("key script ran out\n", stderr);
        _exit(1);
    }
    key = queue.front();
    queue.pop_front();
    return true;
}

void scripted_keys::push_text(const char* text) {
    for (; *text; ++text) {
        if (*text == '\r')
            push(13, 28);
        else
            push(static_cast<uint8_t>(*text), 0);
    }
}

}  // namespace dz::platform
