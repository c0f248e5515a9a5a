#include "runtime/base/mem_alloc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dz {
namespace {

TEST(MemAlloc, BlockIsZeroed) {
    auto* p = static_cast<unsigned char*>(mem_alloc(1000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
    std::free(p);
}

// A size whose allocation request (size + 4) would wrap around is exhaustion, never a small
// block zeroed far past its end.
TEST(MemAlloc, SizeTooLargeToRequestIsExhaustion) {
    for (size_t size : {SIZE_MAX, SIZE_MAX - 3}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], "xy", 2), 2);
        ::close(fds[1]);
        int saved_stdin = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        std::clearerr(stdin);
        testing::internal::CaptureStderr();
        void* p = mem_alloc(size);
        std::string said = testing::internal::GetCapturedStderr();
        ::dup2(saved_stdin, STDIN_FILENO);
        ::close(saved_stdin);
        EXPECT_EQ(p, nullptr) << size;
        EXPECT_EQ(said, "\nOut of memory") << size;
        std::free(p);
    }
}

}  // namespace
}  // namespace dz
