// Test helper: runs a scenario in a child process with the in-memory display and no keys,
// so the first message window that waits for Enter ends the child (input has ended) and
// its screen row 24 is sent back. Earlier messages can be passed with queued Enters.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/platform/memory_display.h"
#include "runtime/platform/scripted_keys.h"

namespace dz::test {

namespace probe_detail {
inline platform::memory_display* screen = nullptr;
inline int pipe_out = -1;
inline void send_row() {
    if (!screen || pipe_out < 0) return;
    // The message field: columns 2 to 65 of the row.
    std::string row = std::string(screen->row_text(23), 80).substr(1, 64);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    (void)!::write(pipe_out, row.data(), row.size());
    ::close(pipe_out);
    pipe_out = -1;
}
}  // namespace probe_detail

// The text of screen row 24 while the first un-answered message waits, or "<none>" when
// the scenario ends without one. `enters` messages are answered before that.
inline std::string first_message(const std::function<void()>& scenario, int enters = 0) {
    int fds[2];
    if (::pipe(fds) != 0) return "<pipe>";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(20);
        probe_detail::screen = &platform::use_memory_display();
        auto& keys = platform::use_scripted_keys();
        keys.ended_is_input_end = true;
        for (int i = 0; i < enters; ++i) keys.push(13, 28);
        probe_detail::pipe_out = fds[1];
        std::atexit(probe_detail::send_row);
        scenario();
        (void)!::write(fds[1], "<none>", 6);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

}  // namespace dz::test
