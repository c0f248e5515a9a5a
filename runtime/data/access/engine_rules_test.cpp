// Rules of the record manager that every engine keeps and that a wrong engine could
// otherwise break unnoticed: a key made without the modifiable flag stays as it was, a record
// moved onto a duplicate value keeps the duplicates' order, and record locks end with the
// record (a holder's delete) and with the open (a close). Run against every engine.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/access/engine_suite_test_util.h"
#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"

namespace dz {
namespace {

using test::rec;

// The area-code layout with its area code made without the modifiable flag.
std::vector<uint8_t> fixed_code_spec() {
    return test::make_spec(20, 3, {{1, 2, 256, KT_INTEGER}, {3, 2, 259, KT_STRING}, {5, 15, 259, KT_STRING}});
}

// True when no record lock of DZFILE.DAT is held by anyone, as the engine keeps them.
bool no_record_lock_held() {
    if (std::string(test::current_engine()->name) == "sqlite") {
        // Our own open file descriptions count as other holders to a new one.
        const int fd = ::open("DZFILE.DAT-lck", O_RDWR | O_CLOEXEC);
        if (fd < 0) return true;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const bool free = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
        ::close(fd);
        return free;
    }
    return test::test_server_value(
               "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
               "(SELECT oid FROM pg_database WHERE datname = current_database())") == "0";
}

class EngineRules : public test::each_engine<test::Engine> {
protected:
    int16_t read_locked(int16_t ac, rec& r, uint8_t* pos = nullptr) {
        r = rec(ac, "", "");
        std::memcpy(kb, r.b, 2);
        return op(B_GET_EQUAL + B_LOCK_BIAS, r, 0, pos);
    }
    // Moves the record of `ac` to `state`, under its lock as a Change does.
    int16_t move_state(int16_t ac, const char* state) {
        rec r;
        if (int16_t s = read_locked(ac, r); s != BS_OK) return s;
        std::memcpy(r.b + 2, state, 2);
        return op(B_UPDATE, r, 0);
    }
};
INSTANTIATE_TEST_SUITE_P(each, EngineRules, ::testing::ValuesIn(test::engines_under_test()), test::engine_name);

TEST_P(EngineRules, AKeyMadeWithoutTheModifiableFlagCannotBeChanged) {
    int16_t len = 0;
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    ASSERT_EQ(test::create_file("FIXED.DAT", fixed_code_spec()), BS_OK);
    ASSERT_EQ(test::open_file(pb, "FIXED.DAT"), BS_OK);
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    rec r;
    ASSERT_EQ(read_locked(201, r), BS_OK);
    rec changed = r;
    changed.b[0] = 202 & 0xFF;
    EXPECT_EQ(op(B_UPDATE, changed, 0), BS_NOT_MODIFIABLE);
    // A modifiable key of the same record may change.
    ASSERT_EQ(read_locked(201, r), BS_OK);
    std::memcpy(r.b + 2, "NY", 2);
    EXPECT_EQ(op(B_UPDATE, r, 0), BS_OK);
    EXPECT_EQ(walk(0), (std::vector<int16_t>{201}));
    ASSERT_EQ(read_locked(201, r), BS_OK);
    EXPECT_EQ(r.state(), "NY");
    ASSERT_EQ(op(B_UNLOCK, r, 0), BS_OK);
}

// A record given a value other records have comes after them, as a new one would; every
// duplicate is met once, in that order, both ways, and the engine's own check agrees.
TEST_P(EngineRules, AMoveOntoADuplicateValueKeepsTheDuplicatesOrder) {
    for (int16_t ac : {201, 202, 203}) ASSERT_EQ(add(ac, "NY", "CITY"), BS_OK);
    for (int16_t ac : {301, 302}) ASSERT_EQ(add(ac, "NJ", "CITY"), BS_OK);
    const struct {
        int16_t ac;
        const char* to;
        std::vector<int16_t> by_state;  // NJ first, then NY
    } moves[] = {
        {302, "NY", {301, 201, 202, 203, 302}},
        {202, "NJ", {301, 202, 201, 203, 302}},
        {202, "NY", {301, 201, 203, 302, 202}},
        {201, "NY", {301, 201, 203, 302, 202}},  // its own value: it stays where it is
    };
    for (const auto& m : moves) {
        ASSERT_EQ(move_state(m.ac, m.to), BS_OK) << m.ac;
        EXPECT_EQ(walk(1), m.by_state) << m.ac << " to " << m.to;
        std::vector<int16_t> back(m.by_state.rbegin(), m.by_state.rend());
        EXPECT_EQ(walk(1, B_GET_LAST, B_GET_PREV), back) << m.ac << " to " << m.to;
        char report[200] = {};
        EXPECT_EQ(btrv_integrity_check(pb, report, sizeof report), BS_OK) << report;
    }
}

TEST_P(EngineRules, ALockedReadThenCloseLeavesNoLock) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    rec r;
    ASSERT_EQ(read_locked(201, r), BS_OK);
    ASSERT_FALSE(no_record_lock_held());
    int16_t len = 0;
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_TRUE(no_record_lock_held());
    // Another process writes it at once.
    const pid_t pid = ::fork();
    if (pid == 0) {
        test::in_child();
        uint8_t p[POSITION_BLOCK_SIZE]{};
        uint8_t k[255]{};
        rec o(201, "", "");
        std::memcpy(k, o.b, 2);
        int16_t n = 20;
        if (test::open_file(p, "DZFILE.DAT") != BS_OK || btrv(B_GET_EQUAL, p, o.b, &n, k, 0) != BS_OK) ::_exit(2);
        ::_exit(btrv(B_UPDATE, p, o.b, &n, k, 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == BS_OK) << status;
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
}

class EngineRulesTwoProcess : public test::each_engine<test::TwoProcess> {};
INSTANTIATE_TEST_SUITE_P(each, EngineRulesTwoProcess, ::testing::ValuesIn(test::engines_under_test()),
                         test::engine_name);

// The holder deletes the record the reader waits for: the wait ends with "not found", and
// the reader holds no lock for a record that is gone.
TEST_P(EngineRulesTwoProcess, AWaitOnAHolderWhoDeletesEndsNotFoundWithoutALock) {
    int down[2], up[2];
    ASSERT_EQ(::pipe(down), 0);
    ASSERT_EQ(::pipe(up), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        test::in_child();
        ::close(down[1]);
        ::close(up[0]);
        ::alarm(20);
        uint8_t p[POSITION_BLOCK_SIZE]{};
        uint8_t k[255]{};
        rec r(201, "", "");
        std::memcpy(k, r.b, 2);
        int16_t len = 20;
        if (test::open_file(p, "DZFILE.DAT") != BS_OK ||
            btrv(B_GET_EQUAL + B_LOCK_BIAS, p, r.b, &len, k, 0) != BS_OK)
            ::_exit(2);
        (void)!::write(up[1], "L", 1);
        char c = 0;
        if (::read(down[0], &c, 1) != 1) ::_exit(3);
        // Long enough for the reader to be waiting.
        ::usleep(300 * 1000);
        if (btrv(B_DELETE, p, nullptr, &len, nullptr, 0) != BS_OK) ::_exit(4);
        (void)!::read(down[0], &c, 1);
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    char c = 0;
    ASSERT_EQ(::read(up[0], &c, 1), 1);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    ASSERT_EQ(::write(down[1], "d", 1), 1);
    rec r(201, "", "");
    uint8_t kb[255]{};
    std::memcpy(kb, r.b, 2);
    int16_t len = 20;
    EXPECT_EQ(btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_KEY_NOT_FOUND);
    ::close(down[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(no_record_lock_held());
    // A record added under the area code since is free to everyone.
    rec again(201, "NJ", "AGAIN");
    ASSERT_EQ(btrv(B_INSERT, pb, again.b, &len, kb, 0), BS_OK);
    EXPECT_TRUE(no_record_lock_held());
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

}  // namespace
}  // namespace dz
