#include "runtime/platform/programs.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/toolkit/temp_dir.h"

namespace dz::platform {
namespace {

struct temp_dir : test::temp_dir {
    temp_dir() : test::temp_dir("dz_programs") {}
};

void put(const std::string& path, const std::string& text, mode_t mode = 0755) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A script that records its arguments in `out` and exits with `status`.
std::string recorder(const std::string& out, int status) {
    return "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + "'\nexit " + std::to_string(status) + "\n";
}

struct path_env {
    std::string old;
    bool had;
    explicit path_env(const std::string& value) {
        const char* p = std::getenv("PATH");
        had = p != nullptr;
        if (had) old = p;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~path_env() {
        if (had)
            ::setenv("PATH", old.c_str(), 1);
        else
            ::unsetenv("PATH");
    }
};

TEST(SplitWords, BlanksOnlyNoQuoting) {
    struct row {
        const char* line;
        std::vector<std::string> words;
    };
    const row rows[] = {
        {"DZVIEW", {"DZVIEW"}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"", {}},
        {"   ", {}},
        {"ed 'two words' $HOME;x", {"ed", "'two", "words'", "$HOME;x"}},
    };
    for (const auto& r : rows) EXPECT_EQ(split_words(r.line), r.words) << r.line;
}

TEST(RunCommand, ArgumentsAreDataAndStatusComesBack) {
    temp_dir dir;
    put(dir / "rec", recorder(dir / "out", 7));
    EXPECT_EQ(run_command(dir / "rec" + "  a  $HOME ;touch " + dir / "pwned"), 7);
    EXPECT_EQ(get(dir / "out"), "a|$HOME|;touch|" + dir / "pwned" + "|");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(RunCommand, FindsProgramBesideExecutableWithoutRegardToCase) {
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string bin = std::filesystem::path(exe).parent_path();
    temp_dir dir;
    std::string name = "dzprobe" + std::to_string(::getpid());
    put(bin + "/" + name, recorder(dir / "out", 3));
    path_env no_path(dir.path());  // not on PATH: only the look beside can find it
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int status = run_command(upper + " x");
    std::filesystem::remove(bin + "/" + name);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(get(dir / "out"), "x|");
}

TEST(RunCommand, SearchesPathAndReportsWhatCannotStart) {
    temp_dir dir;
    put(dir / "onpath", recorder(dir / "out", 0));
    put(dir / "plain", "#!/bin/sh\nexit 0\n", 0644);  // not executable
    put(dir / "garbage",
        "\x7f"
        "ELF not really",
        0755);  // exec refuses it
    put(dir / "exits127", "#!/bin/sh\nexit 127\n");
    put(dir / "killself", "#!/bin/sh\nkill -9 $$\n");
    path_env path(dir.path());
    EXPECT_EQ(run_command("onpath"), 0);
    EXPECT_EQ(get(dir / "out"), "|");
    EXPECT_EQ(run_command("nosuchprogram"), -1);
    EXPECT_EQ(run_command(""), -1);
    EXPECT_EQ(run_command("plain"), -1);
    EXPECT_EQ(run_command(dir / "garbage"), -1);
    EXPECT_EQ(run_command("exits127"), 127);  // ran: its own status, not "cannot start"
    EXPECT_EQ(run_command("killself"), 128 + 9);
}

// A signal sent to the caller while its child runs goes on to the child; once the child has
// ended, the caller's own handling of the signal runs (here a catcher; in a program the
// terminal given back and the end). SIGQUIT stays the child's alone.
TEST(RunCommand, SignalsSentToTheCallerReachTheChildFirst) {
    temp_dir dir;
    static volatile sig_atomic_t caught = 0;
    struct sigaction catcher {};
    catcher.sa_handler = [](int sig) { caught = sig; };
    sigemptyset(&catcher.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        const std::string name = sig == SIGTERM ? "TERM" : sig == SIGHUP ? "HUP" : "INT";
        put(dir / "hitparent", "#!/bin/sh\ntrap 'exit 7' " + name + "\nkill -" + name +
                                   " $PPID\nsleep 5 & wait\nexit 3\n");
        struct sigaction old {};
        ASSERT_EQ(::sigaction(sig, &catcher, &old), 0);
        caught = 0;
        EXPECT_EQ(run_command(dir / "hitparent"), 7) << name << ": the child got it";
        EXPECT_EQ(caught, sig) << name << ": and then the caller";
        caught = 0;
        ::raise(sig);
        EXPECT_EQ(caught, sig) << name << ": the caller's handling is back";
        ::sigaction(sig, &old, nullptr);
    }
    put(dir / "quit", "#!/bin/sh\nkill -QUIT $PPID\nexit 3\n");
    EXPECT_EQ(run_command(dir / "quit"), 3);
}

// The interrupt key of a terminal in its normal mode signals the child and the caller alike
// (one process group): the child's to act on, never the end of the caller.
TEST(RunCommand, TheInterruptKeyIsTheChildsAlone) {
    temp_dir dir;
    put(dir / "waits", "#!/bin/sh\necho ready\nsleep 5\nexit 3\n");
    int master = -1;
    pid_t caller = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(caller, 0);
    if (caller == 0) _exit(run_command(dir / "waits") == 128 + SIGINT ? 0 : 10);
    std::string seen;
    char buf[256];
    while (seen.find("ready") == std::string::npos) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(seen.find("ready"), std::string::npos);
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(RunProgram, PathSearchWithArgumentList) {
    temp_dir dir;
    put(dir / "editor", recorder(dir / "out", 0));
    path_env path(dir.path());
    EXPECT_EQ(run_program({"editor", "valdhelp.txt"}), 0);
    EXPECT_EQ(get(dir / "out"), "valdhelp.txt|");
    EXPECT_EQ(run_program({"missing", "valdhelp.txt"}), -1);
    EXPECT_EQ(run_program({}), -1);
}

// The editor is an outside program and gets no password; DZMAIN's own children (DZVIEW,
// DZEDIT) need the server as it was given.
TEST(RunProgram, AnOutsideProgramGetsNoSecretsOursGetAll) {
    temp_dir dir;
    const std::string show = "#!/bin/sh\nprintf '%s|%s' \"${PGPASSWORD-unset}\" \"$DZ_SERVER\" > '";
    put(dir / "editor", show + dir / "editor.out" + "'\n");
    put(dir / "dzview", show + dir / "dzview.out" + "'\n");
    ::setenv("PGPASSWORD", "s3cret", 1);
    ::setenv("DZ_SERVER", "host=db1 password=s3cret dbname=dz", 1);
    {
        path_env path(dir.path());
        EXPECT_EQ(run_program({"editor", "valdhelp.txt"}), 0);
        EXPECT_EQ(run_command(dir / "dzview"), 0);
    }
    ::unsetenv("PGPASSWORD");
    ::unsetenv("DZ_SERVER");
    EXPECT_EQ(get(dir / "editor.out"), "unset|host=db1 dbname=dz");
    EXPECT_EQ(get(dir / "dzview.out"), "s3cret|host=db1 password=s3cret dbname=dz");
}

TEST(ReplaceProgram, TriesComThenExeWithoutRegardToCase) {
    temp_dir dir;
    put(dir / "prog.exe", recorder(dir / "out", 5));
    EXPECT_EXIT(replace_program(dir / "PROG", false); std::exit(99), testing::ExitedWithCode(5), "");
    EXPECT_EQ(get(dir / "out"), "|");  // the script saw no arguments beyond argument 0
}

TEST(ReplaceProgram, PathSearchOnlyWhenAsked) {
    temp_dir dir;
    put(dir / "succ", recorder(dir / "out", 4));
    path_env path(dir.path());
    EXPECT_EXIT(replace_program("succ", true); std::exit(99), testing::ExitedWithCode(4), "");
    EXPECT_FALSE(replace_program(dir / "nothing", false));
    EXPECT_FALSE(replace_program("nothing", true));
    EXPECT_FALSE(replace_program("", true));
}

}  // namespace
}  // namespace dz::platform
