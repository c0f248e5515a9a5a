// A key source fed by the test: BIOS pairs are queued and read in order.
// When the queue is empty read() returns false: input has ended.
#pragma once
#include <deque>
#include "runtime/platform/keyboard.h"

namespace dz::platform {

struct scripted_keys final : key_source {
    std::deque<bios_key> queue;
    bool read(bios_key& key) override;
    bool poll() override { return !queue.empty(); }

    void push(uint8_t ch, uint8_t scan) { queue.push_back({ch, scan}); }
    // Printable text as its characters with scan 0; "\r" as Enter (13, scan 28).
    void push_text(const char* text);
};

// Installs a fresh scripted source as keyboard() and returns it.
scripted_keys& use_scripted_keys();

}  // namespace dz::platform
