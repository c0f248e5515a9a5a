// A server that is up but does not answer: the program's backend is stopped (kill -STOP),
// as a hung server or a link that stops forwarding leaves it. The wait says so on row 24
// after half a second, Esc leaves it, a limit ends it without Esc, the failure is the
// lost connection's (status 2, the reason at the shell), and the next call connects anew.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/e2e/command.h"
#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"
#include "tests/server/test_server.h"

namespace dz::e2e {
namespace {

constexpr const char* WAITING = "Waiting for the server ...";

// The backend of the one program session on this test's database.
int program_backend() {
    const std::string pid = test::test_server_value(
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND application_name LIKE "
        "'dialzone:%' AND pid <> pg_backend_pid() ORDER BY backend_start DESC LIMIT 1");
    return std::atoi(pid.c_str());
}

// A stopped backend, continued when the test ends however it ends.
class frozen_backend {
public:
    explicit frozen_backend(int pid) : pid_(pid) {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~frozen_backend() { thaw(); }
    frozen_backend(const frozen_backend&) = delete;
    frozen_backend& operator=(const frozen_backend&) = delete;
    void thaw() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    int pid_;
};

void seed_202() {
    shell_command c;
    c.program = program_path("dzfile");
    c.args = {"import", "-"};
    c.input = "area_code,state,major_city\r\n202,DC,WASHINGTON\r\n";
    const command_result r = run_command(c);
    ASSERT_EQ(r.status, 0) << r.err;
}

// DZEDIT on its menu with the file open, and its backend.
int dzedit_on_the_menu(session& s) {
    wait_menu(s);
    return program_backend();
}

void inquire_202(session& s) {
    command(s, "i", "a", "e");
    s.send("202\r");
}

// The lost connection's messages, as after a server restart, each with Enter.
void failed_read(session& s, int max_ms) {
    ASSERT_TRUE(s.wait_for_text(24, "BTRIEVE ERROR 2, FILE DZFILE.DAT, RTN EXACT", max_ms)) << s.dump();
    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "I/O ERROR")) << s.dump();
    s.send(keys::ENTER);
    s.settle();
}

TEST(ServerWait, EscLeavesAServerThatDoesNotAnswerAndTheNextCallConnectsAnew) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_NO_FATAL_FAILURE(seed_202());
    temp_dir dir;
    session s(program_options("dzedit", dir));
    const int backend = dzedit_on_the_menu(s);
    ASSERT_GT(backend, 0);
    frozen_backend frozen(backend);
    inquire_202(s);
    ASSERT_TRUE(s.wait_for_text(24, WAITING, 3000)) << s.dump();
    EXPECT_EQ(s.cell(24, 2).bg.pc(), 6) << "in the message colours";
    s.send(keys::ESC);
    ASSERT_NO_FATAL_FAILURE(failed_read(s, 2000));
    frozen.thaw();

    // The next read reaches the server through a new session.
    s.press(keys::ESC);
    wait_menu(s);
    inquire_202(s);
    ASSERT_TRUE(s.wait_for_text(13, "WASHINGTON", 5000)) << s.dump();
    EXPECT_NE(program_backend(), backend);
    s.press(keys::ESC);
    wait_menu(s);
    s.press("x");
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    EXPECT_NE(s.output().find("the wait for the server was given up"), std::string::npos) << s.output();
}

// The session ended under the program, as by a server restart: the read that meets it shows
// I/O ERROR, and the server's reason is said at the shell when the program ends.
TEST(ServerWait, ASessionEndedUnderTheProgramIsToldAtExit) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_NO_FATAL_FAILURE(seed_202());
    temp_dir dir;
    session s(program_options("dzedit", dir));
    ASSERT_GT(dzedit_on_the_menu(s), 0);
    ASSERT_TRUE(test::test_server_drop_sessions());
    inquire_202(s);
    ASSERT_NO_FATAL_FAILURE(failed_read(s, 5000));
    s.press(keys::ESC);
    wait_menu(s);
    s.press("x");
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    const std::string& out = s.output();
    const size_t told = out.find("dzedit: the PostgreSQL server: the connection to the server was lost");
    EXPECT_NE(told, std::string::npos) << out.substr(out.size() > 600 ? out.size() - 600 : 0);
    EXPECT_LT(out.rfind("\x1b[?1049l"), told) << "after the screen was left";
}

