#include "tests/soak/user_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace dz::soak {

user_run_result run_as(const run_user& who, const std::string& dir, const std::string& program,
                       const std::vector<std::string>& args, const std::string& input, int kill_after_ms) {
    user_run_result result;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return result;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (::setgroups(who.groups.size(), who.groups.data()) != 0 ||
            ::setresgid(who.gid, who.gid, who.gid) != 0 || ::setresuid(who.uid, who.uid, who.uid) != 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::umask(who.mask);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    int in_fd = in[1];
    if (input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    bool killed = false, out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        ::poll(fds, in_fd >= 0 ? 3 : 2, 20);
        char buf[8192];
        for (int k = 0; k < 2; ++k) {
            bool& open = k == 0 ? out_open : err_open;
            if (!open) continue;
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) (k == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            if (n == 0) open = false;
        }
        if (in_fd >= 0) {
            const ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (written == input.size() || (n < 0 && errno == EPIPE)) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (!killed && kill_after_ms >= 0 && ms >= kill_after_ms) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (!killed && ms > 60000) {  // a run that hangs
            ::kill(pid, SIGKILL);
            killed = true;
            result.err += "(still running after 60 s: killed)";
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}

}  // namespace dz::soak
