#include "tests/e2e/harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

extern char** environ;

namespace dz::e2e {
namespace {

using clock_type = std::chrono::steady_clock;

long elapsed_ms(clock_type::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count();
}

void append_utf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

colour convert(VTermColor c, bool foreground) {
    colour out;
    out.is_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        out.index = c.indexed.idx;
    } else {
        out.r = c.rgb.red;
        out.g = c.rgb.green;
        out.b = c.rgb.blue;
    }
    return out;
}

int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* props = static_cast<session::terminal_props*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) props->visible = val->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) props->shape = val->number;
    return 1;
}

// Answers the terminal's replies (device attributes and the like) back to the program.
void on_output(const char* s, size_t len, void* user) {
    int fd = *static_cast<int*>(user);
    while (len > 0) {
        ssize_t n = ::write(fd, s, len);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        s += n;
        len -= static_cast<size_t>(n);
    }
}

// What a process waits for, read from /proc: true when it waits for something only the
// test can give (a key: a blocking read or poll of the terminal; a child; a continue after
// a stop) or has ended. A process that runs, sleeps for a time (an Esc delay, a lock wait,
// a write to disk) is busy. Where /proc cannot say, it counts as waiting: the wait then
// rests on quiet output alone.
bool process_waits_for_input(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;  // gone
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    if (state == 'T' || state == 't' || state == 'Z' || state == 'X') return true;
    if (state != 'S') return false;
    std::ifstream sys("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(sys >> first)) return true;
    if (first == "running") return false;
    long nr = std::strtol(first.c_str(), nullptr, 10);
    unsigned long args[6] = {};
    for (auto& a : args) {
        std::string v;
        if (!(sys >> v)) return true;
        a = std::strtoul(v.c_str(), nullptr, 16);
    }
    switch (nr) {
#ifdef SYS_poll
        case SYS_poll: return static_cast<int>(args[2]) < 0;  // no timeout
#endif
        case SYS_ppoll: return args[2] == 0;  // no timeout
        case SYS_read:
        case SYS_wait4:
        case SYS_waitid:
        case SYS_rt_sigsuspend: return true;
        default: return false;
    }
}

// The program and every process it started, as /proc lists their children.
void family(pid_t pid, std::vector<pid_t>& out, int depth = 0) {
    out.push_back(pid);
    if (depth > 8) return;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child;
    while (children >> child) family(child, out, depth + 1);
}

}  // namespace

namespace keys {
std::string f(int n) {
    static const char* forms[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
                                  "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
    return n >= 1 && n <= 12 ? forms[n - 1] : "";
}
}  // namespace keys

std::string program_path(const char* name) { return std::string(DZ_BIN_DIR) + "/" + name; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int colour::pc() const {
    // ANSI order black, red, green, yellow, blue, magenta, cyan, white -> PC order.
    static constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (index < 0 || index > 15) return -1;
    return ansi_to_pc[index & 7] | (index & 8);
}

session::session(const options& opt) : rows_(opt.rows), cols_(opt.cols) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, on_termprop,
                                                   nullptr, nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(screen_, &callbacks, &props_);
    vterm_screen_reset(screen_, 1);

    // The environment: ours, with a fixed terminal type and locale, then the test's.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v = *e;
        auto name = v.substr(0, v.find('='));
        bool drop = name == "TERM" || name == "LANG" || name.substr(0, 3) == "LC_" || name == "COLORTERM" ||
                    name == "NO_COLOR" || name == "SSH_CONNECTION" || name == "SSH_TTY" || name == "COLUMNS" ||
                    name == "LINES";
        for (auto& u : opt.unset) drop = drop || name == u;
        for (auto& kv : opt.env) drop = drop || name == kv.first;
        if (!drop) env.emplace_back(v);
    }
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("LANG=C.UTF-8");
    env.emplace_back("LC_ALL=C.UTF-8");
    for (auto& kv : opt.env) {
        bool removed = false;
        for (auto& u : opt.unset) removed = removed || u == kv.first;
        // A test's TERM or locale replaces ours: the first of two entries is the one seen.
        std::erase_if(
            env, [&](const std::string& e) { return e.compare(0, kv.first.size() + 1, kv.first + "=") == 0; });
        if (!removed) env.push_back(kv.first + "=" + kv.second);
    }
    for (auto& u : opt.unset)
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, u.size() + 1, u + "=") == 0; });

    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = opt.program;
    std::vector<std::string> args = opt.args;
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    pid_t pid = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid < 0) {
        master_ = -1;
        return;
    }
    if (pid == 0) {
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    vterm_output_set_callback(vt_, on_output, &master_);
}

namespace {
session::options make_options(std::string program, std::vector<std::string> args, std::string cwd) {
    session::options o;
    o.program = std::move(program);
    o.args = std::move(args);
    o.cwd = std::move(cwd);
    return o;
}
}  // namespace

session::session(std::string program, std::vector<std::string> args, std::string cwd)
    : session(make_options(std::move(program), std::move(args), std::move(cwd))) {}

session::~session() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (vt_) vterm_free(vt_);
}

void session::send(std::string_view bytes) {
    if (master_ < 0) return;
    on_output(bytes.data(), bytes.size(), &master_);
}

void session::press(std::string_view key, int quiet_ms) {
    send(key);
    settle(quiet_ms);
}

bool session::pump(int timeout_ms) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r <= 0) return false;
    bool got = false;
    char buf[8192];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            output_.append(buf, static_cast<size_t>(n));
            vterm_input_write(vt_, buf, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN: all read; EIO: the program closed the terminal (it ended).
        if (!got && n <= 0 && errno != EAGAIN) {
            // Nothing more will come: do not spin on a hung-up terminal.
            usleep(static_cast<useconds_t>(timeout_ms > 0 ? (timeout_ms < 20 ? timeout_ms : 20) * 1000 : 0));
        }
        break;
    }
    return got;
}

