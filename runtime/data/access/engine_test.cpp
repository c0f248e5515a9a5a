// The engine suite: what every engine must do, operation for operation and status for
// status, run unchanged against each engine of engines_under_test(). What only one engine
// needs is tested beside that engine.
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/access/engine_suite_test_util.h"
#include "runtime/data/record/engine_test_util.h"
#include "runtime/data/record/file_layout.h"

namespace dz {
namespace {

using test::rec;

// Each test here runs against every engine.
class AnyEngine : public test::each_engine<test::Engine> {};
class AnyEngineTwoProcess : public test::each_engine<test::TwoProcess> {};
INSTANTIATE_TEST_SUITE_P(each, AnyEngine, ::testing::ValuesIn(test::engines_under_test()), test::engine_name);
INSTANTIATE_TEST_SUITE_P(each, AnyEngineTwoProcess, ::testing::ValuesIn(test::engines_under_test()),
                         test::engine_name);

TEST_P(AnyEngine, statuses_per_operation) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    ASSERT_EQ(add(212, "NY", "NEW YORK"), BS_OK);
    struct row {
        const char* what;
        int16_t op;
        int16_t key;
        int16_t ac;      // search value for get equal / greater or equal
        int16_t length;  // data length offered
        bool fresh;      // reopen first: no position
        int16_t status;
    };
    const row rows[] = {
        {"next without position", B_GET_NEXT, 0, 0, 20, true, BS_NO_POSITION},
        {"prev without position", B_GET_PREV, 0, 0, 20, true, BS_NO_POSITION},
        {"update without position", B_UPDATE, 0, 0, 20, true, BS_NO_POSITION},
        {"delete without position", B_DELETE, 0, 0, 20, true, BS_NO_POSITION},
        {"equal found", B_GET_EQUAL, 0, 201, 20, false, BS_OK},
        {"equal missing", B_GET_EQUAL, 0, 555, 20, false, BS_KEY_NOT_FOUND},
        {"ge past the end", B_GET_GE, 0, 999, 20, false, BS_END_OF_FILE},
        {"equal with lock", B_GET_EQUAL + B_LOCK_BIAS, 0, 212, 20, false, BS_OK},
        {"key number outside the file", B_GET_FIRST, 3, 0, 20, false, BS_BAD_KEY_NUMBER},
        {"data buffer too short", B_GET_FIRST, 0, 0, 10, false, BS_BUFFER_SHORT},
        {"insert duplicate unique key", B_INSERT, 0, 201, 20, false, BS_DUPLICATE},
        {"insert short record", B_INSERT, 0, 300, 19, false, BS_BUFFER_SHORT},
        {"unknown operation", 99, 0, 0, 20, false, 1},
    };
    for (const auto& r : rows) {
        if (r.fresh) {
            int16_t len = 0;
            ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
            ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
        }
        rec buf(r.ac, "XX", "CITY");
        std::memcpy(kb, buf.b, 2);
        int16_t len = r.length;
        EXPECT_EQ(btrv(r.op, pb, buf.b, &len, kb, r.key), r.status) << r.what;
    }
    // Next on another key than the one positioned by the last read.
    rec r;
    ASSERT_EQ(op(B_GET_FIRST, r, 0), BS_OK);
    EXPECT_EQ(op(B_GET_NEXT, r, 1), BS_DIFFERENT_KEY);
    ASSERT_EQ(op(B_GET_LAST, r, 0), BS_OK);
    EXPECT_EQ(op(B_GET_NEXT, r, 0), BS_END_OF_FILE);
    ASSERT_EQ(op(B_GET_FIRST, r, 0), BS_OK);
    EXPECT_EQ(op(B_GET_PREV, r, 0), BS_END_OF_FILE);
    // A closed or never opened position block.
    uint8_t closed[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(op(B_GET_FIRST, r, 0, closed), BS_NOT_OPEN);
    EXPECT_EQ(test::open_file(closed, "NOFILE.DAT"), BS_FILE_NOT_FOUND);
}

TEST_P(AnyEngine, short_buffer_returns_what_fits_and_the_record_length) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    rec r;
    int16_t len = 4;
    EXPECT_EQ(btrv(B_GET_FIRST, pb, r.b, &len, kb, 0), BS_BUFFER_SHORT);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(r.ac(), 201);
    EXPECT_EQ(r.city(), "");  // nothing written past the offered length
    len = 20;
    EXPECT_EQ(btrv(B_GET_FIRST, pb, r.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(len, 20);
}

TEST_P(AnyEngine, stat_returns_the_creation_spec_and_record_count) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    ASSERT_EQ(add(202, "DC", "WASHINGTON"), BS_OK);
    std::vector<uint8_t> out(FILE_SPEC_LENGTH, 0xEE);
    int16_t len = FILE_SPEC_LENGTH;
    ASSERT_EQ(btrv(B_STAT, pb, out.data(), &len, kb, 0), BS_OK);
    const auto fspec = test::area_spec();
    EXPECT_EQ(len, 16 + 3 * 16);
    EXPECT_EQ(get16(out.data()), 20);
    EXPECT_EQ(get16(out.data() + 2), 512);
    EXPECT_EQ(get16(out.data() + 4), 3);
    EXPECT_EQ(out[6] | out[7] << 8, 2);
    EXPECT_EQ(0, std::memcmp(out.data() + 16, fspec.data() + 16, 48));
}

TEST_P(AnyEngine, key_orders) {
    const struct {
        int16_t ac;
        const char* state;
        const char* city;
        // clang-format off
    } data[] = {
        {201, "NJ", "NEWARK"}, {99, "N", "NEW"}, {-5, "NY", "NEW YORK"}, {-300, "NJ", "NEWARK"},
        {32767, "AK", "ANCHORAGE"}, {0, "NJ", "NEW"}, {-32768, "A", "ZZ"},
    };
    // clang-format on
    for (const auto& d : data) ASSERT_EQ(add(d.ac, d.state, d.city), BS_OK);
    // Area codes numerically, negatives first.
    EXPECT_EQ(walk(0), (std::vector<int16_t>{-32768, -300, -5, 0, 99, 201, 32767}));
    // Padded bytes ("A" before "AK", "N" before "NJ"), duplicates in insertion order.
    EXPECT_EQ(walk(1), (std::vector<int16_t>{-32768, 32767, 99, 201, -300, 0, -5}));
    EXPECT_EQ(walk(2), (std::vector<int16_t>{32767, 99, 0, -5, 201, -300, -32768}));  // " " before "A"
    // Backwards is the mirror image.
    EXPECT_EQ(walk(1, B_GET_LAST, B_GET_PREV), (std::vector<int16_t>{-5, 0, -300, 201, 99, 32767, -32768}));

    // A record whose state changes goes behind the records that already have it.
    rec r(-5, "", "");
    std::memcpy(kb, r.b, 2);
    ASSERT_EQ(op(B_GET_EQUAL, r, 0), BS_OK);
    std::memcpy(r.b + 2, "NJ", 2);
    ASSERT_EQ(op(B_UPDATE, r, 0), BS_OK);
    EXPECT_EQ(walk(1), (std::vector<int16_t>{-32768, 32767, 99, 201, -300, 0, -5}));
    // An update that keeps the state keeps its place among its duplicates.
    rec q(201, "", "");
    std::memcpy(kb, q.b, 2);
    ASSERT_EQ(op(B_GET_EQUAL, q, 0), BS_OK);
    std::memcpy(q.b + 4, "TRENTON\0", 8);
    ASSERT_EQ(op(B_UPDATE, q, 0), BS_OK);
    EXPECT_EQ(walk(1), (std::vector<int16_t>{-32768, 32767, 99, 201, -300, 0, -5}));
}

TEST_P(AnyEngine, gets_leave_the_key_value_and_insert_positions) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    ASSERT_EQ(add(609, "NJ", "TRENTON", 1), BS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(kb), 2), "NJ");
    rec r;
    ASSERT_EQ(op(B_GET_PREV, r, 1), BS_OK);  // insert positioned on the new record by key 1
    EXPECT_EQ(r.ac(), 201);
    std::memcpy(kb, "NK", 2);
    ASSERT_EQ(op(B_GET_GE, r, 1), BS_END_OF_FILE);
    std::memcpy(kb, "NA", 2);
    ASSERT_EQ(op(B_GET_GE, r, 1), BS_OK);
    EXPECT_EQ(r.ac(), 201);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(kb), 2), "NJ");
    ASSERT_EQ(op(B_GET_LAST, r, 0), BS_OK);
    EXPECT_EQ(kb[0] | kb[1] << 8, 609);
}

