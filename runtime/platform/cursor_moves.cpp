#include "runtime/platform/cursor_moves.h"

namespace dz::platform {
namespace {

void add_vertical(std::string& out, int dr) {
    if (dr > 0 && dr <= 3)
        out.append(static_cast<size_t>(dr), '\n');
    else if (dr > 0)
        append_csi(out, dr, 'B');
    else if (dr == -1)
        out.append("\x1bM", 2);  // RI
    else if (dr < 0)
        append_csi(out, -dr, 'A');
}

void add_horizontal(std::string& out, const lead_in& lead, int from, int c) {
    int dc = c - from;
    if (dc < 0 && dc >= -3) {
        out.append(static_cast<size_t>(-dc), '\b');
    } else if (dc < 0) {
        append_csi(out, -dc, 'D');
    } else if (dc > 0) {
        if (move_detail::again_cost(lead, from, c) <= move_detail::forward_cost(dc)) {
            for (int g = from; g < c; ++g) {
                const lead_in::cell& cell = lead.cells[c - 1 - g];
                out.append(cell.bytes, cell.len);
            }
        } else {
            append_csi(out, dc, 'C');
        }
    }
}

}  // namespace

void append_number(std::string& out, int n) {
    char d[4];
    int k = 0;
    do {
        d[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n && k < 4);
    while (k) out.push_back(d[--k]);
}

void append_csi(std::string& out, int n, char final_byte) {
    out.append("\x1b[", 2);
    if (n != 1) append_number(out, n);
    out.push_back(final_byte);
}

void emit_move(std::string& out, const move_plan& plan, const cursor_at& at, int r, int c, const lead_in& lead) {
    switch (plan.kind) {
        case move_kind::none:
        case move_kind::wrap: break;
        case move_kind::absolute:  // CUP, the numbers left out that are 1
            out.append("\x1b[", 2);
            if (r || c) append_number(out, r + 1);
            if (c) out.push_back(';'), append_number(out, c + 1);
            out.push_back('H');
            break;
        case move_kind::relative:
            add_vertical(out, r - at.row);
            add_horizontal(out, lead, at.col, c);
            break;
        case move_kind::from_cr:
            add_vertical(out, r - at.row);
            out.push_back('\r');
            add_horizontal(out, lead, 0, c);
            break;
        case move_kind::column:  // CHA
            add_vertical(out, r - at.row);
            out.append("\x1b[", 2);
            if (c) append_number(out, c + 1);
            out.push_back('G');
            break;
    }
}

}  // namespace dz::platform
