// The delaying proxy against an echo server of its own: bytes arrive in order and no
// sooner than the round trip, a frozen link holds them until it thaws, a black hole
// drops them, a cut ends the connection, and round trips are the client's turns.
#include "tests/toolkit/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace dz::test {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Echoes every connection back to its sender, one connection at a time.
class echo_server {
public:
    echo_server() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buf[4096];
                ssize_t n;
                while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) (void)!::send(c, buf, static_cast<size_t>(n), 0);
                ::close(c);
            }
        });
    }
    ~echo_server() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1, port_ = 0;
    std::thread thread_;
};

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What arrives within `wait`, up to `want` bytes; "<closed>" appended when the peer closed.
std::string receive(int fd, size_t want, std::chrono::milliseconds wait) {
    std::string got;
    const auto end = clock_type::now() + wait;
    while (got.size() < want && clock_type::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now());
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return got + "<closed>";
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST(DelayProxy, DelaysEachTurnByTheRoundTripAndCountsTurns) {
    echo_server echo;
    delay_proxy proxy("127.0.0.1", echo.port(), 40ms);
    ASSERT_TRUE(proxy.started());
    const int fd = connect_to(proxy.port());
    ASSERT_GE(fd, 0);
    for (const std::string text : {"one", "two", "three"}) {
        const auto start = clock_type::now();
        ASSERT_EQ(::send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(receive(fd, text.size(), 5s), text);
        EXPECT_GE(clock_type::now() - start, 40ms) << "half of the round trip each way";
    }
    EXPECT_EQ(proxy.round_trips(), 3u);
    EXPECT_EQ(proxy.connections(), 1u);
    ::close(fd);
}

TEST(DelayProxy, FrozenHoldsTheBytesUntilItThaws) {
    echo_server echo;
    delay_proxy proxy("127.0.0.1", echo.port(), 0us);
    const int fd = connect_to(proxy.port());
    ASSERT_GE(fd, 0);
    proxy.set_mode(delay_proxy::mode::frozen);
    ASSERT_EQ(::send(fd, "held", 4, 0), 4);
    EXPECT_EQ(receive(fd, 4, 200ms), "") << "nothing forwarded, the connection stays open";
    proxy.set_mode(delay_proxy::mode::forward);
    EXPECT_EQ(receive(fd, 4, 5s), "held");
    ::close(fd);
}

TEST(DelayProxy, BlackHoleDropsAndCutCloses) {
    echo_server echo;
    delay_proxy proxy("127.0.0.1", echo.port(), 0us);
    const int fd = connect_to(proxy.port());
    ASSERT_GE(fd, 0);
    proxy.set_mode(delay_proxy::mode::black_hole);
    ASSERT_EQ(::send(fd, "lost", 4, 0), 4);
    EXPECT_EQ(receive(fd, 4, 200ms), "");
    proxy.set_mode(delay_proxy::mode::forward);
    EXPECT_EQ(receive(fd, 4, 200ms), "") << "dropped, not held";
    ASSERT_EQ(::send(fd, "kept", 4, 0), 4);
    EXPECT_EQ(receive(fd, 4, 5s), "kept");
    proxy.cut();
    EXPECT_EQ(receive(fd, 1, 5s), "<closed>");
    ::close(fd);
}

}  // namespace
}  // namespace dz::test