TEST_P(AnyEngine, next_and_prev_survive_deletion_of_the_current_record) {
    for (int16_t ac : {100, 200, 300, 400}) ASSERT_EQ(add(ac, "ST", "CITY"), BS_OK);
    uint8_t other[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(other, "dzfile.dat"), BS_OK);  // any letter case
    rec r(200, "", ""), o(200, "", "");
    std::memcpy(kb, r.b, 2);
    ASSERT_EQ(op(B_GET_EQUAL, r, 0), BS_OK);
    uint8_t okb[255]{};
    std::memcpy(okb, o.b, 2);
    int16_t len = 20;
    ASSERT_EQ(btrv(B_GET_EQUAL, other, o.b, &len, okb, 0), BS_OK);
    ASSERT_EQ(btrv(B_DELETE, other, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_EQ(op(B_UPDATE, r, 0), BS_NO_POSITION);  // the record is gone
    ASSERT_EQ(op(B_GET_NEXT, r, 0), BS_OK);
    EXPECT_EQ(r.ac(), 300);
    ASSERT_EQ(op(B_DELETE, r, 0), BS_OK);
    EXPECT_EQ(op(B_DELETE, r, 0), BS_NO_POSITION);
    ASSERT_EQ(op(B_GET_PREV, r, 0), BS_OK);
    EXPECT_EQ(r.ac(), 100);
    btrv(B_CLOSE, other, nullptr, &len, nullptr, 0);
}

TEST_P(AnyEngine, data_survives_close_and_reopen) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    int16_t len = 0;
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_NOT_OPEN);
    // Creating over an existing file of ours keeps it as it is.
    ASSERT_EQ(test::create_file("dzFile.Dat", test::area_spec()), BS_OK);
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    rec r;
    ASSERT_EQ(op(B_GET_FIRST, r, 2), BS_OK);
    EXPECT_EQ(r.city(), "NEWARK");
}

