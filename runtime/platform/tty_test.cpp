#include "runtime/platform/tty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace dz::platform {
namespace {

// Runs `body` in a child on a pseudo-terminal of its own (its controlling terminal, as a
// program's is) and gives back its exit status; its output is read and dropped meanwhile.
template <typename F>
int on_a_terminal(F body) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return -1;
    if (pid == 0) {
        alarm(20);
        _exit(body());
    }
    int status = -1;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        char buf[256];
        if (poll(&p, 1, 50) > 0 && read(master, buf, sizeof buf) <= 0) {
            // hung up: the child has ended
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A size change that came before the key wait began (between the look at the request and
// the sleep) ends the wait; it is not left standing until the next key.
TEST(TtyWaitInput, ARepaintRequestThatStandsEndsTheWait) {
    EXPECT_EQ(on_a_terminal([] {
                  if (!tty::enter_input_only()) return 10;
                  raise(SIGWINCH);
                  const int r = tty::wait_input(10000);
                  if (r != -1 || errno != EINTR) return 11;
                  if (!tty::take_repaint_request()) return 12;
                  // Taken: a look without a wait finds neither a request nor a key.
                  if (tty::wait_input(0) != 0) return 13;
                  return 0;
              }),
              0);
}

}  // namespace
}  // namespace dz::platform
