// The key source on the controlling terminal: reads bytes without blocking the decoder's
// Esc delay, hands out BIOS pairs, reports a window-size change or a return from a stop as
// such, and stops the job on Ctrl-Z.
#include <cerrno>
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
                   linux_console_from_environment()) {}

    // The caller flushes the display before it waits (get_key does).
    key_event read(bios_key& key) override {
        for (;;) {
            // A size change goes before keys typed after it: they are meant for the new screen.
            if (tty::take_repaint_request()) return key_event::resized;
            if (take(key)) {
                if (key.ch != CTRL_Z) return key_event::key;
                tty::stop_job();  // back from the stop, a repaint request stands
                continue;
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
        if (held_key_.ch != CTRL_Z) return true;
        held_ = false;
        tty::stop_job();
        return false;
    }

private:
    bool take(bios_key& key) {
        if (held_) {
            key = held_key_;
            held_ = false;
            return true;
        }
        return decoder_.next(key, now_ms());
    }
    bool take_into_held() {
        if (!held_ && decoder_.next(held_key_, now_ms())) held_ = true;
        return held_;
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
    bios_key held_key_{0, 0};
    bool held_ = false;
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