// Delete-and-recreate: once removed, the name is free and a create starts the file anew.
TEST_P(AnyEngine, removed_file_is_created_anew) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    int16_t len = 0;
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_EQ(btrv_remove_file("dzfile.dat"), BS_OK);  // any letter case
    EXPECT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_FILE_NOT_FOUND);
    EXPECT_EQ(btrv_remove_file("DZFILE.DAT"), BS_OK);  // nothing there is no failure
    EXPECT_EQ(btrv_remove_file(""), BS_BAD_FILE_NAME);
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    rec r;
    EXPECT_EQ(op(B_GET_FIRST, r, 0), BS_END_OF_FILE);
}

TEST_P(AnyEngine, integrity_check_passes_a_sound_file) {
    for (int16_t ac : {201, 212, 609}) ASSERT_EQ(add(ac, "NJ", "NEWARK"), BS_OK);
    rec r(212, "", "");
    std::memcpy(kb, r.b, 2);
    ASSERT_EQ(op(B_GET_EQUAL, r, 0), BS_OK);
    ASSERT_EQ(op(B_DELETE, r, 0), BS_OK);
    char report[200];
    std::memset(report, 'x', sizeof report);
    EXPECT_EQ(btrv_integrity_check(pb, report, sizeof report), BS_OK);
    EXPECT_STREQ(report, "");
    uint8_t closed[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(btrv_integrity_check(closed, report, sizeof report), BS_NOT_OPEN);
}

TEST_P(AnyEngine, locks_within_one_process_refuse_instead_of_hanging) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    uint8_t other[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(other, "DZFILE.DAT"), BS_OK);
    rec r;
    ASSERT_EQ(op(B_GET_FIRST + B_LOCK_BIAS, r, 0), BS_OK);
    rec o;
    uint8_t okb[255]{};
    int16_t len = 20;
    EXPECT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, other, o.b, &len, okb, 0), BS_RECORD_IN_USE);
    ASSERT_EQ(btrv(B_GET_FIRST, other, o.b, &len, okb, 0), BS_OK);  // unlocked reads pass
    EXPECT_EQ(btrv(B_DELETE, other, nullptr, &len, nullptr, 0), BS_RECORD_IN_USE);
    ASSERT_EQ(op(B_UNLOCK, r, 0), BS_OK);
    EXPECT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, other, o.b, &len, okb, 0), BS_OK);
    btrv(B_CLOSE, other, nullptr, &len, nullptr, 0);
}

