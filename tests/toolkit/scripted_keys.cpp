#include "tests/toolkit/scripted_keys.h"

#include <cstdio>
#include <unistd.h>

namespace dz::platform {

namespace {
[[noreturn]] void script_ran_out() {
    std::fputs("key script ran out\n", stderr);
    _exit(1);
}
}  // namespace

key_event scripted_keys::read(bios_key& key) {
    if (queue.empty()) {
        if (ended_is_input_end) return key_event::ended;
        script_ran_out();
    }
    key = queue.front();
    queue.pop_front();
    return key.ch == 0xFF && key.scan == 0xFF ? key_event::resized : key_event::key;
}

// Keys before the next size change stay queued.
key_event scripted_keys::wait_news() {
    for (auto it = queue.begin(); it != queue.end(); ++it)
        if (it->ch == 0xFF && it->scan == 0xFF) {
            queue.erase(it);
            return key_event::resized;
        }
    if (ended_is_input_end) return key_event::ended;
    script_ran_out();
}

scripted_keys& use_scripted_keys() {
    auto* k = new scripted_keys;
    install_keys(k);
    return *k;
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
