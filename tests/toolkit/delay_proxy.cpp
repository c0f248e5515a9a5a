#include "tests/toolkit/delay_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace dz::test {

namespace {

using clock_type = std::chrono::steady_clock;

struct chunk {
    clock_type::time_point due;
    std::string bytes;
    size_t sent = 0;
};

// One direction of a connection: what was read from `from`, waiting to go to `to`.
struct lane {
    int from = -1, to = -1;
    std::deque<chunk> queue;
    bool eof = false;       // `from` reads no more
    bool shut = false;      // `to` was told so
    bool to_client = false;
};

struct link {
    int client = -1, server = -1;
    lane up, down;  // client to server, server to client
    bool server_spoke_last = true;
    bool dead = false;
    ~link() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
};

void quick(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connect_to(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) quick(fd);
    return fd;
}

}  // namespace

delay_proxy::delay_proxy(std::string target_host, int target_port, std::chrono::microseconds round_trip)
    : host_(std::move(target_host)), target_port_(target_port), half_us_(round_trip.count() / 2) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

delay_proxy::~delay_proxy() {
    stop_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void delay_proxy::wake() {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

void delay_proxy::set_mode(mode m) {
    mode_.store(m);
    wake();
}

void delay_proxy::cut() {
    cut_.store(true);
    wake();
}

void delay_proxy::run() {
    std::vector<std::unique_ptr<link>> links;
    std::vector<pollfd> fds;
    char buf[65536];
    while (!stop_.load()) {
        const mode m = mode_.load();
        if (cut_.exchange(false)) links.clear();
        const auto now = clock_type::now();
        // Black hole: what waits is dropped too.
        if (m == mode::black_hole)
            for (auto& l : links) l->up.queue.clear(), l->down.queue.clear();

        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        auto earliest = clock_type::time_point::max();
        for (auto& l : links) {
            for (lane* ln : {&l->up, &l->down}) {
                short ev_from = 0;
                if (m != mode::frozen && !ln->eof) ev_from = POLLIN;
                short ev_to = 0;
                if (m == mode::forward && !ln->queue.empty()) {
                    if (ln->queue.front().due <= now)
                        ev_to = POLLOUT;
                    else if (ln->queue.front().due < earliest)
                        earliest = ln->queue.front().due;
                }
                fds.push_back({ln->from, ev_from, 0});
                fds.push_back({ln->to, ev_to, 0});
            }
        }
        timespec ts{};
        timespec* timeout = nullptr;
        if (earliest != clock_type::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - now).count();
            ts.tv_sec = wait / 1000000000;
            ts.tv_nsec = wait % 1000000000;
            timeout = &ts;
        }
        if (::ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN)
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        // Links accepted below were not polled: they wait for the next round.
        const size_t polled = links.size();
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) break;
                quick(c);
                const int s = connect_to(host_, target_port_);
                if (s < 0) {
                    ::close(c);
                    continue;
                }
                auto l = std::make_unique<link>();
                l->client = c;
                l->server = s;
                l->up.from = c, l->up.to = s;
                l->down.from = s, l->down.to = c, l->down.to_client = true;
                links.push_back(std::move(l));
                accepted_.fetch_add(1);
            }
        }
        const auto after = clock_type::now();
        const auto half = std::chrono::microseconds(half_us_.load());
        size_t i = 2;
        for (size_t j = 0; j < polled; ++j) {
            auto& l = links[j];
            for (lane* ln : {&l->up, &l->down}) {
                const pollfd& pf = fds[i++];
                const pollfd& pt = fds[i++];
                if (l->dead) continue;
                if ((pf.events & POLLIN) && (pf.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(ln->from, buf, sizeof buf, 0);
                    if (n > 0) {
                        if (m != mode::black_hole) {
                            if (!ln->to_client && l->server_spoke_last) trips_.fetch_add(1);
                            l->server_spoke_last = ln->to_client;
                            ln->queue.push_back({after + half, std::string(buf, static_cast<size_t>(n))});
                        }
                    } else if (n == 0) {
                        ln->eof = true;
                    } else if (errno != EAGAIN && errno != EINTR) {
                        l->dead = true;
                    }
                }
                if (pt.revents & POLLERR) l->dead = true;
                if (pt.revents & POLLOUT) {
                    while (!ln->queue.empty() && ln->queue.front().due <= after) {
                        chunk& c = ln->queue.front();
                        const ssize_t n = ::send(ln->to, c.bytes.data() + c.sent, c.bytes.size() - c.sent,
                                                 MSG_NOSIGNAL);
                        if (n < 0) {
                            if (errno != EAGAIN && errno != EINTR) l->dead = true;
                            break;
                        }
                        c.sent += static_cast<size_t>(n);
                        if (c.sent < c.bytes.size()) break;
                        ln->queue.pop_front();
                    }
                }
                if (ln->eof && ln->queue.empty() && !ln->shut) {
                    ::shutdown(ln->to, SHUT_WR);
                    ln->shut = true;
                }
            }
            if (l->up.shut && l->down.shut) l->dead = true;
        }
        std::erase_if(links, [](const std::unique_ptr<link>& l) { return l->dead; });
    }
}

}  // namespace dz::test
