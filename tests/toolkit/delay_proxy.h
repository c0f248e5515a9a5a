// A TCP proxy on the loopback that stands for a network link between a client and a
// server: every byte is delayed by half the chosen round-trip time in each direction, and
// the link can be frozen (nothing forwarded, connections kept open, everything delivered
// once it thaws) or made a black hole (every byte read and dropped, connections kept
// open). It counts round trips as the client's turns: data from the client after data
// from the server (or first). Runs on a thread of its own from construction to
// destruction; the setters may be called from any thread.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace dz::test {

class delay_proxy {
public:
    enum class mode { forward, frozen, black_hole };

    // Listens on 127.0.0.1 at a free port and forwards each connection to target_host:target_port.
    delay_proxy(std::string target_host, int target_port, std::chrono::microseconds round_trip);
    ~delay_proxy();
    delay_proxy(const delay_proxy&) = delete;
    delay_proxy& operator=(const delay_proxy&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }

    void set_round_trip(std::chrono::microseconds rtt) { half_us_.store(rtt.count() / 2); }
    void set_mode(mode m);
    mode current_mode() const { return mode_.load(); }
    // Ends every connection now (both sides see it closed), as a cut link would.
    void cut();

    uint64_t round_trips() const { return trips_.load(); }
    uint64_t connections() const { return accepted_.load(); }
    void reset_counts() { trips_.store(0); }

private:
    void run();
    void wake();

    std::string host_;
    int target_port_;
    int listen_fd_ = -1;
    int port_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int64_t> half_us_;
    std::atomic<mode> mode_{mode::forward};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::atomic<uint64_t> trips_{0};
    std::atomic<uint64_t> accepted_{0};
    std::thread thread_;
};

}  // namespace dz::test