// A locked walk reads the record after the one it returns ahead of time; what another
// open changes before the next step must still be what that step returns.
TEST_P(AnyEngine, locked_walk_sees_changes_made_between_its_steps) {
    uint8_t other[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(other, "DZFILE.DAT"), BS_OK);
    uint8_t okb[255]{};
    auto other_op = [&](int16_t code, int16_t ac, const char* city) {
        rec o(ac, "ST", city);
        std::memcpy(okb, o.b, 2);
        int16_t len = 20;
        if (code != B_INSERT) {
            rec found(ac, "", "");
            if (int16_t s = btrv(B_GET_EQUAL + B_LOCK_BIAS, other, found.b, &len, okb, 0); s != BS_OK) return s;
        }
        return btrv(code, other, o.b, &len, okb, 0);
    };
    struct row {
        const char* what;
        int16_t code;  // done by the other open at base + ac
        int16_t ac;
        int16_t want_ac;  // the step after base + 200 returns base + want_ac
        const char* want_city;
    };
    const row rows[] = {
        {"nothing changed", -1, 0, 300, "CITY"},
        {"next record updated", B_UPDATE, 300, 300, "CHANGED"},
        {"record inserted before it", B_INSERT, 250, 250, "CHANGED"},
        {"next record deleted", B_DELETE, 300, 400, "CITY"},
    };
    int16_t base = 0;
    for (const auto& r : rows) {
        base = static_cast<int16_t>(base + 1000);
        for (int16_t ac : {100, 200, 300, 400})
            ASSERT_EQ(add(static_cast<int16_t>(base + ac), "ST", "CITY"), BS_OK);
        rec w(static_cast<int16_t>(base + 100), "", "");
        std::memcpy(kb, w.b, 2);
        ASSERT_EQ(op(B_GET_EQUAL + B_LOCK_BIAS, w, 0), BS_OK) << r.what;
        ASSERT_EQ(op(B_GET_NEXT + B_LOCK_BIAS, w, 0), BS_OK) << r.what;
        ASSERT_EQ(w.ac(), base + 200) << r.what;
        if (r.code >= 0) {
            ASSERT_EQ(other_op(r.code, static_cast<int16_t>(base + r.ac), "CHANGED"), BS_OK) << r.what;
        }
        ASSERT_EQ(op(B_GET_NEXT + B_LOCK_BIAS, w, 0), BS_OK) << r.what;
        EXPECT_EQ(w.ac(), base + r.want_ac) << r.what;
        EXPECT_EQ(w.city(), r.want_city) << r.what;
        // The record returned is locked against the other open.
        rec o(w.ac(), "", "");
        std::memcpy(okb, o.b, 2);
        int16_t len = 20;
        EXPECT_EQ(btrv(B_GET_EQUAL + B_LOCK_BIAS, other, o.b, &len, okb, 0), BS_RECORD_IN_USE) << r.what;
        ASSERT_EQ(op(B_UNLOCK, w, 0), BS_OK);
    }
    int16_t len = 0;
    btrv(B_CLOSE, other, nullptr, &len, nullptr, 0);
}

