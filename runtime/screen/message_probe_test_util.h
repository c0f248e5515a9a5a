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
#include <vector>

#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz::test {

namespace probe_detail {
inline platform::memory_display* screen = nullptr;
inline int pipe_out = -1;
inline void send_screen() {
    if (!screen || pipe_out < 0) return;
    std::string all;
    for (int r = 0; r < 25; ++r) {
        all.append(screen->row_text(r), 80);
        all += '\n';
    }
    (void)!::write(pipe_out, all.data(), all.size());
    ::close(pipe_out);
    pipe_out = -1;
}
}  // namespace probe_detail

// Runs the scenario in a child with the in-memory display and the given keys; when the
// keys run out (the program waits for one more) the child ends and its 25 screen rows of
// 80 characters come back. Empty when the scenario ends without waiting.
inline std::vector<std::string> screen_when_keys_run_out(const std::function<void()>& scenario,
                                                         const std::vector<platform::bios_key>& keys = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(20);
        probe_detail::screen = &platform::use_memory_display();
        auto& source = platform::use_scripted_keys();
        source.ended_is_input_end = true;
        for (auto k : keys) source.push(k.ch, k.scan);
        probe_detail::pipe_out = fds[1];
        std::atexit(probe_detail::send_screen);
        scenario();
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::vector<std::string> rows;
    for (size_t at = 0; at + 81 <= out.size(); at += 81) rows.push_back(out.substr(at, 80));
    return rows;
}

// The message field (columns 2 to 65 of screen row 24) of the first message left waiting,
// or "<none>". `enters` messages are answered before that.
inline std::string first_message(const std::function<void()>& scenario, int enters = 0) {
    const auto rows =
        screen_when_keys_run_out(scenario, std::vector<platform::bios_key>(static_cast<size_t>(enters), {13, 28}));
    if (rows.size() != 25) return "<none>";
    std::string row = rows[23].substr(1, 64);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    return row;
}

}  // namespace dz::test
