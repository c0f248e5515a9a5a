#include "runtime/platform/moved_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace dz::platform {
namespace {

// Each row is one letter: what the program wants on it and what the terminal shows; a row
// that differs counts `cells` differing cells. Scrolling moves the shown letters as the
// terminal would and leaves a blank row behind.
struct letter_rows {
    std::string want, shown, dirty_rows;
    int cells;
    std::string blocks;

    bool dirty(int r) const { return dirty_rows[static_cast<size_t>(r)] == '*'; }
    bool moved(int r, int to) const { return want[static_cast<size_t>(r)] == shown[static_cast<size_t>(to)]; }
    int differing(int r) const {
        return want[static_cast<size_t>(r)] == shown[static_cast<size_t>(r)] ? 0 : cells;
    }
    void scroll(int top, int bottom, int k) {
        blocks += std::to_string(top) + "-" + std::to_string(bottom) + (k == 1 ? "up " : "down ");
        auto t = static_cast<size_t>(top), n = static_cast<size_t>(bottom - top);
        if (k == 1)
            shown.replace(t, n + 1, shown.substr(t + 1, n) + " ");
        else
            shown.replace(t, n + 1, " " + shown.substr(t, n));
        for (int r = top; r <= bottom; ++r) dirty_rows[static_cast<size_t>(r)] = '*';
    }
};

struct moved_case {
    const char* name;
    const char* want;
    const char* shown;
    const char* dirty;
    int cells;
    const char* blocks;
};

constexpr moved_case cases[] = {
    {"list_scrolled_up_by_one", "BCDEF", "ABCDE", "*****", 30, "0-4up "},
    {"list_scrolled_down_by_one", "ZABCD", "ABCDE", "*****", 30, "0-4down "},
    {"block_in_the_middle", "ACDEFG", "ABCDEG", "******", 30, "1-4up "},
    {"one_row_moved_is_rewritten", "BXYZ", "ABCD", "****", 80, ""},
    {"too_few_cells_saved", "BCD", "ABC", "***", 12, ""},
    {"just_enough_cells_saved", "BCD", "ABC", "***", 13, "0-2up "},
    {"rows_with_nothing_to_send_are_left", "BCDEF", "ABCDE", "*.*.*", 30, ""},
    {"unchanged_screen", "ABCDE", "ABCDE", ".....", 30, ""},
};

class MovedRows : public testing::TestWithParam<moved_case> {};

TEST_P(MovedRows, blocks_scrolled) {
    const moved_case& c = GetParam();
    letter_rows rows{c.want, c.shown, c.dirty, c.cells, ""};
    scroll_moved_rows(static_cast<int>(rows.want.size()) - 1, rows);
    EXPECT_EQ(rows.blocks, c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedRows, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<moved_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dz::platform
