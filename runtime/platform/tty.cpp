#include "runtime/platform/tty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/platform/mouse_modes.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/terminfo.h"

namespace dz::platform::tty {
namespace {

// Undo steps, run from the top. Their bytes are fixed strings, so a signal handler can
// write them without building anything.
enum step : int { STEP_TERMIOS, STEP_SCREEN, STEP_MOUSE };

// clang-format off
constexpr char leave_screen[] =
    "\x1b[0m"      // plain rendition
    "\x1b[0 q"     // the terminal's own cursor shape
    "\x1b[?25h"    // cursor shown
    "\x1b[?1049l"; // primary screen back
// clang-format on
constexpr char leave_screen_plain[] = "\x1b[0m\x1b[?25h\x1b[?1049l";  // no cursor-shape control
constexpr char enter_screen[] = "\x1b[?1049h\x1b[0m\x1b[H\x1b[2J";

constexpr int handled_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT,
                                   SIGBUS,  SIGFPE, SIGILL, SIGTSTP, SIGCONT, SIGWINCH};

struct tty_state {
    int out = -2;  // -2: not looked up yet
    int in = -2;
    bool opened_dev_tty = false;
    termios original{};
    bool have_original = false;
    bool handlers = false;
    bool shape_control = true;
    mouse_modes::wanted mouse =
        mouse_modes::wanted::none;      // mouse reporting and bracketed paste go with the screen
    static constexpr int undo_max = 4;  // each step is taken at most once while entered
    volatile sig_atomic_t undo[undo_max]{};
    volatile sig_atomic_t undo_count = 0;
    volatile sig_atomic_t repaint = 0;
    volatile sig_atomic_t lost = 0;
    volatile sig_atomic_t stopped_while_entered = 0;
    volatile sig_atomic_t continued = 0;  // counts SIGCONTs
    bool tstp_handled = false;
    bool entered_once = false;
} state;

void open_fds() {
    if (state.out != -2) return;
    state.out = state.in = -1;
    int dev = -1;
    auto dev_tty = [&]() {
        if (dev < 0) {
            dev = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            state.opened_dev_tty = dev >= 0;
        }
        return dev;
    };
    state.out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : dev_tty();
    state.in = isatty(STDIN_FILENO) ? STDIN_FILENO : dev_tty();
    if (state.out < 0) state.out = -1;
    if (state.in < 0) state.in = -1;
}

void raw_write(const char* data, size_t len) {
    if (state.out >= 0) write_all(state.out, data, len);
}

void push(step s) {
    // A step past the list would write past it; none is ever taken twice, so none is lost.
    if (state.undo_count >= tty_state::undo_max) return;
    state.undo[state.undo_count] = s;
    state.undo_count = state.undo_count + 1;
}

// Async-signal-safe: only write(2) and tcsetattr(3).
void run_undo() {
    while (state.undo_count > 0) {
        state.undo_count = state.undo_count - 1;
        switch (state.undo[state.undo_count]) {
            case STEP_SCREEN:
                if (state.shape_control)
                    raw_write(leave_screen, sizeof leave_screen - 1);
                else
                    raw_write(leave_screen_plain, sizeof leave_screen_plain - 1);
                break;
            case STEP_MOUSE:
                if (state.mouse == mouse_modes::wanted::all)
                    raw_write(mouse_modes::OFF, sizeof mouse_modes::OFF - 1);
                else
                    raw_write(mouse_modes::PASTE_OFF, sizeof mouse_modes::PASTE_OFF - 1);
                break;
            case STEP_TERMIOS:
                if (state.have_original && state.in >= 0) tcsetattr(state.in, TCSADRAIN, &state.original);
                break;
        }
    }
}

bool apply_input_mode() {
    if (state.in < 0 || !state.have_original) return false;
    termios raw = state.original;
    // No echo, no line editing, no signals from keys, no flow control, no CR/NL mapping,
    // no output processing (a line feed only moves down).
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Keys typed before start-up are kept.
    if (tcsetattr(state.in, TCSANOW, &raw) != 0) return false;
    push(STEP_TERMIOS);
    return true;
}

bool apply_modes() {
    if (!apply_input_mode()) return false;
    raw_write(enter_screen, sizeof enter_screen - 1);
    push(STEP_SCREEN);
    if (state.mouse == mouse_modes::wanted::all) {
        raw_write(mouse_modes::ON, sizeof mouse_modes::ON - 1);
        push(STEP_MOUSE);
    } else if (state.mouse == mouse_modes::wanted::paste_only) {
        raw_write(mouse_modes::PASTE_ON, sizeof mouse_modes::PASTE_ON - 1);
        push(STEP_MOUSE);
    }
    return true;
}

void on_signal(int sig) {
    int saved = errno;
    switch (sig) {
        case SIGWINCH: state.repaint = 1; break;
        case SIGCONT:
            state.continued = state.continued + 1;
            // Back from a stop: take the terminal again and repaint everything.
            if (state.stopped_while_entered) {
                state.stopped_while_entered = 0;
                if (state.in >= 0 && state.have_original) tcgetattr(state.in, &state.original);
                apply_modes();
                state.lost = 1;
                state.repaint = 1;
            }
            break;
        case SIGTSTP: {
            // Stop with the terminal given back; SIGCONT takes it again.
            bool was = state.undo_count > 0;
            run_undo();
            state.stopped_while_entered = was;
            signal(SIGTSTP, SIG_DFL);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTSTP);
            sigprocmask(SIG_UNBLOCK, &set, nullptr);
            raise(SIGTSTP);
            struct sigaction sa {};
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGTSTP, &sa, nullptr);
            break;
        }
        default:
            // Termination or crash: restore, then die of the same signal.
            run_undo();
            signal(sig, SIG_DFL);
            raise(sig);
            break;
    }
    errno = saved;
}

