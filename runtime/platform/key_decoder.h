// Terminal input bytes to BIOS key pairs (character code, scan code): the escape sequences
// of xterm, VTE, rxvt, the Linux console, tmux and screen, Backspace by the erase character
// and the terminal's own Backspace key, a lone Esc after a short delay, Alt forms, UTF-8 to
// CP437; mouse reports (SGR and X10 forms) and bracketed pastes as what they are. Time is
// given by the caller.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/keyboard.h"

namespace dz::platform {

class key_decoder {
public:
    // erase: the byte the terminal sends for Backspace; utf8: input is UTF-8 (else Latin-1);
    // esc_delay_ms: how long an incomplete sequence waits for its next byte; linux_console:
    // CSI 25~..34~ are the console's shifted F1..F8 (elsewhere rxvt's shifted F3..F10);
    // backspace_key: the byte terminfo says the Backspace key sends (kbs), 0 when unknown.
    key_decoder(uint8_t erase, bool utf8, long esc_delay_ms, bool linux_console = false,
                uint8_t backspace_key = 0);

    // Bytes read at time now_ms (milliseconds on any steady clock); at most room() are kept.
    size_t room() const { return CAPACITY - len_; }
    void feed(const uint8_t* data, size_t len, long now_ms);

    // One decoded input: a key (key), a mouse report (mouse) or a paste (its text in paste()
    // until the next call).
    struct input {
        key_event what;
        bios_key key;
        mouse_report mouse;
    };
    // The next input when one is complete (or an incomplete sequence has timed out at
    // now_ms). Unknown, malformed and cut sequences are dropped whole.
    bool next(input& in, long now_ms);
    // Keys only: mouse reports and pastes are passed over.
    bool next(bios_key& key, long now_ms);
    const paste_text& paste() const { return paste_; }
    // Milliseconds until pending bytes time out (0: they have), -1 when none are pending.
    long wait_ms(long now_ms) const;

    // A paste whose closing bracket has not come this long after its last byte is over.
    static constexpr long PASTE_IDLE_MS = 1000;

private:
    static constexpr size_t CAPACITY = 256;
    bool take_paste(long now_ms);
    void consume(size_t n);

    uint8_t buf_[CAPACITY];
    size_t len_ = 0;
    long last_ms_ = 0;
    uint8_t erase_;
    bool utf8_;
    long delay_;
    bool console_;
    uint8_t backspace_;
    bool in_paste_ = false;
    paste_text paste_{};
};

// The Esc delay this session wants: 25 ms, 100 ms over SSH.
long esc_delay_from_environment();

}  // namespace dz::platform
