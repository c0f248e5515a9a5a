// Snapshot reads: one consistent state of the file across many calls, without waiting
// for anyone's record lock, while another open goes on writing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/data/record/btrv.h"
#include "runtime/data/access/engine_suite_test_util.h"
#include "runtime/data/record/engine_test_util.h"

namespace dz {
namespace {

using test::rec;

// The fixture's own open (pb) reads; a second open of the file writes.
class snapshot_base : public test::Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(test::open_file(writer, "DZFILE.DAT"), BS_OK);
        for (int16_t ac : {201, 212, 305}) ASSERT_EQ(add(ac, "NY", "CITY"), BS_OK);
    }
    void TearDown() override {
        int16_t len = 0;
        btrv(B_CLOSE, writer, nullptr, &len, nullptr, 0);
        Engine::TearDown();
    }
    int16_t write(int16_t code, int16_t ac) {
        rec r(ac, "NJ", "OTHER");
        std::memcpy(kb, r.b, 2);
        return op(code, r, 0, writer);
    }
    uint32_t count(uint8_t* of) {
        uint8_t fspec[FILE_SPEC_LENGTH];
        int16_t len = FILE_SPEC_LENGTH;
        EXPECT_EQ(btrv(B_STAT, of, fspec, &len, kb, 0), BS_OK);
        uint32_t n = 0;
        std::memcpy(&n, fspec + 6, 4);
        return n;
    }
    uint8_t writer[POSITION_BLOCK_SIZE]{};
};
class SnapshotReads : public test::each_engine<snapshot_base> {};
INSTANTIATE_TEST_SUITE_P(each, SnapshotReads, ::testing::ValuesIn(test::engines_under_test()), test::engine_name);

TEST_P(SnapshotReads, see_the_file_as_it_stood_until_turned_off) {
    ASSERT_EQ(btrv_snapshot(pb, true), BS_OK);
    rec r;
    ASSERT_EQ(op(B_GET_FIRST, r, 0), BS_OK);
    // Between two steps of the walk another user adds and deletes.
    ASSERT_EQ(write(B_INSERT, 202), BS_OK);
    ASSERT_EQ(write(B_GET_EQUAL, 305), BS_OK);
    int16_t len = 20;
    ASSERT_EQ(btrv(B_DELETE, writer, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_EQ(walk(0), (std::vector<int16_t>{201, 212, 305}));
    EXPECT_EQ(count(pb), 3u);
    EXPECT_EQ(count(writer), 3u);  // one added, one gone

    ASSERT_EQ(btrv_snapshot(pb, false), BS_OK);
    EXPECT_EQ(walk(0), (std::vector<int16_t>{201, 202, 212}));
}

TEST_P(SnapshotReads, take_no_locks_and_refuse_writes) {
    ASSERT_EQ(write(B_GET_EQUAL + B_LOCK_BIAS, 212), BS_OK);  // a Change in progress

    rec r(212, "", "");
    std::memcpy(kb, r.b, 2);
    EXPECT_EQ(op(B_GET_EQUAL + B_LOCK_BIAS, r, 0), BS_RECORD_IN_USE) << "without a snapshot";
    ASSERT_EQ(btrv_snapshot(pb, true), BS_OK);
    std::memcpy(kb, r.b, 2);
    EXPECT_EQ(op(B_GET_EQUAL + B_LOCK_BIAS, r, 0), BS_OK);
    EXPECT_EQ(r.ac(), 212);
    EXPECT_EQ(add(999, "XX", "X"), BS_BAD_OPERATION) << "a write would end the snapshot";
    EXPECT_EQ(btrv_snapshot(pb, true), BS_OK) << "turning it on twice is harmless";

    // The holder's update goes through while the snapshot is held.
    rec changed(212, "NY", "MANHATTAN");
    EXPECT_EQ(op(B_UPDATE, changed, 0, writer), BS_OK);
    ASSERT_EQ(btrv_snapshot(pb, false), BS_OK);
    EXPECT_EQ(add(999, "XX", "X"), BS_OK);
}

TEST_P(SnapshotReads, of_a_file_not_open_is_refused) {
    uint8_t never[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(btrv_snapshot(never, true), BS_NOT_OPEN);
}

}  // namespace
}  // namespace dz
