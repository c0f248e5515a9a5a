#include "apps/menu/menu.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

// Style 3 (double) and style 1 (double horizontal, single vertical) line-drawing codes.
constexpr uint8_t D_TR = 34, D_TL = 35, D_BL = 36, D_BR = 37, D_H = 40, D_V = 41;
constexpr uint8_t S_TR = 12, S_TL = 13, S_BL = 14, S_BR = 15, S_H = 18, S_V = 19;
constexpr int16_t line(int16_t attr) { return attr + ATTR_LINE; }

}  // namespace

void menu_title() {
    win_putc(1, 1, line(3), D_TL);
    win_hline(1, 2, line(3), 29, D_H);
    win_putc(1, 31, 3, ' ');
    win_puts(1, 32, 3, "DIALZONE REGISTRY");
    win_putc(1, 49, 3, ' ');
    win_hline(1, 50, line(3), 30, D_H);
    win_putc(1, 80, line(3), D_TR);
    win_puts(2, 35, 1, "VERSION 1");
    win_putc(2, 44, 1, '.');
    win_putc(2, 45, 1, '1');
    win_vline(2, 1, line(3), 21, D_V);
    win_vline(2, 80, line(3), 21, D_V);

    win_putc(5, 27, line(1), D_TL);
    win_hline(5, 28, line(1), 25, D_H);
    win_putc(5, 53, line(1), D_TR);
    win_vline(6, 27, line(1), 7, D_V);
    win_vline(6, 53, line(1), 7, D_V);
    win_putc(13, 27, line(1), D_BL);
    win_hline(13, 28, line(1), 25, D_H);
    win_putc(13, 53, line(1), D_BR);

    win_putc(18, 23, line(1), S_TL);
    win_hline(18, 24, line(1), 33, S_H);
    win_putc(18, 57, line(1), S_TR);
    win_vline(19, 23, line(1), 2, S_V);
    win_vline(19, 57, line(1), 2, S_V);
    win_center(19, 25, 1, 31, "(C) DialZone Registry");
    win_center(20, 25, 1, 31, "All rights reserved.");
    win_putc(21, 23, line(1), S_BL);
    win_hline(21, 24, line(1), 33, S_H);
    win_putc(21, 57, line(1), S_BR);

    win_putc(23, 1, line(3), D_BL);
    win_hline(23, 2, line(3), 78, D_H);
    win_putc(23, 80, line(3), D_BR);
}

void menu_items_draw(const main_menu_item* items, int16_t group) {
    for (const main_menu_item* item = items; item->group == group; ++item)
        win_puts(item->row, item->col, item->attr, "%s", item->text);
}

void menu_screen() {
    menu_title();
    menu_items_draw(menu_items, 1);
}

}  // namespace dz
