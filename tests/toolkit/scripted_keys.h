// A key source fed by the test: BIOS pairs are queued and read in order.
// A read from an empty queue is a test whose script ran out: it throws key_script_ran_out,
// which fails that test and lets the others run, since the library would otherwise end the
// program orderly, which looks like a pass. A test of the end-of-input path sets
// ended_is_input_end.
#pragma once
#include <deque>
#include <stdexcept>
#include <string>

#include "runtime/platform/keyboard.h"

namespace dz::platform {

struct key_script_ran_out : std::runtime_error {
    key_script_ran_out() : std::runtime_error("key script ran out") {}
};

struct scripted_keys final : key_source {
    std::deque<bios_key> queue;
    bool ended_is_input_end = false;  // true: an empty queue reads as input ended
    // An entry {0xFF, 0xFF} reads as a terminal size change, {0xFF, 0xFE} as the next of
    // mice, {0xFF, 0xFD} as the next of pastes.
    key_event read(bios_key& key) override;
    key_event wait_news() override;
    bool poll() override { return !queue.empty(); }
    mouse_report mouse() const override { return last_mouse; }
    const paste_text& paste() const override { return last_paste; }

    void push(uint8_t ch, uint8_t scan) { queue.push_back({ch, scan}); }
    void push_resize() { push(0xFF, 0xFF); }
    // A left click (press, then release) at a 1-based screen row and column.
    void push_click(int row, int col);
    // A left press alone (what acts; the release of a click that ends a dialog goes to the
    // next reader).
    void push_press(int row, int col);
    // A notch of the wheel: up (true) or down.
    void push_wheel(bool up, int row = 12, int col = 40);
    void push_mouse(const mouse_report& m);
    // A bracketed paste of these bytes (CP437 as the decoder gives them).
    void push_paste(const std::string& text);

    std::deque<mouse_report> mice;
    std::deque<std::string> pastes;
    mouse_report last_mouse{};
    paste_text last_paste{};
    // Printable text as its characters with scan 0; "\r" as Enter (13, scan 28).
    void push_text(const char* text);
};

// Installs a fresh scripted source as keyboard() and returns it.
scripted_keys& use_scripted_keys();

}  // namespace dz::platform
