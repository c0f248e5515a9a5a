#include <gtest/gtest.h>

#include "apps/maintenance/edit.h"
#include "runtime/screen/keys.h"

namespace dz {
namespace {

TEST(NextField, EnterForwardTabBackEscOut) {
    struct field_case {
        int16_t exit_key;
        int16_t field;
        int16_t expected;
    };
    // clang-format off
    constexpr field_case cases[] = {
        {0, 1, 2},        {0, 3, 4},        // Enter: the field after (4 completes a record)
        {KEY_TAB, 2, 1},  {KEY_TAB, 1, 0},  // Tab: the field before (0: back on the area code)
        {KEY_ESC, 2, -1}, {KEY_ESC, 1, -1},
        {KEY_ENTER, 2, 3},                  // anything else counts as Enter
    };
    // clang-format on
    for (const field_case& c : cases)
        EXPECT_EQ(next_field(c.exit_key, c.field), c.expected) << "key " << c.exit_key << " field " << c.field;
}

}  // namespace
}  // namespace dz