bool session::waits_for_input() const {
    if (pid_ <= 0 || exited_) return true;
    std::vector<pid_t> all;
    family(pid_, all);
    for (pid_t p : all)
        if (!process_waits_for_input(p)) return false;
    return true;
}

bool session::settle(int quiet_ms, int max_ms) {
    auto start = clock_type::now();
    auto last = start;
    for (;;) {
        long since = elapsed_ms(last);
        // Quiet output alone is not enough on a loaded machine: a program that has not yet
        // read the last key, or is still writing to disk, says nothing meanwhile.
        if (since >= quiet_ms && waits_for_input()) {
            // What it wrote just before it sat down to wait may still be on its way through
            // the terminal: taken in, the quiet starts again.
            if (!pump(5)) return true;
            last = clock_type::now();
            continue;
        }
        if (elapsed_ms(start) >= max_ms) return since >= quiet_ms;
        long slice = since < quiet_ms ? quiet_ms - since : 10;
        if (pump(static_cast<int>(slice))) last = clock_type::now();
    }
}

bool session::wait_for_text(int row, std::string_view text, int max_ms) {
    auto start = clock_type::now();
    for (;;) {
        std::string have = row > 0 ? row_text(row) : screen_text();
        if (have.find(text) != std::string::npos) return true;
        long left = max_ms - elapsed_ms(start);
        if (left <= 0) return false;
        pump(static_cast<int>(left < 20 ? left : 20));
    }
}

cell_info session::cell(int row, int col) const {
    cell_info info;
    VTermScreenCell c{};
    VTermPos pos{row - 1, col - 1};
    if (row < 1 || row > rows_ || col < 1 || col > cols_ || !vterm_screen_get_cell(screen_, pos, &c)) {
        info.text = " ";
        return info;
    }
    info.ch = c.chars[0] ? c.chars[0] : U' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(info.text, c.chars[i]);
    if (info.text.empty()) info.text = " ";
    info.fg = convert(c.fg, true);
    info.bg = convert(c.bg, false);
    info.bold = c.attrs.bold;
    info.underline = c.attrs.underline != 0;
    info.blink = c.attrs.blink;
    info.reverse = c.attrs.reverse;
    return info;
}

std::string session::row_text(int row) const {
    std::string s;
    for (int c = 1; c <= cols_; ++c) s += cell(row, c).text;
    return s;
}

std::string session::screen_text() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) {
        s += row_text(r);
        s += '\n';
    }
    return s;
}

std::string session::picture() const {
    std::string s;
    auto colour_text = [](const colour& c) {
        if (c.is_default) return std::string("d");
        if (c.index >= 0) return std::to_string(c.index);
        return std::to_string(c.r) + "." + std::to_string(c.g) + "." + std::to_string(c.b);
    };
    for (int r = 1; r <= rows_; ++r) {
        for (int c = 1; c <= cols_; ++c) {
            const cell_info i = cell(r, c);
            // A blank's foreground, bold and blink do not show.
            const bool blank = i.text == " " && !i.underline && !i.reverse;
            s += i.text + "/" + (blank ? "" : colour_text(i.fg)) + "/" + colour_text(i.bg) +
                 (i.bold && !blank ? "b" : "") + (i.underline ? "u" : "") + (i.blink && !blank ? "k" : "") +
                 (i.reverse ? "r" : "") + " ";
        }
        s += '\n';
    }
    return s;
}

bool session::wait_for_picture(const std::string& want, int max_ms) {
    auto start = clock_type::now();
    for (;;) {
        if (picture() == want) return true;
        long left = max_ms - elapsed_ms(start);
        if (left <= 0) return false;
        pump(static_cast<int>(left < 20 ? left : 20));
    }
}

std::string picture_difference(const std::string& want, const std::string& got) {
    if (want == got) return "";
    size_t a = 0, b = 0;
    for (int row = 1;; ++row) {
        size_t ea = want.find('\n', a), eb = got.find('\n', b);
        std::string la = want.substr(a, ea == std::string::npos ? ea : ea - a);
        std::string lb = got.substr(b, eb == std::string::npos ? eb : eb - b);
        if (la != lb) return "row " + std::to_string(row) + "\nwant: " + la + "\ngot:  " + lb;
        if (ea == std::string::npos || eb == std::string::npos) return "different lengths";
        a = ea + 1;
        b = eb + 1;
    }
}

void session::write_from_outside(std::string_view bytes) {
    if (master_ < 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    on_output(bytes.data(), bytes.size(), &fd);
    ::close(fd);
}

int session::cursor_row() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.row + 1;
}

int session::cursor_col() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.col + 1;
}

bool session::running() {
    if (pid_ <= 0 || exited_) return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
        pump(0);  // the last output
        return false;
    }
    return true;
}

int session::wait_exit(int max_ms) {
    auto start = clock_type::now();
    while (running()) {
        if (elapsed_ms(start) >= max_ms) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            status_ = -1;
            return -1;
        }
        pump(10);
    }
    while (pump(0)) {
    }
    return status_;
}

void session::send_signal(int sig) {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void session::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

bool session::terminal_raw() const {
    termios t{};
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return false;
    return !(t.c_lflag & (ICANON | ECHO));
}

std::string session::dump() const {
    std::string s = "+" + std::string(static_cast<size_t>(cols_), '-') + "+\n";
    for (int r = 1; r <= rows_; ++r) s += "|" + row_text(r) + "|\n";
    return s + "+" + std::string(static_cast<size_t>(cols_), '-') + "+\n";
}

}  // namespace dz::e2e
