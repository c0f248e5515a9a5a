#include "tests/soak/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz::soak {

namespace {
platform::memory_display* child_screen = nullptr;
int child_fd = -1;

// The library ends the program when a message waits for a key that never comes.
void report_message() {
    if (!child_screen || child_fd < 0) return;
    std::string row(child_screen->row_text(23), 80);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    size_t from = row.find_first_not_of(' ');
    say(child_fd, "MSG %s", from == std::string::npos ? "" : row.c_str() + from);
}
}  // namespace

void say(int fd, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    for (ssize_t w; (w = ::write(fd, line, static_cast<size_t>(n))) < 0 && errno == EINTR;) {
    }
}

child::child(const std::function<void(int fd)>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        child_screen = &platform::use_memory_display();
        platform::use_scripted_keys().ended_is_input_end = true;
        child_fd = fds[1];
        std::atexit(report_message);
        body(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    fd_ = fds[0];
    if (pid_ < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

child::~child() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
}

bool child::pump(int timeout_ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[8192];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
        text_.append(buf, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    ::close(fd_);
    fd_ = -1;
    return false;
}

void child::kill_now() {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL);
}

int child::finish() {
    while (pump(-1)) {
    }
    if (pid_ > 0 && status_ < 0) {
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 255;
    }
    return status_;
}

std::vector<std::string> child::lines() const {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text_.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text_.substr(at, nl - at));
    return out;
}

std::string message_of(const child& c) {
    for (const auto& l : c.lines())
        if (l.rfind("MSG ", 0) == 0) return l.substr(4);
    return "";
}

}  // namespace dz::soak
