// The terminal display's cursor moves: for a cursor where the terminal has it, the byte cost
// of each way to a cell (CUP, relative moves, CR, CHA, or writing the cells on the way once
// more) and the bytes of the cheapest one.
#pragma once
#include <cstdint>
#include <string>

namespace dz::platform {

inline constexpr int MOVE_FAR = 1 << 20;  // cost of an impossible choice

// Decimal digits of a row or column number (1..999).
int decimal_digits(int n);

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

// Writing the cells of row r from column `from` up to c once more instead of moving over
// them: cost gives its bytes (MOVE_FAR when they do not show as they are), write appends them.
struct cell_rewriter {
    virtual int cost(int r, int from, int c) const = 0;
    virtual void write(std::string& out, int r, int from, int c) const = 0;

protected:
    ~cell_rewriter() = default;
};

enum class move_kind : uint8_t { none, wrap, absolute, relative, from_cr, column };
struct move_plan {
    move_kind kind;
    int cost;
};

// The shortest way from `at` to (r, c); printing: a character follows at once (so a pending
// wrap at the end of the row above reaches column 0 for free).
move_plan plan_move(const cursor_at& at, int r, int c, bool printing, const move_terms& terms,
                    const cell_rewriter& cells);

// Appends the bytes of plan (made by plan_move for the same cursor and cell) to out.
void emit_move(std::string& out, const move_plan& plan, const cursor_at& at, int r, int c,
               const cell_rewriter& cells);

}  // namespace dz::platform
