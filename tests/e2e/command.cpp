#include "tests/e2e/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace dz::e2e {

command_result run_command(const shell_command& c) {
    command_result r;
    // Everything the child needs is made before the fork: tests run commands from several
    // threads, and a child that allocated before its exec could wait for ever on a lock
    // another thread held at the fork (the sanitizers' allocator takes no care of fork).
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(c.program.c_str()));
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& kv : c.env) replaced = replaced || kv.first == name;
        if (!replaced) env_text.push_back(entry);
    }
    for (const auto& [name, value] : c.env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) ::_exit(126);
        ::execve(c.program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading early
    size_t sent = 0;
    int to_child = in[1];
    if (c.input.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    const auto start = std::chrono::steady_clock::now();
    bool out_open = true, err_open = true, killed = false;
    while (out_open || err_open) {
        // clang-format off
        pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0},
                         {to_child, POLLOUT, 0}};
        // clang-format on
        const int n = ::poll(fds, to_child >= 0 ? 3 : 2, 100);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() > c.max_ms) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (n <= 0) continue;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                (i == 0 ? out_open : err_open) = false;
                fds[i].fd = -1;
            }
        }
        if (to_child >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = ::write(to_child, c.input.data() + sent, c.input.size() - sent);
            if (put > 0) sent += static_cast<size_t>(put);
            if (put < 0 && errno != EAGAIN && errno != EINTR) sent = c.input.size();
            if (sent == c.input.size()) {
                ::close(to_child);
                to_child = -1;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = killed ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace dz::e2e
