// Terminal input bytes to BIOS key pairs (character code, scan code): the escape sequences
// of xterm, VTE, rxvt, the Linux console, tmux and screen, Backspace by the erase character,
// a lone Esc after a short delay, Alt forms, UTF-8 to CP437. Time is given by the caller.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/keyboard.h"

namespace dz::platform {

class key_decoder {
public:
    // erase: the byte the terminal sends for Backspace; utf8: input is UTF-8 (else Latin-1);
    // esc_delay_ms: how long an incomplete sequence waits for its next byte; linux_console:
    // CSI 25~..34~ are the console's shifted F1..F8 (elsewhere rxvt's shifted F3..F10).
    key_decoder(uint8_t erase, bool utf8, long esc_delay_ms, bool linux_console = false);

    // Bytes read at time now_ms (milliseconds on any steady clock); at most room() are kept.
    size_t room() const { return CAPACITY - len_; }
    void feed(const uint8_t* data, size_t len, long now_ms);
    // The next key when one is complete (or an incomplete sequence has timed out at now_ms).
    // Unknown sequences are dropped whole.
    bool next(bios_key& key, long now_ms);
    // Milliseconds until pending bytes time out (0: they have), -1 when none are pending.
    long wait_ms(long now_ms) const;

private:
    static constexpr size_t CAPACITY = 256;
    uint8_t buf_[CAPACITY];
    size_t len_ = 0;
    long last_ms_ = 0;
    uint8_t erase_;
    bool utf8_;
    long delay_;
    bool console_;
};

// The Esc delay this session wants: 25 ms, 100 ms over SSH.
long esc_delay_from_environment();

}  // namespace dz::platform
