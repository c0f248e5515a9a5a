#include "runtime/platform/cursor_moves.h"

namespace dz::platform {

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

namespace move_detail {
void add_vertical(std::string& out, int dr) {
    if (dr > 0 && dr <= 3)
        out.append(static_cast<size_t>(dr), '\n');
    else if (dr > 0)
        append_csi(out, dr, 'B');
    else if (dr == -1)
        out.append("\x1bM", 2);
    else if (dr < 0)
        append_csi(out, -dr, 'A');
}
}  // namespace move_detail

}  // namespace dz::platform
