#include "apps/common/program/view_start.h"

#include <cstdint>

#include "apps/common/program/palettes.h"
#include "apps/common/program/screen_table.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

// Row, column, cells, code, attribute index, direction; every code is of style 3.
constexpr line_run title_lines[] = {
    // The table of the browse list: area code, state, major city.
    {4, 16, 1, S3_TL, 1, across},
    {4, 17, 10, S3_H, 1, across},
    {4, 28, 14, S3_H, 1, across},
    {4, 43, 22, S3_H, 1, across},
    {4, 27, 1, S3_TOP_TEE, 1, across},
    {4, 42, 1, S3_TOP_TEE, 1, across},
    {4, 65, 1, S3_TR, 1, across},
    {5, 16, 15, S3_V, 1, down},
    {5, 27, 15, S3_V, 1, down},
    {5, 42, 15, S3_V, 1, down},
    {5, 65, 15, S3_V, 1, down},
    {20, 16, 1, S3_BL, 1, across},
    {20, 17, 10, S3_H, 1, across},
    {20, 28, 14, S3_H, 1, across},
    {20, 43, 22, S3_H, 1, across},
    {20, 27, 1, S3_BOTTOM_TEE, 1, across},
    {20, 42, 1, S3_BOTTOM_TEE, 1, across},
    {20, 65, 1, S3_BR, 1, across},
};

// Row, column, centring width (0: as it stands), text, attribute index.
// clang-format off
constexpr text_run title_texts[] = {
    {1, 31, 0, " ", 3},
    {1, 32, 0, "DIALZONE REGISTRY", 3},
    {1, 49, 0, " ", 3},
    {3, 20, 0, "A/C", 1},
    {3, 32, 0, "STATE", 1},
    {3, 49, 0, "MAJOR CITY", 1},
    {22, 14, 53, view_notice, 1},
};
// clang-format on

struct entry_run {
    int16_t col, count;
};

// Where the search value is typed, on the first list row.
constexpr int16_t entry_row = 5;
constexpr entry_run entry_places[] = {{20, 3}, {34, 2}, {47, 15}};

}  // namespace

void view_title() {
    draw_title_frame(31, 49);
    draw_lines(title_lines);
    draw_texts(title_texts);
}

void view_start() {
    win_open(1, 1, 24, 80);
    setup_record.editor_name[0] = '\0';
    app_palette_install();
    view_title();
    for (const entry_run& e : entry_places) win_hline(entry_row, e.col, 2, e.count, '_');
}

}  // namespace dz
