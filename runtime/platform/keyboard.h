// The keyboard seam: BIOS-style key events, a (character code, scan code) pair per key.
// The terminal source decodes terminal input; tests push scripted pairs.
#pragma once
#include <cstdint>

namespace dz::platform {

struct bios_key {
    uint8_t ch;    // character code: 0 for function and cursor keys
    uint8_t scan;  // scan code
};

struct key_source {
    virtual ~key_source() = default;
    // Blocks until a key arrives. Returns false when input has ended (no more keys ever).
    virtual bool read(bios_key& key) = 0;
    // True when a key is waiting; never blocks.
    virtual bool poll() = 0;
};

// The key source in use; created at first use (the terminal unless a test installed one).
key_source& keyboard();

// The event "the screen must be repainted" (SIGWINCH); read and cleared by get_key.
bool take_resize_event();

}  // namespace dz::platform
