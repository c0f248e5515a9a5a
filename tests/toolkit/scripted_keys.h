// A key source fed by the test: BIOS pairs are queued and read in order.
// A read from an empty queue is a test whose script ran out: it fails the test process
// (status 1), since the library would otherwise end the program orderly, which looks like
// a pass. A test of the end-of-input path sets ended_is_input_end.
#pragma once
#include <deque>
#include "runtime/platform/keyboard.h"

namespace dz::platform {

struct scripted_keys final : key_source {
    std::deque<bios_key> queue;
    bool ended_is_input_end = false;  // true: an empty queue reads as input ended
    // An entry {0xFF, 0xFF} reads as a terminal size change.
    key_event read(bios_key& key) override;
    key_event wait_news() override;
    bool poll() override { return !queue.empty(); }

    void push(uint8_t ch, uint8_t scan) { queue.push_back({ch, scan}); }
    void push_resize() { push(0xFF, 0xFF); }
    // Printable text as its characters with scan 0; "\r" as Enter (13, scan 28).
    void push_text(const char* text);
};

// Installs a fresh scripted source as keyboard() and returns it.
scripted_keys& use_scripted_keys();

}  // namespace dz::platform
