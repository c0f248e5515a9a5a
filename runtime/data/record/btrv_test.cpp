#include "runtime/data/record/btrv.h"

#include <gtest/gtest.h>

#include <new>

namespace dz {
namespace {

// An engine whose every call fails the way an engine runs out of memory.
struct throwing_engine final : record_engine {
    int16_t call(int16_t, void*, void*, int16_t*, void*, int16_t) override { throw std::bad_alloc(); }
    int16_t remove_file(const char*) override { throw std::bad_alloc(); }
    int16_t integrity_check(void*, char*, size_t) override { throw std::bad_alloc(); }
    int16_t snapshot_reads(void*, bool) override { throw std::bad_alloc(); }
    bool read_only(void*) override { throw std::bad_alloc(); }
};

TEST(Btrv, AnExceptionInsideTheEngineIsAFailedCall) {
    throwing_engine engine;
    btrv_use_engine(&engine);
    char block[128] = {};
    char report[16] = "x";
    int16_t len = 0;
    EXPECT_EQ(btrv(B_CLOSE, block, nullptr, &len, nullptr, 0), BS_IO_ERROR);
    EXPECT_EQ(btrv_remove_file("DZFILE.DAT"), BS_IO_ERROR);
    EXPECT_EQ(btrv_integrity_check(block, report, sizeof report), BS_IO_ERROR);
    EXPECT_EQ(report[0], '\0');
    EXPECT_EQ(btrv_snapshot(block, true), BS_IO_ERROR);
    EXPECT_FALSE(btrv_read_only(block));
    btrv_use_engine(nullptr);
    EXPECT_EQ(btrv(B_CLOSE, block, nullptr, &len, nullptr, 0), BS_NOT_STARTED);
}

}  // namespace
}  // namespace dz
