#include "runtime/platform/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/files.h"
#include "runtime/platform/secrets.h"

extern char** environ;

namespace dz::platform {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;  // an empty PATH entry is the current directory
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// PATH entries in order; an unset PATH gives the usual system directories.
std::vector<std::string> path_dirs() {
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> dirs;
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        dirs.push_back(path.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return dirs;
}

// While the caller waits, the signals that end it are the child's first: SIGTERM, SIGHUP and
// a SIGINT sent from outside go on to the child, the caller waits for it to end and then ends
// of the same signal (ending at once would leave the child on the terminal, with its files
// open). The interrupt keys of a terminal in its normal mode reach the child by themselves
// (one process group), so they, and Ctrl-\, are the child's alone, as a shell has it. A signal
// the caller was started with ignored (nohup) stays ignored.
constexpr int forwarded_signals[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t forward_to = 0;  // the child's pid while it runs
volatile sig_atomic_t forwarded = 0;   // the last signal passed on

void forward_signal(int sig, siginfo_t* info, void*) {
    if (sig == SIGINT && info && info->si_code == SI_KERNEL) return;  // the terminal's key
    int saved = errno;
    if (forward_to > 0) ::kill(static_cast<pid_t>(forward_to), sig);
    forwarded = sig;
    errno = saved;
}

struct child_signals {
    struct sigaction old[std::size(forwarded_signals)]{};
    struct sigaction old_quit {};
    sigset_t blocked{}, old_mask{};
    child_signals() {
        forward_to = 0;
        forwarded = 0;
        sigemptyset(&blocked);
        for (int sig : forwarded_signals) sigaddset(&blocked, sig);
        struct sigaction fwd {};
        fwd.sa_sigaction = forward_signal;
        fwd.sa_flags = SA_SIGINFO;
        fwd.sa_mask = blocked;
        for (size_t i = 0; i < std::size(forwarded_signals); ++i) {
            ::sigaction(forwarded_signals[i], nullptr, &old[i]);
            if (old[i].sa_handler != SIG_IGN) ::sigaction(forwarded_signals[i], &fwd, nullptr);
        }
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(SIGQUIT, &ign, &old_quit);
    }
    // Around the fork, so a signal that comes before the child's pid is known is passed on.
    void hold() { ::sigprocmask(SIG_BLOCK, &blocked, &old_mask); }
    void started(pid_t child) {
        forward_to = child > 0 ? child : 0;
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    }
    void ended() { forward_to = 0; }
    ~child_signals() {
        forward_to = 0;
        for (size_t i = 0; i < std::size(forwarded_signals); ++i)
            ::sigaction(forwarded_signals[i], &old[i], nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
    }
    child_signals(const child_signals&) = delete;
    child_signals& operator=(const child_signals&) = delete;
};

enum class child_env { ours, outside };

// Why the last program could not be started, for the caller to tell.
std::string& start_failure() {
    static std::string why;
    return why;
}

int cannot_start(const std::string& what, int err) {
    start_failure() = what + ": " + std::strerror(err);
    errno = err;
    return -1;
}

// Forks and execs path, and waits for the child. A close-on-exec pipe tells a failed exec from
// a child that ran and exited with 127.
int fork_and_wait(const std::string& path, char** argv, char** child_environ, child_signals& signals) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return cannot_start(path, errno);
    unique_fd report_read(pipe_fds[0]), report_write(pipe_fds[1]);

    std::fflush(nullptr);
    signals.hold();
    pid_t pid = ::fork();
    const int fork_error = errno;
    if (pid != 0) signals.started(pid);
    if (pid < 0) return cannot_start(path, fork_error);
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        // The child starts with the signals a program started from a shell would have,
        // whatever the terminal code of this program ignores or blocks.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(path.c_str(), argv, child_environ);
        int err = errno;
        ssize_t ignored = ::write(report_write.get(), &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    report_write.reset();
    int err = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &err, sizeof err);
    } while (got < 0 && errno == EINTR);

    // Ended but not reaped, the child's pid cannot be another process's yet: no signal is
    // passed on to it from the moment it is reaped.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    signals.ended();
    int status = 0;
    pid_t w;
    do {
        w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (got > 0) return cannot_start(path, err);
    if (w < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Runs path with argv and waits. A program that is not one of ours gets no secrets.
int spawn_and_wait(const std::string& path, const std::vector<std::string>& args, child_env env) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> outside;
    std::vector<char*> envp;
    if (env == child_env::outside) {
        outside = environment_without_secrets(environ);
        for (auto& e : outside) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    char** const child_environ = env == child_env::outside ? envp.data() : environ;

    int result = -1;
    int ended_by = 0;
    {
        child_signals signals;
        result = fork_and_wait(path, argv.data(), child_environ, signals);
        ended_by = forwarded;
    }
    // With the caller's own handling back (the terminal given back), the signal ends it now.
    if (ended_by) ::raise(ended_by);
    return result;
}

bool has_extension(const std::string& path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string find_on_path(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : "";
    for (const auto& dir : path_dirs()) {
        std::string candidate = join(dir, name);
        if (is_executable_file(candidate)) return candidate;
    }
    return "";
}

std::string executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string find_beside_or_on_path(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : "";
    std::string dir = executable_dir();
    if (!dir.empty()) {
        std::string beside = file_lookup(join(dir, name));
        if (is_executable_file(beside)) return beside;
    }
    return find_on_path(name);
}

int run_command(const std::string& command_line) {
    start_failure().clear();
    auto words = split_words(command_line);
    if (words.empty()) return -1;
    std::string path = find_beside_or_on_path(words[0]);
    if (path.empty()) {
        const std::string dir = executable_dir();
        const char* on_path = std::getenv("PATH");
        start_failure() = std::string("not found") + (dir.empty() ? "" : " in " + dir) + " nor on PATH (" +
                          (on_path ? on_path : "") + ")";
        errno = ENOENT;
        return -1;
    }
    return spawn_and_wait(path, words, child_env::ours);
}

int run_program(const std::vector<std::string>& argv) {
    start_failure().clear();
    if (argv.empty() || argv[0].empty()) return -1;
    std::string path = find_on_path(argv[0]);
    if (path.empty()) return cannot_start(argv[0], ENOENT);
    return spawn_and_wait(path, argv, child_env::outside);
}

std::string last_start_failure() { return start_failure(); }

bool replace_program(const std::string& path, bool search_path) {
    if (path.empty()) return false;
    std::vector<std::string> names{path};
    if (!has_extension(path)) {
        names.push_back(path + ".COM");
        names.push_back(path + ".EXE");
    }
    bool bare = path.find('/') == std::string::npos;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    std::fflush(nullptr);
    for (const auto& name : names) {
        if (search_path && bare) {
            for (const auto& dir : path_dirs()) {
                std::string candidate = file_lookup(join(dir, name));
                if (is_executable_file(candidate)) ::execv(candidate.c_str(), argv);
            }
        } else {
            std::string candidate = file_lookup(name);
            ::execv(candidate.c_str(), argv);
        }
    }
    return false;
}

}  // namespace dz::platform
