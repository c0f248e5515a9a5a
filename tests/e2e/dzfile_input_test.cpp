// What DZFILE's import makes of input that is not a CSV file of lines: a record that never
// ends (/dev/zero) stops the import at the length limit with a message, a file whose lines
// end with CR alone is refused with the reason, and nothing from the file reaches the
// terminal raw. An import stopped by a signal or a broken pipe says how far it got.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/dzfile_command.h"
#include "tests/e2e/harness.h"

namespace dz::e2e {
namespace {

// As dzfile_command.h's, but an import that runs away fails in 20 s.
command_result dzfile(const std::string& cwd, std::vector<std::string> args, std::string input = {}) {
    shell_command c = dzfile_command(cwd, std::move(args), std::move(input));
    c.max_ms = 20000;
    return run_command(c);
}

TEST(DzfileInput, ARecordThatNeverEndsStopsTheImport) {
    temp_dir dir;
    const auto r = dzfile(dir.path(), {"import", "/dev/zero"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("/dev/zero:1: a record longer than 4096 bytes that does not end"), std::string::npos)
        << r.err;
    // Past the header, too: the rows before it are taken, the rest is not read.
    const auto later = dzfile(dir.path(), {"import", "-"},
                              "area_code,state,major_city\n201,NJ,NEWARK\n202," + std::string(2 << 20, 'x'));
    EXPECT_EQ(later.status, 1);
    EXPECT_NE(later.err.find("(standard input):3: a record longer than 4096 bytes that does not end"),
              std::string::npos)
        << later.err;
    EXPECT_NE(later.err.find("1 record added, 0 replaced, 0 unchanged, 1 row rejected"), std::string::npos)
        << later.err;
}

TEST(DzfileInput, LinesEndingWithCrAloneAreRefusedWithTheReason) {
    temp_dir dir;
    const auto r = dzfile(dir.path(), {"import", "-"}, "area_code,state,major_city\r201,NJ,NEWARK\r212,NY,NYC\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "dzfile: (standard input): its lines end with CR alone (an old Mac text file); convert them "
              "first: tr '\\r' '\\n'\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/DZFILE.DAT"));
}

TEST(DzfileInput, ControlCharactersOfARowAreNamedNeverSent) {
    temp_dir dir;
    const auto r = dzfile(dir.path(), {"import", "-"},
                          "area_code,state,major_city\n201,NJ,\x1b]0;owned\x07\n202,NY,A\xC2\x9B"
                          "31mB\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\xC2\x9B"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":2: major_city: control character U+001B"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":3: major_city: control character U+009B"), std::string::npos) << r.err;
}

// Arguments and file names come from outside too: every message shows them escaped.
TEST(DzfileInput, ControlCharactersOfAnArgumentOrAFileNameAreNeverSent) {
    temp_dir dir;
    const std::vector<std::vector<std::string>> calls = {
        {"\x1b[2Jx"},
        {"export", "--key", "\x1b]0;owned\x07"},
        {"history",
         "2\xC2\x9B"
         "31m01"},
        {"import", "\x1b[5mnone.csv"},
        {"export", "--\x1b[31m"},
    };
    for (const auto& args : calls) {
        const auto r = dzfile(dir.path(), args, "");
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("\\x"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\xC2\x9B"), std::string::npos) << r.err;
    }
}

// dzfile import with its input kept open: it reads the rows given, then waits for more.
// With out_closed, its standard output is a pipe nobody reads any more.
struct waiting_import {
    pid_t pid = -1;
    int in = -1, err = -1;
    waiting_import(const std::string& cwd, const std::string& rows,
                   std::vector<std::string> args = {"import", "-"}, bool out_closed = false, int ignored = 0) {
        int i[2], e[2], o[2];
        if (::pipe(i) != 0 || ::pipe(e) != 0 || ::pipe(o) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(i[0], 0);
            ::dup2(e[1], 2);
            if (out_closed) ::dup2(o[1], 1);
            ::close(i[1]);
            ::close(e[0]);
            ::close(o[0]);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            if (ignored) ::signal(ignored, SIG_IGN);
            const std::string prog = program_path("dzfile");
            std::vector<char*> argv{const_cast<char*>("dzfile")};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(prog.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(i[0]);
        ::close(e[1]);
        ::close(o[1]);
        ::close(o[0]);
        in = i[1];
        err = e[0];
        (void)!::write(in, rows.data(), rows.size());
    }
    // What it said and its status, once it ended.
    std::pair<std::string, int> finish() {
        if (in >= 0) ::close(in);
        std::string said;
        char buf[4096];
        for (ssize_t n; err >= 0 && (n = ::read(err, buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<size_t>(n));
        if (err >= 0) ::close(err);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {said, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
    }
};

// The rows of a stopped import up to its last are stored, none after; the summary says so.
TEST(DzfileInput, AStoppedImportSaysHowFarItGot) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        temp_dir dir;
        waiting_import run(dir.path(), "area_code,state,major_city\n201,NJ,NEWARK\n202,NY,A\n203,NY,B\n");
        // Until the rows given are in (the export sees them), then the signal.
        for (int i = 0; i < 1500 && dzfile(dir.path(), {"export"}).out.find("203,NY,B") == std::string::npos; ++i)
            ::usleep(20 * 1000);
        ::kill(run.pid, sig);
        const auto [said, status] = run.finish();
        EXPECT_EQ(status, 128 + sig) << said;
        EXPECT_EQ(said,
                  "dzfile: (standard input): stopped after line 4: 3 records added, 0 replaced, 0 unchanged\n")
            << sig;
        EXPECT_EQ(dzfile(dir.path(), {"export"}).out,
                  "area_code,state,major_city\r\n201,NJ,NEWARK\r\n202,NY,A\r\n203,NY,B\r\n");
    }
}

// A hangup the caller ignores (nohup dzfile import ...) stays ignored: the import goes on.
TEST(DzfileInput, AnIgnoredHangupLetsTheImportGoOn) {
    temp_dir dir;
    waiting_import run(dir.path(), "area_code,state,major_city\n201,NJ,NEWARK\n", {"import", "-"}, false, SIGHUP);
    for (int i = 0; i < 1500 && dzfile(dir.path(), {"export"}).out.find("201,NJ") == std::string::npos; ++i)
        ::usleep(20 * 1000);
    ::kill(run.pid, SIGHUP);
    ::usleep(100 * 1000);
    (void)!::write(run.in, "202,NY,A\n", 9);
    const auto [said, status] = run.finish();
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "dzfile: (standard input): 2 records added, 0 replaced, 0 unchanged, 0 rows rejected\n");
}

// A dry run's list going nowhere (`dzfile import --dry-run FILE | head -1`, head gone): the
// run stops at the broken pipe and says how far it got, instead of dying of SIGPIPE unheard.
TEST(DzfileInput, ABrokenPipeStopsTheImportAndItSaysHowFarItGot) {
    temp_dir dir;
    std::string rows = "area_code,state,major_city\n";
    for (int ac = 200; ac < 999; ++ac) rows += std::to_string(ac) + ",NY,CITY\n";
    waiting_import run(dir.path(), rows, {"import", "--dry-run", "-"}, true);
    const auto [said, status] = run.finish();
    EXPECT_EQ(status, 128 + SIGPIPE) << said;
    EXPECT_EQ(said.rfind("dzfile: (standard input): stopped after line ", 0), 0u) << said;
    EXPECT_NE(said.find(": dry run, nothing changed: "), std::string::npos) << said;
    EXPECT_NE(said.find(" records added, 0 replaced, 0 unchanged\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace dz::e2e
