// How the terminal display sends a run of cells that look alike: the glyph written for each
// cell, written once and repeated (REP), or, for blanks, erased (ECH, the cursor staying at
// the run's start); and the byte cost of each form.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/platform/cursor_moves.h"

namespace dz::platform {

enum class run_form : uint8_t { literal, repeat, erase };

// Bytes of each form for n cells of a glyph of glyph_len bytes; MOVE_FAR for a form the
// terminal lacks (can_repeat: REP; can_erase: ECH, and the run is blanks it erases alike).
struct run_costs {
    int literal, repeat, erase;
};

inline run_costs cost_run(int n, int glyph_len, bool can_repeat, bool can_erase) {
    return {
        n * glyph_len,
        can_repeat && n >= 2 ? glyph_len + (n - 1 == 1 ? 3 : 3 + decimal_digits(n - 1)) : MOVE_FAR,
        can_erase ? (n == 1 ? 3 : 3 + decimal_digits(n)) : MOVE_FAR,
    };
}

// Appends the run in the form given. ends_before_last_col: the run ends on the terminal's
// column before its last.
inline void append_run(std::string& out, run_form form, const char* glyph, int glyph_len, int n,
                       bool ends_before_last_col) {
    const auto gl = static_cast<size_t>(glyph_len);
    switch (form) {
        case run_form::erase: append_csi(out, n, 'X'); break;
        case run_form::repeat: {
            // libvterm (and the terminals built on it) misplace the cursor when a repeat
            // ends on the column before the last: end such a run literally.
            const int repeated = ends_before_last_col ? n - 2 : n - 1;
            out.append(glyph, gl);
            if (repeated > 0) append_csi(out, repeated, 'b');
            if (repeated < n - 1) out.append(glyph, gl);
            break;
        }
        case run_form::literal:
            for (int k = 0; k < n; ++k) out.append(glyph, gl);
            break;
    }
}

}  // namespace dz::platform
