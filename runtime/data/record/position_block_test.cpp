#include "runtime/data/record/position_block.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace dz {
namespace {

struct file {
    int n;
};

// A block names its file until the file closes; a copy of it never names a file opened later
// into the same slot, and a block of zeroes or of other bytes names nothing.
TEST(PositionBlock, names_its_open_file_only) {
    open_file_table<file> table;
    uint8_t a[POSITION_BLOCK_SIZE], b[POSITION_BLOCK_SIZE], stale[POSITION_BLOCK_SIZE];
    std::memset(a, 0xEE, sizeof a);
    table.add(std::make_unique<file>(file{1}), a);
    EXPECT_EQ(a[POSITION_BLOCK_SIZE - 1], 0);  // the rest zeroed
    table.add(std::make_unique<file>(file{2}), b);
    ASSERT_NE(table.find(a), nullptr);
    EXPECT_EQ(table.find(a)->n, 1);
    EXPECT_EQ(table.find(b)->n, 2);
    std::memcpy(stale, a, sizeof a);
    table.remove(table.find(a), a);
    EXPECT_EQ(table.find(a), nullptr);
    EXPECT_EQ(table.find(stale), nullptr);
    table.add(std::make_unique<file>(file{3}), a);  // takes the free slot
    EXPECT_EQ(table.find(a)->n, 3);
    EXPECT_EQ(table.find(stale), nullptr);
    uint8_t zero[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(table.find(zero), nullptr);
    EXPECT_EQ(table.find(nullptr), nullptr);
    EXPECT_TRUE(table.any([](const file& f) { return f.n == 2; }));
    EXPECT_FALSE(table.any([](const file& f) { return f.n == 1; }));
}

}  // namespace
}  // namespace dz
