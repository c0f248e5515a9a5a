// The keyboard seam: BIOS-style key events, a (character code, scan code) pair per key, and
// the terminal's own news (a size change, a return from a stop) reported as what it is.
// The terminal source decodes terminal input; tests push scripted pairs.
#pragma once
#include <cstdint>

namespace dz::platform {

// Scan codes of the function and cursor keys as the BIOS reports them unshifted; the key
// decoder makes them and the key layer reads them.
namespace scan {
inline constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68,
                         F11 = 133, F12 = 134;
inline constexpr uint8_t HOME = 71, UP = 72, PGUP = 73, LEFT = 75, CENTRE = 76, RIGHT = 77, END = 79, DOWN = 80,
                         PGDN = 81, INS = 82, DEL = 83;
}  // namespace scan

struct bios_key {
    uint8_t ch;    // character code: 0 for function and cursor keys
    uint8_t scan;  // scan code
};

// What a read brought.
enum class key_event : uint8_t {
    key,      // a key; the pair is filled in
    resized,  // the terminal changed size or came back from a stop: repaint everything
    ended,    // input has ended for good (no more keys ever)
};

struct key_source {
    virtual ~key_source() = default;
    // Blocks until a key arrives or the terminal has news.
    virtual key_event read(bios_key& key) = 0;
    // Blocks until the terminal has news, leaving typed keys waiting for a later read (the
    // screen cannot be seen meanwhile, so nothing may act on them).
    virtual key_event wait_news() = 0;
    // True when a key is waiting; never blocks.
    virtual bool poll() = 0;
};

// The key source in use; created at first use (the terminal unless a test installed one).
key_source& keyboard();

// Makes k (owned from now on) the key source in use; for tests and benchmarks.
void install_keys(key_source* k);

// Raw input while it lives, the screen left as it is: a key read while the window screen is
// handed back (a message on the plain terminal) is one keypress, as at any prompt, not a
// line. Nothing happens when the terminal is in raw mode already or there is none.
class raw_input {
public:
    raw_input();
    ~raw_input();
    raw_input(const raw_input&) = delete;
    raw_input& operator=(const raw_input&) = delete;

private:
    bool entered_;
};

}  // namespace dz::platform
