#include "runtime/platform/moved_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace dz::platform {
namespace {

// Each row is one letter: its first `cells` cells hold the letter, the rest are blank, in
// what the program wants and in what the terminal shows (a blank letter: a row not known).
struct letter_rows {
    cell_grid want{}, shown{};
    known_grid known{};
    bool dirty[SCREEN_ROWS]{};

    letter_rows(const std::string& w, const std::string& s, const std::string& d, int cells) {
        for (size_t r = 0; r < w.size(); ++r) {
            for (int c = 0; c < cells; ++c) {
                want[r][c].ch = static_cast<uint8_t>(w[r]);
                shown[r][c].ch = static_cast<uint8_t>(s[r]);
            }
            for (bool& k : known[r]) k = s[r] != ' ';
            dirty[r] = d[r] == '*';
        }
    }
};

std::string blocks_of(const scroll_plan& plan) {
    std::string out;
    for (int i = 0; i < plan.count; ++i) {
        const row_scroll& s = plan.scrolls[i];
        out += std::to_string(s.top) + "-" + std::to_string(s.bottom) + (s.k == 1 ? "up " : "down ");
    }
    return out;
}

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
    // Each block is planned against the rows the scrolls before it leave: a clean row that
    // stopped the first block has cells to send after it, and starts the next one.
    {"a_block_starts_on_the_bottom_row_of_the_one_before", "BCCDEF", "ABCCDE", "**.***", 30, "0-2up 2-5up "},
    {"up_then_down_against_the_rows_left", "BCAAZX", "ABCZXY", "******", 30, "0-2up 3-5down "},
    {"a_row_not_known_never_matches", "BCD", "A D", "***", 30, ""},
};

class MovedRows : public testing::TestWithParam<moved_case> {};

TEST_P(MovedRows, blocks_scrolled) {
    const moved_case& c = GetParam();
    const letter_rows rows(c.want, c.shown, c.dirty, c.cells);
    const int last_row = static_cast<int>(std::string(c.want).size()) - 1;
    EXPECT_EQ(blocks_of(plan_scrolls({rows.want, rows.shown, rows.known, rows.dirty}, last_row)), c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedRows, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<moved_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dz::platform