TEST_P(AnyEngineTwoProcess, locked_read_waits_for_the_holder_then_rereads) {
    int to_child, from_child;
    const pid_t pid = start_holder(to_child, from_child);
    char c = 0;
    ASSERT_EQ(::read(from_child, &c, 1), 1);
    ASSERT_EQ(c, 'L');
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    rec r(201, "", "");
    uint8_t kb[255]{};
    std::memcpy(kb, r.b, 2);
    int16_t len = 20;
    // While it is held: a write is refused at once, an unlocked read passes.
    ASSERT_EQ(btrv(B_GET_EQUAL, pb, r.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(btrv(B_UPDATE, pb, r.b, &len, kb, 0), BS_RECORD_IN_USE);
    // The child updates as soon as it is told; our locked read then waits for it.
    ASSERT_EQ(::write(to_child, "u", 1), 1);
    ASSERT_EQ(btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(r.city(), "CHANGED");
    ::close(to_child);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

TEST_P(AnyEngineTwoProcess, lock_of_a_dead_holder_is_gone) {
    int to_child, from_child;
    const pid_t pid = start_holder(to_child, from_child);
    char c = 0;
    ASSERT_EQ(::read(from_child, &c, 1), 1);
    ASSERT_EQ(::write(to_child, "x", 1), 1);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    rec r;
    uint8_t kb[255]{};
    int16_t len = 20;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(r.city(), "NEWARK");
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(to_child);
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

TEST_P(AnyEngineTwoProcess, concurrent_writers_never_see_busy) {
    constexpr int writers = 4, each = 150;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            test::in_child();
            alarm(60);
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            uint8_t kb[255]{};
            int16_t len = 20;
            if (test::open_file(pb, "DZFILE.DAT") != BS_OK) ::_exit(2);
            for (int i = 0; i < each; ++i) {
                rec r(static_cast<int16_t>(1000 + w * each + i), "ST", "CITY");
                if (btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK) ::_exit(3);
                // Everyone also rewrites the shared record under its lock.
                rec s(201, "", "");
                std::memcpy(kb, s.b, 2);
                if (btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, s.b, &len, kb, 0) != BS_OK) ::_exit(4);
                s.b[18] = static_cast<uint8_t>(s.b[18] + 1);
                if (btrv(B_UPDATE, pb, s.b, &len, kb, 0) != BS_OK) ::_exit(5);
            }
            btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    }
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    std::vector<uint8_t> st(FILE_SPEC_LENGTH);
    int16_t len = FILE_SPEC_LENGTH;
    ASSERT_EQ(btrv(B_STAT, pb, st.data(), &len, nullptr, 0), BS_OK);
    EXPECT_EQ(st[6] | st[7] << 8, 1 + writers * each);
    rec r(201, "", "");
    uint8_t kb[255]{};
    std::memcpy(kb, r.b, 2);
    len = 20;
    ASSERT_EQ(btrv(B_GET_EQUAL, pb, r.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(r.b[18], static_cast<uint8_t>(writers * each));  // no update lost
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

TEST_P(AnyEngineTwoProcess, acknowledged_inserts_survive_a_killed_writer) {
    int up[2];
    ASSERT_EQ(::pipe(up), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        test::in_child();
        ::close(up[0]);
        alarm(20);
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        uint8_t kb[255]{};
        int16_t len = 20;
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK) ::_exit(2);
        for (int16_t i = 0; i < 50; ++i) {
            rec r(static_cast<int16_t>(300 + i), "KS", "WICHITA");
            if (btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK) ::_exit(3);
        }
        (void)!::write(up[1], "A", 1);
        for (;;) ::pause();  // killed here, never closing the file
    }
    ::close(up[1]);
    char c = 0;
    ASSERT_EQ(::read(up[0], &c, 1), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    std::vector<uint8_t> st(FILE_SPEC_LENGTH);
    int16_t len = FILE_SPEC_LENGTH;
    ASSERT_EQ(btrv(B_STAT, pb, st.data(), &len, nullptr, 0), BS_OK);
    EXPECT_EQ(st[6] | st[7] << 8, 51);
    rec r(349, "", "");
    uint8_t kb[255]{};
    std::memcpy(kb, r.b, 2);
    len = 20;
    EXPECT_EQ(btrv(B_GET_EQUAL, pb, r.b, &len, kb, 0), BS_OK);
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

}  // namespace
}  // namespace dz