#include "runtime/base/fatal.h"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

using testing::ExitedWithCode;

TEST(Fatal, FormatsAtMost79CharactersAndEndsWithStatus1) {
    const std::string long_text(120, 'x');
    EXPECT_EXIT(fatal("%s", long_text.c_str()), ExitedWithCode(1), "^x{79}$");
    EXPECT_EXIT(fatal("Window Stack Underflow"), ExitedWithCode(1), "^Window Stack Underflow$");
    EXPECT_EXIT(fatal("ABORT (%d): %s", 6, "Attempt to Read Data Record Failed."), ExitedWithCode(1),
                "^ABORT \\(6\\): Attempt to Read Data Record Failed\\.$");
}

}  // namespace
}  // namespace dz