TEST(ServerWait, PastTheLimitTheWaitEndsWithoutEsc) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_NO_FATAL_FAILURE(seed_202());
    temp_dir dir;
    session::options opt = program_options("dzedit", dir);
    opt.env = {{"DZ_SERVER_TIMEOUT", "2"}};
    session s(opt);
    const int backend = dzedit_on_the_menu(s);
    ASSERT_GT(backend, 0);
    frozen_backend frozen(backend);
    inquire_202(s);
    ASSERT_TRUE(s.wait_for_text(24, WAITING, 3000)) << s.dump();
    ASSERT_NO_FATAL_FAILURE(failed_read(s, 5000));
    frozen.thaw();
    s.press(keys::ESC);
    wait_menu(s);
    s.press("x");
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    EXPECT_NE(s.output().find("the server did not answer within 2 s"), std::string::npos) << s.output();
}

// dzfile says the wait on standard error and gives up at the limit: an import reading its
// rows from a pipe, whose backend stops before the first row comes.
TEST(ServerWait, DzfileSaysTheWaitAndGivesUpAtTheLimit) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_NO_FATAL_FAILURE(seed_202());
    temp_dir dir;
    const std::string fifo = dir.path() + "/rows";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    session::options opt;
    opt.program = program_path("dzfile");
    opt.args = {"import", fifo};
    opt.cwd = dir.path();
    opt.env = {{"DZ_SERVER_TIMEOUT", "1"}};
    session s(opt);
    // The header makes it open the registry; the backend then stops before the row.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string header = "area_code,state,major_city\r\n";
    ASSERT_EQ(::write(writer, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    int backend = 0;
    for (int i = 0; i < 100 && backend <= 0; ++i) {
        backend = program_backend();
        if (backend <= 0) ::usleep(50000);
    }
    ASSERT_GT(backend, 0);
    frozen_backend frozen(backend);
    const std::string row = "203,CT,NEW HAVEN\r\n";
    ASSERT_EQ(::write(writer, row.data(), row.size()), static_cast<ssize_t>(row.size()));
    ::close(writer);
    ASSERT_TRUE(s.wait_for_text(0, "dzfile: waiting for the server ...", 3000)) << s.output();
    const int status = s.wait_exit(8000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "it gave up by itself";
    EXPECT_NE(s.output().find("the server did not answer within 1 s"), std::string::npos) << s.output();
}

// An Add whose server process stops before it reads the write: given up at the limit,
// nobody can tell whether it will commit once the process goes on, and the user is told
// so after the failure, rather than left to add it again blindly.
TEST(ServerWait, AnAddTheServerCannotAccountForIsSaidToBeInDoubt) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_NO_FATAL_FAILURE(seed_202());
    temp_dir dir;
    session::options opt = program_options("dzedit", dir);
    opt.env = {{"DZ_SERVER_TIMEOUT", "1"}};
    session s(opt);
    const int backend = dzedit_on_the_menu(s);
    ASSERT_GT(backend, 0);
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
    s.send("203\rCT\r");
    s.settle();
    frozen_backend frozen(backend);
    s.send("NEW HAVEN\r");
    ASSERT_TRUE(s.wait_for_text(24, "BTRIEVE ERROR 2, FILE DZFILE.DAT, RTN ADDREC", 5000)) << s.dump();
    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "The change may or may not have been stored")) << s.dump();
    s.send(keys::ENTER);
    s.settle();
    frozen.thaw();
    s.send_signal(SIGTERM);
}

}  // namespace
}  // namespace dz::e2e
