#include "runtime/platform/cell_runs.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/platform/cursor_moves.h"

namespace dz::platform {
namespace {

struct run_case {
    const char* name;
    run_form form;
    const char* glyph;
    int n;
    bool ends_before_last_col;
    const char* bytes;
};

constexpr run_case cases[] = {
    {"literal_writes_each_cell", run_form::literal, "x", 3, false, "xxx"},
    {"literal_of_a_utf8_glyph", run_form::literal, "\xe2\x95\x90", 2, false, "\xe2\x95\x90\xe2\x95\x90"},
    {"repeat_writes_once_and_repeats_the_rest", run_form::repeat, "=", 10, false, "=\x1b[9b"},
    {"repeat_of_two_names_no_count", run_form::repeat, "=", 2, false, "=\x1b[b"},
    {"repeat_before_the_last_column_ends_literally", run_form::repeat, "=", 10, true, "=\x1b[8b="},
    {"repeat_of_two_before_the_last_column_is_literal", run_form::repeat, "=", 2, true, "=="},
    {"erase_counts_the_cells", run_form::erase, " ", 12, false, "\x1b[12X"},
    {"erase_of_one_names_no_count", run_form::erase, " ", 1, false, "\x1b[X"},
};

class CellRuns : public testing::TestWithParam<run_case> {};

TEST_P(CellRuns, bytes_sent) {
    const run_case& c = GetParam();
    std::string out;
    append_run(out, c.form, c.glyph, static_cast<int>(std::string(c.glyph).size()), c.n, c.ends_before_last_col);
    EXPECT_EQ(out, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(runs, CellRuns, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<run_case>& i) { return std::string(i.param.name); });

TEST(CellRunCosts, each_form_costs_the_bytes_it_sends) {
    for (int n : {1, 2, 9, 10, 80}) {
        const run_costs k = cost_run(n, 3, true, true);
        std::string literal, repeat, erase;
        append_run(literal, run_form::literal, "\xe2\x95\x90", 3, n, false);
        append_run(repeat, run_form::repeat, "\xe2\x95\x90", 3, n, false);
        append_run(erase, run_form::erase, " ", 1, n, false);
        EXPECT_EQ(k.literal, static_cast<int>(literal.size())) << n;
        if (n >= 2) {
            EXPECT_EQ(k.repeat, static_cast<int>(repeat.size())) << n;
        }
        EXPECT_EQ(k.erase, static_cast<int>(erase.size())) << n;
    }
    const run_costs none = cost_run(5, 1, false, false);
    EXPECT_EQ(none.repeat, MOVE_FAR);
    EXPECT_EQ(none.erase, MOVE_FAR);
    EXPECT_EQ(cost_run(1, 1, true, false).repeat, MOVE_FAR) << "a single cell is never repeated";
}

}  // namespace
}  // namespace dz::platform
