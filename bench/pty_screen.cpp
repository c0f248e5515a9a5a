#include "bench/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace dz::bench {

namespace {
using clock_type = std::chrono::steady_clock;
long ms_since(clock_type::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t).count());
}
}  // namespace

pty_screen::pty_screen(const std::string& program, const std::string& cwd,
                       const std::vector<std::pair<std::string, std::string>>& env, const std::string& arg) {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    const pid_t pid = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid < 0) {
        master_ = -1;
        return;
    }
    if (pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        for (const auto& [name, value] : env) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (arg.empty())
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

pty_screen::~pty_screen() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (vt_) vterm_free(vt_);
}

void pty_screen::send(std::string_view bytes) {
    while (master_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR && errno != EAGAIN) return;
        if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool pty_screen::pump(int timeout_ms) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    bool got = false;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            vterm_input_write(vt_, buf, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (!got && errno != EAGAIN) ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);  // hung up
        return got;
    }
}

bool pty_screen::wait_for(int row, std::string_view text, int max_ms) {
    const auto start = clock_type::now();
    for (;;) {
        if ((row > 0 ? row_text(row) : dump()).find(text) != std::string::npos) return true;
        const long left = max_ms - ms_since(start);
        if (left <= 0) return false;
        pump(static_cast<int>(left < 20 ? left : 20));
    }
}

void pty_screen::settle(int quiet_ms, int max_ms) {
    const auto start = clock_type::now();
    while (ms_since(start) < max_ms && pump(quiet_ms)) {
    }
}

int pty_screen::wait_exit(int max_ms) {
    const auto start = clock_type::now();
    while (pid_ > 0 && !exited_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (ms_since(start) > max_ms) return -1;
        pump(20);
    }
    return -1;
}

std::string pty_screen::row_text(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell)) break;
        const uint32_t ch = cell.chars[0];
        s += ch == 0 ? ' ' : ch < 128 ? static_cast<char>(ch) : '?';
    }
    return s;
}

std::string pty_screen::dump() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += row_text(r) + "\n";
    return s;
}

}  // namespace dz::bench
