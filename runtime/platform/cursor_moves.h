// The terminal display's cursor moves: for a cursor where the terminal has it, the byte cost
// of each way to a cell (CUP, relative moves, CR, CHA, or writing the cells on the way once
// more) and the bytes of the cheapest one. Templates, so the planner inlines into the display's
// flush, which calls it for every run of changed cells.
#pragma once
#include <cstdint>
#include <string>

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

// The Cells of the functions below write the cells of row r from column `from` up to c once
// more instead of moving over them:
//   int cost(int r, int from, int c) const;   its bytes, MOVE_FAR when they do not show as they are
//   void write(std::string& out, int r, int from, int c) const;

enum class move_kind : uint8_t { none, wrap, absolute, relative, from_cr, column };
struct move_plan {
    move_kind kind;
    int cost;
};

namespace move_detail {
constexpr int SCREEN_COLS = 80;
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

// From a known column to column c on row r: backspaces, CUB, CUF or rewriting the cells.
template <typename Cells>
int horizontal_cost(int r, int from, int c, const Cells& cells) {
    int dc = c - from;
    if (dc == 0) return 0;
    if (dc < 0) return -dc <= 3 ? -dc : 3 + decimal_digits(-dc);
    int forward = forward_cost(dc);
    int again = cells.cost(r, from, c);
    return again < forward ? again : forward;
}

void add_vertical(std::string& out, int dr);

template <typename Cells>
void add_horizontal(std::string& out, int r, int from, int c, const Cells& cells) {
    int dc = c - from;
    if (dc < 0 && dc >= -3) {
        out.append(static_cast<size_t>(-dc), '\b');
    } else if (dc < 0) {
        append_csi(out, -dc, 'D');
    } else if (dc > 0) {
        if (cells.cost(r, from, c) <= forward_cost(dc))
            cells.write(out, r, from, c);
        else
            append_csi(out, dc, 'C');
    }
}
}  // namespace move_detail

// The shortest way from `at` to (r, c); printing: a character follows at once (so a pending
// wrap at the end of the row above reaches column 0 for free).
template <typename Cells>
move_plan plan_move(const cursor_at& at, int r, int c, bool printing, const move_terms& terms,
                    const Cells& cells) {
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
        int cost = v + horizontal_cost(r, at.col, c, cells);
        if (cost < best.cost) best = {move_kind::relative, cost};
    }
    int cost = v + 1 + horizontal_cost(r, 0, c, cells);
    if (cost < best.cost) best = {move_kind::from_cr, cost};
    cost = v + cha_cost(c);
    if (cost < best.cost) best = {move_kind::column, cost};
    return best;
}

// Appends the bytes of plan (made by plan_move for the same cursor and cell) to out.
template <typename Cells>
void emit_move(std::string& out, const move_plan& plan, const cursor_at& at, int r, int c, const Cells& cells) {
    using namespace move_detail;
    switch (plan.kind) {
        case move_kind::none:
        case move_kind::wrap: break;
        case move_kind::absolute:
            out.append("\x1b[", 2);
            if (r || c) append_number(out, r + 1);
            if (c) out.push_back(';'), append_number(out, c + 1);
            out.push_back('H');
            break;
        case move_kind::relative:
            add_vertical(out, r - at.row);
            add_horizontal(out, r, at.col, c, cells);
            break;
        case move_kind::from_cr:
            add_vertical(out, r - at.row);
            out.push_back('\r');
            add_horizontal(out, r, 0, c, cells);
            break;
        case move_kind::column:
            add_vertical(out, r - at.row);
            out.append("\x1b[", 2);
            if (c) append_number(out, c + 1);
            out.push_back('G');
            break;
    }
}

}  // namespace dz::platform
