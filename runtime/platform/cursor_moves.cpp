#include "runtime/platform/cursor_moves.h"

namespace dz::platform {

namespace {

constexpr int SCREEN_COLS = 80;

void add_number(std::string& out, int n) {
    char d[4];
    int k = 0;
    do {
        d[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n && k < 4);
    while (k) out.push_back(d[--k]);
}

// CSI n <final>, with n left out when it is 1 (the default).
void add_csi(std::string& out, int n, char final_byte) {
    out.append("\x1b[", 2);
    if (n != 1) add_number(out, n);
    out.push_back(final_byte);
}

int cup_cost(int r, int c) { return 3 + (r || c ? decimal_digits(r + 1) : 0) + (c ? 1 + decimal_digits(c + 1) : 0); }
int cha_cost(int c) { return c ? 3 + decimal_digits(c + 1) : 3; }
int vertical_cost(int dr) {
    if (dr == 0) return 0;
    if (dr > 0) return dr <= 3 ? dr : 3 + decimal_digits(dr);
    return dr == -1 ? 2 : 3 + decimal_digits(-dr);
}
int forward_cost(int dc) { return dc == 1 ? 3 : 3 + decimal_digits(dc); }

// From a known column to column c on row r: backspaces, CUB, CUF or rewriting the cells.
int horizontal_cost(int r, int from, int c, const cell_rewriter& cells) {
    int dc = c - from;
    if (dc == 0) return 0;
    if (dc < 0) return -dc <= 3 ? -dc : 3 + decimal_digits(-dc);
    int forward = forward_cost(dc);
    int again = cells.cost(r, from, c);
    return again < forward ? again : forward;
}

void add_vertical(std::string& out, int dr) {
    if (dr > 0 && dr <= 3)
        out.append(static_cast<size_t>(dr), '\n');
    else if (dr > 0)
        add_csi(out, dr, 'B');
    else if (dr == -1)
        out.append("\x1bM", 2);
    else if (dr < 0)
        add_csi(out, -dr, 'A');
}

void add_horizontal(std::string& out, int r, int from, int c, const cell_rewriter& cells) {
    int dc = c - from;
    if (dc < 0 && dc >= -3) {
        out.append(static_cast<size_t>(-dc), '\b');
    } else if (dc < 0) {
        add_csi(out, -dc, 'D');
    } else if (dc > 0) {
        if (cells.cost(r, from, c) <= forward_cost(dc))
            cells.write(out, r, from, c);
        else
            add_csi(out, dc, 'C');
    }
}

}  // namespace

int decimal_digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

move_plan plan_move(const cursor_at& at, int r, int c, bool printing, const move_terms& terms,
                    const cell_rewriter& cells) {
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

void emit_move(std::string& out, const move_plan& plan, const cursor_at& at, int r, int c,
               const cell_rewriter& cells) {
    switch (plan.kind) {
        case move_kind::none:
        case move_kind::wrap:
            break;
        case move_kind::absolute:
            out.append("\x1b[", 2);
            if (r || c) add_number(out, r + 1);
            if (c) out.push_back(';'), add_number(out, c + 1);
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
            if (c) add_number(out, c + 1);
            out.push_back('G');
            break;
    }
}

}  // namespace dz::platform
