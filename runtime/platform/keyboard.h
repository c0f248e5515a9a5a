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

// A mouse report: which button, pressed or released, at a 0-based screen cell.
namespace mouse {
inline constexpr uint8_t LEFT = 0, MIDDLE = 1, RIGHT = 2, WHEEL_UP = 64, WHEEL_DOWN = 65;
inline constexpr uint8_t RELEASE = 3;  // the X10 form's release names no button
}  // namespace mouse
struct mouse_report {
    uint8_t button;  // mouse::LEFT ..., the wheel's notches, or another button's number
    bool press;      // false: released
    bool motion;     // moved with the button held (reported by some terminals unasked)
    int16_t row, col;
};

// A paste, as the terminal brackets it: its characters in CP437 as typed text would bring
// them (control characters and line breaks included); what came beyond MAX is left out.
struct paste_text {
    static constexpr int MAX = 256;
    uint8_t ch[MAX];
    int16_t len;
    bool cut;  // more was pasted than is kept
};

// What a read brought.
enum class key_event : uint8_t {
    key,      // a key; the pair is filled in
    resized,  // the terminal changed size or came back from a stop: repaint everything
    ended,    // input has ended for good (no more keys ever)
    mouse,    // a mouse report: mouse() says which
    paste,    // a paste: paste() holds it
};

struct key_source {
    virtual ~key_source() = default;
    // Blocks until a key arrives or the terminal has news.
    virtual key_event read(bios_key& key) = 0;
    // Blocks until the terminal has news, leaving typed keys waiting for a later read (the
    // screen cannot be seen meanwhile, so nothing may act on them).
    virtual key_event wait_news() = 0;
    // True when a key (or a mouse report or paste) is waiting; never blocks.
    virtual bool poll() = 0;
    // After read() brought key_event::mouse or key_event::paste: what it was.
    virtual mouse_report mouse() const { return {}; }
    virtual const paste_text& paste() const;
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
