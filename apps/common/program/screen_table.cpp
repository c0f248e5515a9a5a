#include "apps/common/program/screen_table.h"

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

void draw_title_frame(int16_t gap_first, int16_t gap_last) {
    const line_run frame[] = {
        {1, 1, 1, S3_TL, 3, across},
        {1, 2, static_cast<int16_t>(gap_first - 2), S3_H, 3, across},
        {1, static_cast<int16_t>(gap_last + 1), static_cast<int16_t>(79 - gap_last), S3_H, 3, across},
        {1, 80, 1, S3_TR, 3, across},
        {2, 1, 21, S3_V, 3, down},
        {2, 80, 21, S3_V, 3, down},
        {23, 1, 1, S3_BL, 3, across},
        {23, 2, 78, S3_H, 3, across},
        {23, 80, 1, S3_BR, 3, across},
    };
    draw_lines(frame);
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
