// The key source on the controlling terminal: reads bytes without blocking the decoder's
// Esc delay, hands out BIOS pairs, reports a window-size change or a return from a stop as
// such, and stops the job on Ctrl-Z.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "runtime/platform/cp437.h"
#include "runtime/platform/key_decoder.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/terminfo.h"
#include "runtime/platform/tty.h"

namespace dz::platform {
namespace {

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Raw mode turns the terminal's suspend key into a plain byte; it keeps its Unix meaning.
constexpr uint8_t CTRL_Z = 26;

class terminal_keys final : public key_source {
public:
    terminal_keys()
        : decoder_(tty::erase_char(), locale_is_utf8(), esc_delay_from_environment(),
                   linux_console_from_environment(), read_terminal_caps(std::getenv("TERM")).kbs) {}

    // The caller flushes the display before it waits (get_key does).
    key_event read(bios_key& key) override {
        for (;;) {
            // A size change goes before keys typed after it: they are meant for the new screen.
            if (tty::take_repaint_request()) return key_event::resized;
            key_decoder::input in{};
            if (take(in)) {
                if (in.what == key_event::key && in.key.ch == CTRL_Z) {
                    tty::stop_job();  // back from the stop, a repaint request stands
                    continue;
                }
                key = in.key;
                mouse_ = in.mouse;
                if (in.what == key_event::paste) paste_ = held_paste_;
                return in.what;
            }
            if (ended_) return key_event::ended;
            if (!wait_and_fill(decoder_.wait_ms(now_ms()))) return key_event::ended;
        }
    }

    key_event wait_news() override {
        if (tty::wait_repaint_request()) return key_event::resized;
        return key_event::ended;
    }

    bool poll() override {
        if (!held_) wait_and_fill(0);
        if (!take_into_held()) return false;
        if (held_in_.what != key_event::key || held_in_.key.ch != CTRL_Z) return true;
        held_ = false;
        tty::stop_job();
        return false;
    }

    mouse_report mouse() const override { return mouse_; }
    const paste_text& paste() const override { return paste_; }

private:
    bool take(key_decoder::input& in) {
        if (held_) {
            in = held_in_;
            held_ = false;
            return true;
        }
        return next(in);
    }
    bool take_into_held() {
        if (!held_ && next(held_in_)) held_ = true;
        return held_;
    }
    // A paste is copied out at once: the decoder's own copy goes with its next input.
    bool next(key_decoder::input& in) {
        if (!decoder_.next(in, now_ms())) return false;
        if (in.what == key_event::paste) held_paste_ = decoder_.paste();
        return true;
    }

    // Waits up to timeout ms (-1: until something happens) and feeds what arrived.
    // False when the input has ended for good.
    bool wait_and_fill(long timeout) {
        int fd = tty::input_fd();
        if (fd < 0) {
            ended_ = true;
            return false;
        }
        int r = tty::wait_input(timeout);
        if (r < 0) return errno == EINTR;
        if (r == 0) return true;
        {
            uint8_t buf[256];
            size_t room = decoder_.room();
            if (room == 0) return true;
            ssize_t n = ::read(fd, buf, room < sizeof buf ? room : sizeof buf);
            if (n > 0) {
                decoder_.feed(buf, static_cast<size_t>(n), now_ms());
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ended_ = true;  // hang-up or end of input
                return take_into_held();
            }
        }
        return true;
    }

    key_decoder decoder_;
    key_decoder::input held_in_{};
    bool held_ = false;
    paste_text held_paste_{};
    mouse_report mouse_{};
    paste_text paste_{};
    bool ended_ = false;
};

}  // namespace

key_source* make_terminal_keys() {
    // Raw input from the start, unless the display took the terminal already: a stop that
    // has given it back since must not be undone here, its continue takes it again.
    if (!tty::ever_entered()) tty::enter();
    return new terminal_keys;
}

}  // namespace dz::platform
