#include "runtime/platform/scripted_keys.h"

namespace dz::platform {

bool scripted_keys::read(bios_key& key) {
    if (queue.empty()) return false;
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
