#include "apps/common/area_code.h"
#include "apps/maintenance/edit.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

// Style 3 (double) and style 1 (double horizontal, single vertical) line-drawing codes.
constexpr uint8_t D_TR = 34, D_TL = 35, D_BL = 36, D_BR = 37, D_H = 40, D_V = 41;
constexpr uint8_t S_TR = 12, S_TL = 13, S_BL = 14, S_BR = 15, S_H = 18, S_V = 19;
constexpr int16_t line(int16_t attr) { return attr + ATTR_LINE; }

}  // namespace

void edit_title() {
    win_putc(1, 1, line(3), D_TL);
    win_hline(1, 2, line(3), 22, D_H);
    win_putc(1, 24, 3, ' ');
    win_puts(1, 25, 3, "DIALZONE REGISTRY MAINTENANCE");
    win_hline(1, 54, line(3), 26, D_H);
    win_putc(1, 80, line(3), D_TR);
    win_vline(2, 1, line(3), 21, D_V);
    win_vline(2, 80, line(3), 21, D_V);

    win_putc(10, 24, line(2), D_TL);
    win_hline(10, 25, line(2), 29, D_H);
    win_putc(10, 54, line(2), D_TR);
    win_vline(11, 24, line(2), 3, D_V);
    win_vline(11, 54, line(2), 3, D_V);
    win_putc(14, 24, line(2), D_BL);
    win_hline(14, 25, line(2), 29, D_H);
    win_putc(14, 54, line(2), D_BR);

    win_putc(19, 22, line(1), S_TL);
    win_hline(19, 23, line(1), 33, S_H);
    win_putc(19, 56, line(1), S_TR);
    win_vline(20, 22, line(1), 2, S_V);
    win_vline(20, 56, line(1), 2, S_V);
    win_center(20, 24, 1, 31, "(C) DialZone Registry");
    win_center(21, 24, 1, 31, "All rights reserved.");
    win_putc(22, 22, line(1), S_BL);
    win_hline(22, 23, line(1), 33, S_H);
    win_putc(22, 56, line(1), S_BR);

    win_putc(23, 1, line(3), D_BL);
    win_hline(23, 2, line(3), 78, D_H);
    win_putc(23, 80, line(3), D_BR);
}

void edit_screen() {
    edit_title();
    win_puts(11, 26, 1, "%s", dzfile_labels[0].label);
    win_puts(11, 44, 1, "%s", dzfile_labels[1].label);
    win_puts(13, 26, 1, "%s", dzfile_labels[2].label);
}

void edit_blank_fields() {
    blank_fields_at(edit_places);
}

void edit_show_record() {
    show_record_at(edit_places, edit_record);
}

}  // namespace dz
