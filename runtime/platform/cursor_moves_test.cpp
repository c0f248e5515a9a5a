#include "runtime/platform/cursor_moves.h"

#include <gtest/gtest.h>

#include <string>

namespace dz::platform {
namespace {

// Cells on the way that may be written again, one byte each, or none may.
struct fixed_cells {
    bool allowed = false;
    int cost(int, int from, int c) const { return allowed ? c - from : MOVE_FAR; }
    void write(std::string& out, int, int from, int c) const { out.append(static_cast<size_t>(c - from), '='); }
};

struct move_case {
    const char* name;
    cursor_at at;
    int r, c;
    bool printing, rewrite;
    const char* bytes;
};

// 0-based rows and columns in, the terminal's 1-based numbers out.
constexpr move_case cases[] = {
    {"already_there", {4, 9, false}, 4, 9, false, false, ""},
    {"unknown_cursor_goes_absolute", {-1, -1, false}, 4, 9, false, false, "\x1b[5;10H"},
    {"home_names_no_numbers", {-1, -1, false}, 0, 0, false, false, "\x1b[H"},
    {"column_0_names_only_the_row", {-1, -1, false}, 6, 0, false, false, "\x1b[7H"},
    {"one_row_down_is_a_line_feed", {4, 9, false}, 5, 9, false, false, "\n"},
    {"three_rows_down_are_line_feeds", {4, 9, false}, 7, 9, false, false, "\n\n\n"},
    {"five_rows_down_is_cud", {4, 9, false}, 9, 9, false, false, "\x1b[5B"},
    {"one_row_up_is_reverse_index", {4, 9, false}, 3, 9, false, false, "\x1bM"},
    {"four_rows_up_is_cuu", {8, 9, false}, 4, 9, false, false, "\x1b[4A"},
    {"two_left_are_backspaces", {4, 9, false}, 4, 7, false, false, "\b\b"},
    {"ten_left_is_cub", {4, 20, false}, 4, 10, false, false, "\x1b[10D"},
    {"one_right_is_cuf", {4, 9, false}, 4, 10, false, false, "\x1b[C"},
    {"one_right_over_a_cell_that_shows_writes_it", {4, 9, false}, 4, 10, false, true, "="},
    {"ten_right_is_cuf_with_a_count", {4, 9, false}, 4, 19, false, false, "\x1b[10C"},
    {"column_0_of_the_row_is_a_carriage_return", {4, 50, false}, 4, 0, false, false, "\r"},
    {"down_and_back_to_column_0", {4, 50, false}, 5, 0, false, false, "\n\r"},
    {"unknown_column_far_right_is_cha", {4, -1, false}, 4, 40, false, false, "\x1b[41G"},
    {"pending_wrap_reaches_the_next_row_by_printing", {4, -1, true}, 5, 0, true, false, ""},
    {"pending_wrap_without_printing_is_a_move", {4, -1, true}, 5, 0, false, false, "\n\r"},
};

class CursorMoves : public testing::TestWithParam<move_case> {};

TEST_P(CursorMoves, cheapest_bytes) {
    const move_case& m = GetParam();
    fixed_cells cells;
    cells.allowed = m.rewrite;
    const move_terms terms;
    const move_plan plan = plan_move(m.at, m.r, m.c, m.printing, terms, cells);
    std::string out;
    emit_move(out, plan, m.at, m.r, m.c, cells);
    EXPECT_EQ(out, m.bytes);
    EXPECT_EQ(plan.cost, static_cast<int>(out.size())) << "the plan's cost is the bytes it sends";
}

INSTANTIATE_TEST_SUITE_P(moves, CursorMoves, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<move_case>& i) { return std::string(i.param.name); });

TEST(CursorMovesWrap, a_terminal_without_xenl_or_of_another_width_wraps_no_cursor) {
    fixed_cells cells;
    for (const move_terms terms : {move_terms{true, false, 25, 80}, move_terms{true, true, 25, 100}}) {
        const cursor_at at{4, -1, true};
        const move_plan plan = plan_move(at, 5, 0, true, terms, cells);
        EXPECT_NE(plan.kind, move_kind::wrap);
    }
}

}  // namespace
}  // namespace dz::platform
