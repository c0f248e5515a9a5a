#include "apps/common/area_file/area_code.h"
#include "apps/common/program/screen_table.h"
#include "apps/maintenance/edit.h"
#include "runtime/screen/draw.h"

namespace dz {

namespace {

// Row, column, cells, code, attribute index, direction.
constexpr line_run title_lines[] = {
    // The box of the record form.
    {10, 24, 1, S3_TL, 2, across},
    {10, 25, 29, S3_H, 2, across},
    {10, 54, 1, S3_TR, 2, across},
    {11, 24, 3, S3_V, 2, down},
    {11, 54, 3, S3_V, 2, down},
    {14, 24, 1, S3_BL, 2, across},
    {14, 25, 29, S3_H, 2, across},
    {14, 54, 1, S3_BR, 2, across},
    // The box of the notice.
    {19, 22, 1, S1_TL, 1, across},
    {19, 23, 33, S1_H, 1, across},
    {19, 56, 1, S1_TR, 1, across},
    {20, 22, 2, S1_V, 1, down},
    {20, 56, 2, S1_V, 1, down},
    {22, 22, 1, S1_BL, 1, across},
    {22, 23, 33, S1_H, 1, across},
    {22, 56, 1, S1_BR, 1, across},
};

// Row, column, centring width (0: as it stands), text, attribute index.
constexpr text_run title_texts[] = {
    {1, 24, 0, " ", 3},
    {1, 25, 0, "DIALZONE REGISTRY MAINTENANCE", 3},
    {20, 24, 31, "(C) DialZone Registry", 1},
    {21, 24, 31, "All rights reserved.", 1},
};

}  // namespace

void edit_title() {
    draw_title_frame(24, 53);
    draw_lines(title_lines);
    draw_texts(title_texts);
}

void edit_screen() {
    edit_title();
    win_puts(11, 26, 1, "%s", dzfile_labels[0].label);
    win_puts(11, 44, 1, "%s", dzfile_labels[1].label);
    win_puts(13, 26, 1, "%s", dzfile_labels[2].label);
}

void edit_blank_fields() { blank_fields_at(edit_places); }

void edit_show_record() { show_record_at(edit_places, edit_record); }

}  // namespace dz
