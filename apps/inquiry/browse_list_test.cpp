#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apps/common/area_file/area_code.h"
#include "apps/inquiry/view.h"

namespace dz {
namespace {

// A list of the given area codes, in order; current is left on the last node.
std::vector<browse_node*> make_list(browse_list& list, std::initializer_list<int16_t> codes) {
    std::vector<browse_node*> nodes;
    for (int16_t code : codes) {
        uint8_t record[20] = {};
        ac_set(record, code);
        std::memcpy(record + STATE_POS, "CA", 2);
        EXPECT_TRUE(list_append(list, record));
        nodes.push_back(list.current);
    }
    return nodes;
}

TEST(ListAppend, KeepsTheOrderReadAndCopiesTheFields) {
    browse_list list;
    uint8_t record[20] = {};
    ac_set(record, 415);
    std::memcpy(record + STATE_POS, "CA", 2);
    std::memcpy(record + CITY_POS, "SAN FRANCISCOXX", 15);  // a full city: no terminator
    ASSERT_TRUE(list_append(list, record));
    ac_set(record, 212);
    ASSERT_TRUE(list_append(list, record));

    const browse_node* second = list.current;
    const browse_node* first = second->prev;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(first->prev, nullptr);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(first->ac, 415);
    EXPECT_EQ(second->ac, 212);
    EXPECT_STREQ(first->state, "CA");
    EXPECT_STREQ(first->majorcity, "SAN FRANCISCOXX");
    list_free(list);
    EXPECT_EQ(list.current, nullptr);
}

TEST(ListFindDigit, NearestFollowingThenNearestPreceding) {
    browse_list list;
    const auto n = make_list(list, {201, 312, 415, 213, 510, 99, -5});
    struct digit_case {
        int from;
        int16_t key;
        int expected;
    };
    // clang-format off
    constexpr digit_case cases[] = {
        {0, '2', 3},   // the next one beginning with 2, not the node itself
        {3, '2', 0},   // none after: the nearest before
        {1, '4', 2},
        {4, '3', 1},   // searching backwards
        {2, '9', 5},   // a two-digit code
        {0, '-', 6},   // a negative code begins with "-"
        {2, '4', 2},   // only the node itself: it stays
        {2, '7', 2},   // nothing begins with 7
        {0, 23, 0},    // a key code (PgUp) is no digit
    };
    // clang-format on
    for (const digit_case& c : cases)
        EXPECT_EQ(list_find_digit(c.key, n[c.from]), n[c.expected]) << "from " << c.from << " key " << c.key;
    list_free(list);
}

}  // namespace
}  // namespace dz
