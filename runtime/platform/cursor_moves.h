// The terminal display's cursor moves: for a cursor where the terminal has it, the byte cost
// of each way to a cell (CUP, relative moves, CR, CHA, or writing the cells on the way once
// more) and the bytes of the cheapest one. Pure functions of values: the cursor, the
// terminal's wrapping rules and the cells just left of the target.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/platform/screen_cells.h"

namespace dz::platform {

inline constexpr int MOVE_FAR = 1 << 20;  // cost of an impossible choice

// Decimal digits of a row or column number (1..999).
constexpr int decimal_digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// Appends n in decimal, and CSI n <final> with n left out when it is 1 (the default).
void append_number(std::string& out, int n);
void append_csi(std::string& out, int n, char final_byte);

// Where the terminal's cursor is: row and column, -1 when not known; wrap_pending: the last
// column was just written and the terminal has not wrapped yet.
struct cursor_at {
    int row = -1, col = -1;
    bool wrap_pending = false;
};

// What the terminal does after its last column (terminfo am, xenl) and its size.
struct move_terms {
    bool am = true, xenl = true;
    int rows = 25, cols = 80;
};

// Where the cursor stands after a character is written in column `last` of row r.
inline cursor_at cursor_after_write(int r, int last, const move_terms& terms) {
    if (last + 1 < terms.cols) return {r, last + 1, false};
    if (terms.am && !terms.xenl) return {-1, -1, false};  // wrapped already (or scrolled): ask again
    return {r, -1, terms.am};
}

// The cells just left of a move's target as the terminal shows them, for moving forward by
// writing them once more. cells[k] is the cell k + 1 columns left of the target: its glyph's
// bytes (not owned), or len 0 where writing it would not show what is there (unknown, or another
// rendition than the one in force). A forward move costs at most 5 bytes, so only a gap of
// up to LEAD_IN cells can be cheaper to write.
inline constexpr int LEAD_IN = 4;
struct lead_in {
    struct cell {
        uint8_t len = 0;
        const char* bytes = nullptr;
    };
    cell cells[LEAD_IN];
};

enum class move_kind : uint8_t { none, wrap, absolute, relative, from_cr, column };
struct move_plan {
    move_kind kind;
    int cost;  // the bytes emit_move appends
};

namespace move_detail {
constexpr int cup_cost(int r, int c) {
    return 3 + (r || c ? decimal_digits(r + 1) : 0) + (c ? 1 + decimal_digits(c + 1) : 0);
}
constexpr int cha_cost(int c) { return c ? 3 + decimal_digits(c + 1) : 3; }
constexpr int vertical_cost(int dr) {
    if (dr == 0) return 0;
    if (dr > 0) return dr <= 3 ? dr : 3 + decimal_digits(dr);
    return dr == -1 ? 2 : 3 + decimal_digits(-dr);
}
constexpr int forward_cost(int dc) { return dc == 1 ? 3 : 3 + decimal_digits(dc); }

// Writing the cells from column `from` up to the target c once more.
inline int again_cost(const lead_in& lead, int from, int c) {
    if (from < 0 || c - from > LEAD_IN) return MOVE_FAR;
    int bytes = 0;
    for (int g = from; g < c; ++g) {
        const lead_in::cell& cell = lead.cells[c - 1 - g];
        if (cell.len == 0) return MOVE_FAR;
        bytes += cell.len;
    }
    return bytes;
}

// From a known column to column c: backspaces, CUB, CUF or rewriting the cells.
inline int horizontal_cost(const lead_in& lead, int from, int c) {
    int dc = c - from;
    if (dc == 0) return 0;
    if (dc < 0) return -dc <= 3 ? -dc : 3 + decimal_digits(-dc);
    int forward = forward_cost(dc);
    int again = again_cost(lead, from, c);
    return again < forward ? again : forward;
}

}  // namespace move_detail

// How many cells left of column c a move from `at` may write again: the others are never
// looked at, so they need not be filled in.
inline int lead_in_needed(const cursor_at& at, int c) {
    int need = c <= LEAD_IN ? c : 0;  // after a carriage return
    if (at.col >= 0 && c > at.col && c - at.col <= LEAD_IN && c - at.col > need) need = c - at.col;
    return need;
}

// The shortest way from `at` to (r, c); printing: a character follows at once (so a pending
// wrap at the end of the row above reaches column 0 for free). Inline: the display prices
// every run of changed cells with it.
inline move_plan plan_move(const cursor_at& at, int r, int c, bool printing, const move_terms& terms,
                           const lead_in& lead) {
    using namespace move_detail;
    if (at.row == r && at.col == c && !at.wrap_pending) return {move_kind::none, 0};
    // The wrap lands on the next screen row only where a terminal row is a screen row.
    if (printing && at.wrap_pending && terms.am && terms.xenl && c == 0 && r == at.row + 1 &&
        terms.cols == SCREEN_COLS && r < terms.rows)
        return {move_kind::wrap, 0};
    move_plan best{move_kind::absolute, cup_cost(r, c)};
    if (at.row < 0) return best;
    int v = vertical_cost(r - at.row);
    // Vertical moves keep the column; CR and CHA set it whatever it was.
    if (at.col >= 0 && !at.wrap_pending) {
        int cost = v + horizontal_cost(lead, at.col, c);
        if (cost < best.cost) best = {move_kind::relative, cost};
    }
    int cost = v + 1 + horizontal_cost(lead, 0, c);
    if (cost < best.cost) best = {move_kind::from_cr, cost};
    cost = v + cha_cost(c);
    if (cost < best.cost) best = {move_kind::column, cost};
    return best;
}

// Appends the bytes of plan (made by plan_move for the same cursor, cell and lead-in) to out.
void emit_move(std::string& out, const move_plan& plan, const cursor_at& at, int r, int c, const lead_in& lead);

}  // namespace dz::platform
