// The wait hook: a wait inside the engine that lasts is told (true), and its end (false).
// The other user lets go only once the hook has been told, so nothing here depends on time.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"
#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz {
namespace {

using test::rec;

struct hook_log {
    std::vector<bool> calls;  // begins (true) and ends (false)
    int asked = 0;            // goes_on
    int tell_fd = -1;         // the hook's begin writes "u" here: the other user then lets go
    int stop_after = -1;      // answers "stop waiting" at this many asks
};
hook_log heard;

bool record_hook(const btrv_wait_news& news) {
    if (news.phase == wait_phase::goes_on) {
        ++heard.asked;
    } else {
        heard.calls.push_back(news.phase == wait_phase::begins);
        if (news.phase == wait_phase::begins && heard.tell_fd >= 0) (void)!::write(heard.tell_fd, "u", 1);
    }
    return news.phase == wait_phase::ends || heard.stop_after < 0 || heard.asked < heard.stop_after;
}

// Record 201 in DZFILE.DAT, open here; the hook installed.
class WaitHook : public test::TwoProcess {
protected:
    void SetUp() override {
        TwoProcess::SetUp();
        ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
        heard = {};
        btrv_set_wait_hook(record_hook);
    }
    void TearDown() override {
        btrv_set_wait_hook(nullptr);
        int16_t len = 0;
        btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
        if (pid_ > 0) {
            if (to_child_ >= 0) ::close(to_child_);
            ::close(from_child_);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        TwoProcess::TearDown();
    }
    int16_t locked_read(rec& r) {
        r = rec(201, "", "");
        std::memcpy(kb, r.b, 2);
        int16_t len = 20;
        return btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0);
    }
    int16_t add_202() {
        rec r(202, "NJ", "TRENTON");
        int16_t len = 20;
        return btrv(B_INSERT, pb, r.b, &len, kb, 0);
    }

    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    pid_t pid_ = -1;
    int to_child_ = -1, from_child_ = -1;
};

TEST_F(WaitHook, a_record_lock_granted_at_once_tells_nothing) {
    rec r;
    ASSERT_EQ(locked_read(r), BS_OK);
    EXPECT_TRUE(heard.calls.empty());
}

// The holder changes the record and lets go when the hook hears the wait.
TEST_F(WaitHook, a_record_lock_wait_is_told_and_its_end_too) {
    pid_ = start_holder(to_child_, from_child_);
    char c = 0;
    ASSERT_EQ(::read(from_child_, &c, 1), 1);
    ASSERT_EQ(c, 'L');
    heard.tell_fd = to_child_;
    rec r;
    ASSERT_EQ(locked_read(r), BS_OK);
    EXPECT_EQ(r.city(), "CHANGED");
    EXPECT_EQ(heard.calls, (std::vector<bool>{true, false}));
}

// The same after a locked walk, which reads the file's version from SQLite's WAL index:
// the record read again once the wait is over is the one the holder stored, not the one
// the wait began with.
TEST_F(WaitHook, a_record_waited_for_after_a_walk_is_read_as_its_holder_left_it) {
    ASSERT_EQ(add_202(), BS_OK);
    rec r;
    int16_t len = 20;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    ASSERT_EQ(btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    ASSERT_EQ(r.ac(), 202);
    pid_ = start_holder(to_child_, from_child_);
    char c = 0;
    ASSERT_EQ(::read(from_child_, &c, 1), 1);
    ASSERT_EQ(c, 'L');
    heard.tell_fd = to_child_;
    ASSERT_EQ(locked_read(r), BS_OK);
    EXPECT_EQ(r.city(), "CHANGED");
    EXPECT_EQ(heard.calls, (std::vector<bool>{true, false}));
}

// Esc while the notice stands: the read gives the wait up as "record in use", holding no
// lock, and the holder keeps the record (its change goes through afterwards).
TEST_F(WaitHook, a_record_wait_the_hook_stops_ends_in_84_with_no_lock_kept) {
    pid_ = start_holder(to_child_, from_child_);
    char c = 0;
    ASSERT_EQ(::read(from_child_, &c, 1), 1);
    ASSERT_EQ(c, 'L');
    heard.stop_after = 3;
    rec r;
    EXPECT_EQ(locked_read(r), BS_RECORD_IN_USE);
    EXPECT_EQ(heard.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(heard.asked, 3);
    // The holder lets go; an unlocked read by another open sees its change, and a locked
    // read here takes the lock at once: the given-up wait left nothing queued or held.
    (void)!::write(to_child_, "u", 1);
    ::close(to_child_);
    to_child_ = -1;
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    heard = {};
    ASSERT_EQ(locked_read(r), BS_OK);
    EXPECT_EQ(r.city(), "CHANGED");
    EXPECT_TRUE(heard.calls.empty());
}

// Another writer holds the database's write lock (a transaction begun, not ended): an add
// waits for it, told after half a second, and goes on once the lock is given back.
class BusyWait : public WaitHook {
protected:
    // A child that begins a write transaction, says "L", and rolls it back on "u".
    void start_writer() {
        int down[2], up[2];
        ASSERT_EQ(::pipe(down), 0);
        ASSERT_EQ(::pipe(up), 0);
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            alarm(30);
            sqlite3* db = nullptr;
            if (sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                ::_exit(2);
            (void)!::write(up[1], "L", 1);
            char c = 0;
            if (::read(down[0], &c, 1) == 1) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            (void)!::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_child_ = down[1];
        from_child_ = up[0];
        char c = 0;
        ASSERT_EQ(::read(from_child_, &c, 1), 1);
    }
};

TEST_F(BusyWait, a_wait_for_the_write_lock_is_told_and_the_add_goes_through) {
    start_writer();
    heard.tell_fd = to_child_;
    EXPECT_EQ(add_202(), BS_OK);
    EXPECT_EQ(heard.calls, (std::vector<bool>{true, false}));
}

TEST_F(BusyWait, a_wait_for_the_write_lock_the_hook_stops_ends_in_85) {
    start_writer();
    heard.stop_after = 2;
    EXPECT_EQ(add_202(), BS_FILE_IN_USE);
    EXPECT_EQ(heard.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(heard.asked, 2);
}

TEST_F(BusyWait, a_lock_never_given_back_is_still_status_85_after_the_notice) {
    sqlite::state().busy_limit_ms = 1500;  // the real limit, 15 s, only takes longer
    start_writer();
    EXPECT_EQ(add_202(), BS_FILE_IN_USE);
    EXPECT_EQ(heard.calls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace dz
