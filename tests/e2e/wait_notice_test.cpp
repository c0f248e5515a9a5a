// A wait for another user said aloud: while a record another user holds (or another
// writer's lock on the data file) keeps a program waiting, its message row says so; the
// notice goes when the wait ends, and the wait itself stays the record manager's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"
#include "tests/server/test_server.h"

namespace dz::e2e {
namespace {

constexpr const char* NOTICE = "Record in use by another user - waiting ...";
constexpr const char* TAIL = " - waiting ...";

void seed(const temp_dir& dir) {
    session s(program_options("dzedit", dir));
    wait_menu(s);
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
    s.send("202\rDC\rWASHINGTON\r");
    s.settle(200, 10000);
    s.press(keys::ESC);
    wait_menu(s);
    s.press("x");
    ASSERT_EQ(s.wait_exit(), 0) << s.dump();
}

// The other user: DZEDIT in Change on 202, which holds the record until the change is
// written.
void hold_202(session& a) {
    wait_menu(a);
    command(a, "c", "a", "e");
    a.send("202\r");
    ASSERT_TRUE(a.wait_for_text(24, "CHANGE")) << a.dump();
    a.settle();
}

// Rows 1-23 of a picture: the notice stands on row 24 alone.
std::string above_message_row(const std::string& picture) {
    size_t end = 0;
    for (int row = 0; row < 23; ++row) end = picture.find('\n', end) + 1;
    return picture.substr(0, end);
}

// The record waits on each engine: the embedded one, and the server when a test cluster
// runs (DZ_SERVER then reaches the programs through the environment).
class RecordWait : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "server") DZ_REQUIRE_TEST_SERVER();
    }
};

// The notice of a record wait on an engine: on the server it names the holder, the
// local user his program reported and, where it differs, his role.
std::string record_notice(const std::string& engine) {
    if (engine != "server") return NOTICE;
    const passwd* pw = ::getpwuid(::geteuid());
    const std::string user = pw ? pw->pw_name : "?";
    const std::string role = test::test_server_value("SELECT current_user");
    return "Record in use by " + user + (role == user ? "" : " (" + role + ")") + TAIL;
}

