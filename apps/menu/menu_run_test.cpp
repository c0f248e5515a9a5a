#include <gtest/gtest.h>

#include "apps/menu/menu.h"
#include "runtime/screen/keys.h"

namespace dz {
namespace {

struct letter_case {
    int16_t current;
    int16_t key;
    int16_t expected;
};

TEST(MenuFindLetter, MovesToTheNextItemBeginningWithTheKey) {
    // clang-format off
    constexpr letter_case cases[] = {
        {0, 'a', 1},        // from INQUIRY on to MAINTENANCE
        {1, 'a', 0},        // and back again
        {0, 'A', 1},        // case ignored
        {0, 'e', 2},        // EXIT
        {2, 'e', 2},        // the current item is compared last
        {1, 'z', 1},        // begins no item
        {2, '7', 2},        // a digit beginning nothing
        {0, KEY_DOWN, 0},   // key codes are no letters
        {0, -97, 0},        // characters above 127
    };
    // clang-format on
    for (const letter_case& c : cases)
        EXPECT_EQ(menu_find_letter(menu_items, MENU_ITEM_COUNT, c.current, c.key), c.expected)
            << "current " << c.current << " key " << c.key;
}

}  // namespace
}  // namespace dz
