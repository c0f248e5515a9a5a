#include "runtime/platform/cursor_moves.h"

#include <gtest/gtest.h>

#include <string>

namespace dz::platform {
namespace {

// The cells left of the target may be written again, one byte '=' each, or none may.
lead_in fixed_cells(bool allowed) {
    lead_in lead;
    if (allowed)
        for (lead_in::cell& cell : lead.cells) cell = {1, "="};
    return lead;
}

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
    const lead_in cells = fixed_cells(m.rewrite);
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
    const lead_in cells = fixed_cells(false);
    for (const move_terms terms : {move_terms{true, false, 25, 80}, move_terms{true, true, 25, 100}}) {
        const cursor_at at{4, -1, true};
        const move_plan plan = plan_move(at, 5, 0, true, terms, cells);
        EXPECT_NE(plan.kind, move_kind::wrap);
    }
}

TEST(CursorMovesLeadIn, OnlyTheCellsThatShowAsTheyAreAreWrittenAgain) {
    lead_in lead;
    lead.cells[0] = {3, "\xe2\x94\x80"};  // column 8: a box line in UTF-8
    // column 7 (cells[1]) shows in another rendition: it cannot be written again
    const move_terms terms;
    struct row {
        int from;
        const char* bytes;
    };
    for (const row& r : {row{8, "\xe2\x94\x80"}, row{7, "\x1b[2C"}}) {
        const cursor_at at{4, r.from, false};
        const move_plan plan = plan_move(at, 4, 9, false, terms, lead);
        std::string out;
        emit_move(out, plan, at, 4, 9, lead);
        EXPECT_EQ(out, r.bytes) << "from column " << r.from;
        EXPECT_EQ(plan.cost, static_cast<int>(out.size()));
    }
}

TEST(CursorMovesAfterWrite, TheLastColumnWrapsAsTheTerminalDoes) {
    struct row {
        bool am, xenl;
        int last;
        cursor_at after;
    };
    const row rows[] = {
        {true, true, 10, {4, 11, false}},
        {true, true, 79, {4, -1, true}},     // xenl: the wrap waits for the next character
        {true, false, 79, {-1, -1, false}},  // wrapped at once: where to is not known
        {false, false, 79, {4, -1, false}},  // no wrap: the cursor sticks somewhere in the row
    };
    for (const row& r : rows) {
        const cursor_at at = cursor_after_write(4, r.last, move_terms{r.am, r.xenl, 25, 80});
        EXPECT_EQ(at.row, r.after.row) << r.am << r.xenl << " " << r.last;
        EXPECT_EQ(at.col, r.after.col) << r.am << r.xenl << " " << r.last;
        EXPECT_EQ(at.wrap_pending, r.after.wrap_pending) << r.am << r.xenl << " " << r.last;
    }
}

}  // namespace
}  // namespace dz::platform
