// Chooses the display and the key source at first use: the terminal, unless a test or a
// benchmark installed the in-memory ones before.
#include <memory>

#include "runtime/platform/terminal.h"
#include "runtime/platform/terminal_display.h"

namespace dz::platform {
namespace {
struct devices {
    std::unique_ptr<display> screen;
    std::unique_ptr<key_source> keys;
} state;
}  // namespace

display& video() {
    if (!state.screen) state.screen.reset(make_terminal_display());
    return *state.screen;
}

key_source& keyboard() {
    if (!state.keys) state.keys.reset(make_terminal_keys());
    return *state.keys;
}

void install_display(display* d) { state.screen.reset(d); }

void install_keys(key_source* k) { state.keys.reset(k); }

void video_end() { restore_terminal(); }

const paste_text& key_source::paste() const {
    static const paste_text none{};
    return none;
}

}  // namespace dz::platform
