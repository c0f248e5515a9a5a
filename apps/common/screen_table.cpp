#include "apps/common/screen_table.h"

#include <cstring>

#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"

namespace dz {

void draw_lines(std::span<const line_run> runs) {
    for (const line_run& r : runs) {
        auto attr = static_cast<int16_t>(r.attr + ATTR_LINE);
        if (r.dir == across)
            win_hline(r.row, r.col, attr, r.count, r.code);
        else
            win_vline(r.row, r.col, attr, r.count, r.code);
    }
}

void draw_texts(std::span<const text_run> runs) {
    for (const text_run& t : runs) {
        if (t.width > 0)
            win_center(t.row, t.col, t.attr, t.width, "%s", t.text);
        else
            win_put_n(t.row, t.col, t.attr, static_cast<int16_t>(std::strlen(t.text)), t.text);
    }
}

}  // namespace dz
