#include "apps/common/program/screen_table.h"
#include "apps/menu/menu.h"
#include "runtime/screen/draw.h"

namespace dz {

namespace {

// Row, column, cells, code, attribute index, direction.
constexpr line_run title_lines[] = {
    // The box of the menu items.
    {5, 27, 1, S3_TL, 1, across},
    {5, 28, 25, S3_H, 1, across},
    {5, 53, 1, S3_TR, 1, across},
    {6, 27, 7, S3_V, 1, down},
    {6, 53, 7, S3_V, 1, down},
    {13, 27, 1, S3_BL, 1, across},
    {13, 28, 25, S3_H, 1, across},
    {13, 53, 1, S3_BR, 1, across},
    // The box of the notice.
    {18, 23, 1, S1_TL, 1, across},
    {18, 24, 33, S1_H, 1, across},
    {18, 57, 1, S1_TR, 1, across},
    {19, 23, 2, S1_V, 1, down},
    {19, 57, 2, S1_V, 1, down},
    {21, 23, 1, S1_BL, 1, across},
    {21, 24, 33, S1_H, 1, across},
    {21, 57, 1, S1_BR, 1, across},
};

// Row, column, centring width (0: as it stands), text, attribute index.
constexpr text_run title_texts[] = {
    {1, 31, 0, " ", 3},
    {1, 32, 0, "DIALZONE REGISTRY", 3},
    {1, 49, 0, " ", 3},
    {2, 35, 0, "VERSION 1", 1},
    {2, 44, 0, ".1", 1},
    {19, 25, 31, "(C) DialZone Registry", 1},
    {20, 25, 31, "All rights reserved.", 1},
};

}  // namespace

void menu_title() {
    draw_title_frame(31, 49);
    draw_lines(title_lines);
    draw_texts(title_texts);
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
