// Chooses the display and the key source at first use: the terminal, unless a test or a
// benchmark installed the in-memory ones before.
#include <memory>

#include "runtime/platform/memory_display.h"
#include "runtime/platform/scripted_keys.h"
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

memory_display& use_memory_display() {
    auto* m = new memory_display;
    state.screen.reset(m);
    return *m;
}

scripted_keys& use_scripted_keys() {
    auto* k = new scripted_keys;
    state.keys.reset(k);
    return *k;
}

}  // namespace dz::platform
