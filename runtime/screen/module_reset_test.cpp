// The screen library's tests each start from its start-up state (screen_reset_test_util.h).
#include "runtime/screen/screen_reset_test_util.h"

DZ_RESET_BEFORE_EACH_TEST(dz::screen_reset)

namespace dz {
namespace {

TEST(ModuleReset, EveryTestStartsWithNoWindowOpen) { EXPECT_EQ(current_window, nullptr); }

}  // namespace
}  // namespace dz
