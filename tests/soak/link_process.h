// The delay proxy (tests/toolkit/delay_proxy.h) in a process of its own. The soak forks
// its writers without exec, and a fork taken while another thread of the soak holds an
// allocator lock (the sanitizers' allocator takes no care of fork) leaves the child
// waiting on that lock for ever: so the soak itself keeps one thread only.
#pragma once
#include <sys/types.h>

#include <string>

#include "tests/toolkit/delay_proxy.h"

namespace dz::soak {

class link_process {
public:
    // Forks the proxy's process, which forwards 127.0.0.1:port() to target_host:target_port.
    link_process(const std::string& target_host, int target_port);
    ~link_process();
    link_process(const link_process&) = delete;
    link_process& operator=(const link_process&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // Each returns once the proxy has taken the order.
    void set_mode(test::delay_proxy::mode m);
    void cut();

private:
    void order(char c);

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    int port_ = -1;
};

}  // namespace dz::soak