INSTANTIATE_TEST_SUITE_P(engines, RecordWait, testing::Values("sqlite", "server"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_P(RecordWait, ChangeWaitingForARecordAnotherChangeHolds) {
    temp_dir dir;
    seed(dir);
    session a(program_options("dzedit", dir));
    hold_202(a);

    session b(program_options("dzedit", dir));
    wait_menu(b);
    command(b, "c", "a", "e");
    b.send("202");
    ASSERT_TRUE(b.wait_for_text(11, "202")) << b.dump();
    ASSERT_TRUE(b.settle(100));
    const std::string typed = b.picture();
    b.send("\r");
    const std::string notice = record_notice(GetParam());
    ASSERT_TRUE(b.wait_for_text(24, notice)) << b.dump();
    EXPECT_EQ(b.cell(24, 2).bg.pc(), 6) << "in the message colours";
    EXPECT_EQ(picture_difference(above_message_row(typed), above_message_row(b.picture())), "")
        << "the notice covers nothing but the message row\n"
        << b.dump();
    EXPECT_TRUE(b.running());

    // The other user writes the change: the record comes, the notice goes.
    a.send("MD\r");
    a.press(keys::ESC);
    ASSERT_TRUE(b.wait_for_text(24, "CHANGE")) << b.dump();
    b.settle();
    EXPECT_EQ(b.screen_text().find(TAIL), std::string::npos) << b.dump();
    EXPECT_EQ(form(b), "202|MD|WASHINGTON     ") << "the record as the other user left it";
    b.send_signal(SIGTERM);
    a.send_signal(SIGTERM);
}

TEST_P(RecordWait, InquiryWaitingForARecordAChangeHolds) {
    temp_dir dir;
    seed(dir);
    session a(program_options("dzedit", dir));
    hold_202(a);

    session v(program_options("dzview", dir));
    ASSERT_TRUE(v.wait_for_text(0, "Key Selection")) << v.dump();
    v.press("a");
    ASSERT_TRUE(v.wait_for_text(0, "Type of Key Match")) << v.dump();
    v.press("e");
    v.send("202\r");
    ASSERT_TRUE(v.wait_for_text(24, record_notice(GetParam()))) << v.dump();

    a.press(keys::ESC);  // written unchanged: the lock goes
    ASSERT_TRUE(v.wait_for_text(0, "WASHINGTON")) << v.dump();
    v.settle();
    EXPECT_EQ(v.screen_text().find(TAIL), std::string::npos) << v.dump();
    v.send_signal(SIGTERM);
    a.send_signal(SIGTERM);
}

// Esc while the notice stands gives the wait up: the read ends as a locked record, said
// as such; nothing is written and no lock is kept, so the holder goes on undisturbed and
// the next read takes the record at once.
TEST_P(RecordWait, EscLeavesTheWaitAsALockedRecord) {
    temp_dir dir;
    seed(dir);
    session a(program_options("dzedit", dir));
    hold_202(a);

    session b(program_options("dzedit", dir));
    wait_menu(b);
    command(b, "c", "a", "e");
    b.send("202\r");
    ASSERT_TRUE(b.wait_for_text(24, TAIL)) << b.dump();
    b.send(keys::ESC);
    ASSERT_TRUE(b.wait_for_text(24, "Record Locked by Another User", 3000)) << b.dump();
    b.send(keys::ENTER);
    b.settle();
    EXPECT_EQ(b.screen_text().find(TAIL), std::string::npos) << b.dump();

    // The holder's change goes through, and a new Change of 202 by the holder waits for
    // nobody: the given-up wait left no lock behind.
    a.send("MD\r");
    a.press(keys::ESC);  // written; the form waits for the next area code
    a.press(keys::ESC);
    wait_menu(a);
    command(a, "c", "a", "e");
    a.send("202\r");
    ASSERT_TRUE(a.wait_for_text(24, "CHANGE", 2000)) << a.dump();
    EXPECT_EQ(a.screen_text().find(TAIL), std::string::npos) << a.dump();
    a.settle();
    EXPECT_EQ(form(a), "202|MD|WASHINGTON     ") << a.dump();
    a.press(keys::ESC);  // written unchanged: the lock goes

    b.press(keys::ESC);
    wait_menu(b);
    command(b, "i", "a", "e");
    b.send("202\r");
    ASSERT_TRUE(b.wait_for_text(11, "MD")) << b.dump();
    EXPECT_EQ(form(b), "202|MD|WASHINGTON     ") << b.dump();
    b.send_signal(SIGTERM);
    a.send_signal(SIGTERM);
}

// Ctrl-Z while the notice stands stops the job at once, the terminal given back; fg
// brings the screen back with its notice, and the wait goes on until the record comes.
TEST(WaitNotice, CtrlZDuringARecordWaitStopsAtOnceAndFgGoesOnWaiting) {
    temp_dir dir;
    seed(dir);
    session a(program_options("dzedit", dir));
    hold_202(a);

    session::options opt;
    opt.program = "/bin/bash";
    opt.args = {"--norc", "--noprofile", "-c",
                "set -m; \"$0\"; echo \"[shell: stopped]\"; read line; fg; echo \"[shell: status $?]\"; read line",
                program_path("dzedit")};
    opt.cwd = dir.path();
    session b(opt);
    wait_menu(b);
    command(b, "c", "a", "e");
    b.send("202\r");
    ASSERT_TRUE(b.wait_for_text(24, NOTICE)) << b.dump();
    ASSERT_TRUE(b.settle(100));
    const std::string waiting = b.picture();
    b.send("\x1a");
    ASSERT_TRUE(b.wait_for_text(0, "[shell: stopped]", 2000)) << b.dump();
    EXPECT_FALSE(b.terminal_raw());
    b.settle(100);
    b.send("\r");  // fg
    EXPECT_TRUE(b.wait_for_picture(waiting)) << picture_difference(waiting, b.picture()) << b.dump();

    a.send("MD\r");
    a.press(keys::ESC);  // written: the lock goes, the wait ends
    ASSERT_TRUE(b.wait_for_text(11, "MD")) << b.dump();
    EXPECT_EQ(form(b), "202|MD|WASHINGTON     ") << b.dump();
    b.send_signal(SIGTERM);
    a.send_signal(SIGTERM);
}

// Another process holds SQLite's write lock on the data file (a write transaction begun
// and not ended), as a writer in the middle of its commit would.
class write_lock {
public:
    explicit write_lock(const std::string& path) : path_(path) {}
    ~write_lock() {
        release();
        sqlite3_close(db_);
    }
    write_lock(const write_lock&) = delete;
    write_lock& operator=(const write_lock&) = delete;
    bool take() {
        if (!db_ && sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return false;
        held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        return held_;
    }
    void release() {
        if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        held_ = false;
    }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// DZEDIT's Add of 203 while the lock is held: it waits, and says so.
void add_behind_the_lock(session& s, write_lock& lock) {
    wait_menu(s);
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
    ASSERT_TRUE(lock.take());
    s.send("203\rCT\rNEW HAVEN\r");
    ASSERT_TRUE(s.wait_for_text(24, NOTICE)) << s.dump();
}

TEST(WaitNotice, AddWaitingForAnotherWritersLockGoesOnWhenItGoes) {
    temp_dir dir;
    seed(dir);
    session s(program_options("dzedit", dir));
    write_lock lock(dir.path() + "/DZFILE.DAT");
    ASSERT_NO_FATAL_FAILURE(add_behind_the_lock(s, lock));
    lock.release();
    ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
    s.settle();
    EXPECT_EQ(form(s), "___|__|_______________") << "written and cleared for the next record\n" << s.dump();
    EXPECT_EQ(s.screen_text().find("BTRIEVE ERROR"), std::string::npos) << s.dump();

    s.press(keys::ESC);
    wait_menu(s);
    command(s, "i", "a", "e");
    s.send("203\r");
    s.settle();
    EXPECT_EQ(form(s), "203|CT|NEW HAVEN      ") << s.dump();
    s.send_signal(SIGTERM);
}

TEST(WaitNotice, AddWaitingForAWriteLockNeverGivenBackEndsInStatus85) {
    temp_dir dir;
    seed(dir);
    session s(program_options("dzedit", dir));
    write_lock lock(dir.path() + "/DZFILE.DAT");
    ASSERT_NO_FATAL_FAILURE(add_behind_the_lock(s, lock));
    // The record manager's own time limit, then its status as before.
    ASSERT_TRUE(s.wait_for_text(24, "BTRIEVE ERROR 85", 30000)) << s.dump();
    EXPECT_EQ(s.screen_text().find(NOTICE), std::string::npos) << s.dump();
    s.send_signal(SIGTERM);
}

}  // namespace
}  // namespace dz::e2e