void install_handlers() {
    if (state.handlers) return;
    state.handlers = true;
    for (int sig : handled_signals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal the caller chose to ignore (nohup, job control off) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        if (sig == SIGTSTP) state.tstp_handled = true;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: a size change wakes a blocked key read
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

int output_fd() {
    open_fds();
    return state.out;
}

int input_fd() {
    open_fds();
    return state.in;
}

bool enter() {
    open_fds();
    if (state.undo_count > 0) return true;
    if (state.out < 0 || state.in < 0) return false;
    if (!state.have_original) {
        if (tcgetattr(state.in, &state.original) != 0) return false;
        state.have_original = true;
        state.shape_control = !linux_console_from_environment();
    }
    if (!state.entered_once) state.mouse = mouse_modes::wanted_from_environment();
    install_handlers();
    if (!apply_modes()) return false;
    state.entered_once = true;
    return true;
}

bool enter_input_only() {
    open_fds();
    if (state.undo_count > 0 || state.out < 0 || state.in < 0) return false;
    if (!state.have_original) {
        if (tcgetattr(state.in, &state.original) != 0) return false;
        state.have_original = true;
    }
    install_handlers();
    return apply_input_mode();
}

void leave() { run_undo(); }

bool entered() { return state.undo_count > 0; }

bool ever_entered() { return state.entered_once; }

uint8_t erase_char() {
    open_fds();
    if (!state.have_original && state.in >= 0 && tcgetattr(state.in, &state.original) == 0)
        state.have_original = true;
    if (!state.have_original) return 127;
    cc_t e = state.original.c_cc[VERASE];
    return e == _POSIX_VDISABLE ? 127 : static_cast<uint8_t>(e);
}

bool size(int& rows, int& cols) {
    open_fds();
    winsize ws{};
    if (state.out < 0 || ioctl(state.out, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    cols = ws.ws_col;
    return true;
}

void write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return;
        } else {
            return;  // the terminal is gone (hang-up): nothing more to show
        }
    }
}

bool take_repaint_request() {
    if (!state.repaint) return false;
    state.repaint = 0;
    return true;
}

bool wait_repaint_request() {
    open_fds();
    sigset_t news, old;
    sigemptyset(&news);
    sigaddset(&news, SIGWINCH);
    sigaddset(&news, SIGCONT);
    sigprocmask(SIG_BLOCK, &news, &old);
    bool hung_up = false;
    // The signals stay blocked between the look at the flag and the sleep, which unblocks
    // them atomically: a size change in between cannot be missed.
    while (!state.repaint && !hung_up) {
        pollfd p{state.in, 0, 0};  // no events asked: only a hang-up wakes it
        if (ppoll(&p, state.in >= 0 ? 1 : 0, nullptr, &old) > 0)
            hung_up = p.revents & (POLLHUP | POLLERR | POLLNVAL);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return take_repaint_request();
}

int wait_input(long timeout_ms) {
    open_fds();
    if (state.in < 0) return -1;
    sigset_t news, old;
    sigemptyset(&news);
    sigaddset(&news, SIGWINCH);
    sigaddset(&news, SIGCONT);
    sigprocmask(SIG_BLOCK, &news, &old);
    // As in wait_repaint_request: the look at the flag and the sleep are one step for the
    // signals that set it.
    int r = -1;
    errno = EINTR;  // a request standing already is what a signal during the wait would be
    if (!state.repaint || timeout_ms == 0) {  // a look without a wait misses nothing
        pollfd p{state.in, POLLIN, 0};
        timespec limit{static_cast<time_t>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000000L};
        r = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &old);
        if (r > 0) r = (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
    }
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return r < 0 ? -1 : r;
}

bool stop_job() {
    if (!state.handlers || !state.tstp_handled) return false;
    // The terminal goes back before the group stops: the shell counts the job as stopped as
    // soon as one process of it has (a menu waiting for this program) and takes the
    // terminal then.
    const bool entered = state.undo_count > 0;
    // Raw input alone (a key read with the screen handed back) comes back as raw input alone.
    bool screen = false;
    for (int i = 0; i < state.undo_count; ++i) screen = screen || state.undo[i] == STEP_SCREEN;
    run_undo();
    const sig_atomic_t before = state.continued;
    ::kill(0, SIGTSTP);  // the handler finds nothing to undo and stops (or is discarded)
    const bool stopped = state.continued != before;
    if (entered) {
        // The shell may have changed the terminal's settings meanwhile: they are the new
        // ones to give back.
        if (stopped && state.in >= 0) tcgetattr(state.in, &state.original);
        if (screen)
            apply_modes();
        else
            apply_input_mode();
        state.lost = 1;
        state.repaint = 1;
    }
    return stopped;
}

bool take_contents_lost() {
    if (!state.lost) return false;
    state.lost = 0;
    return true;
}

}  // namespace dz::platform::tty

namespace dz::platform {
mouse_modes::wanted mouse_modes::wanted_from_environment() {
    const char* m = std::getenv("DZ_MOUSE");
    if (m && std::strcmp(m, "0") == 0) return wanted::none;
    if (m && std::strcmp(m, "paste") == 0) return wanted::paste_only;
    return wanted::all;
}

void restore_terminal() { tty::leave(); }

raw_input::raw_input() : entered_(tty::enter_input_only()) {}
raw_input::~raw_input() {
    if (entered_) tty::leave();
}
}  // namespace dz::platform
