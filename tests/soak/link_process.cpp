#include "tests/soak/link_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace dz::soak {

namespace {

bool read_all(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const void* from, size_t n) {
    const auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The proxy's process: its port first, then one byte back for each order it took; it
// ends when the soak's end of the pipe closes (the soak ended, however it ended).
[[noreturn]] void serve(const std::string& host, int target_port, int orders, int answers) {
    {
        test::delay_proxy proxy(host, target_port, std::chrono::microseconds(0));
        const int port = proxy.started() ? proxy.port() : -1;
        if (write_all(answers, &port, sizeof port) && port > 0)
            for (char c; read_all(orders, &c, 1);) {
                switch (c) {
                    case 'f': proxy.set_mode(test::delay_proxy::mode::forward); break;
                    case 'z': proxy.set_mode(test::delay_proxy::mode::frozen); break;
                    case 'b': proxy.set_mode(test::delay_proxy::mode::black_hole); break;
                    case 'c': proxy.cut(); break;
                    default: break;
                }
                if (!write_all(answers, &c, 1)) break;
            }
    }  // the proxy's thread stopped here
    // No exit handler of the soak runs in this process.
    ::_exit(0);
}

}  // namespace

link_process::link_process(const std::string& target_host, int target_port) {
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0) return;
    if (::pipe2(up, O_CLOEXEC) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        serve(target_host, target_port, down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    if (pid_ < 0 || !read_all(from_, &port_, sizeof port_)) port_ = -1;
}

link_process::~link_process() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0)
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
}

void link_process::order(char c) {
    char taken = 0;
    if (to_ < 0 || !write_all(to_, &c, 1)) return;
    (void)read_all(from_, &taken, 1);
}

void link_process::set_mode(test::delay_proxy::mode m) {
    order(m == test::delay_proxy::mode::forward ? 'f' : m == test::delay_proxy::mode::frozen ? 'z' : 'b');
}

void link_process::cut() { order('c'); }

}  // namespace dz::soak
