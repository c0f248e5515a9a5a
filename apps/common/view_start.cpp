#include "apps/common/view_start.h"

#include <cstdint>
#include <cstring>

#include "apps/common/palettes.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"

namespace dz {

namespace {

// Double-line codes of box style 3.
constexpr uint8_t TOP_RIGHT = 34, TOP_LEFT = 35, BOTTOM_LEFT = 36, BOTTOM_RIGHT = 37;
constexpr uint8_t HLINE = 40, VLINE = 41, BOTTOM_TEE = 43, TOP_TEE = 44;

enum class run_dir : uint8_t { across, down };

struct line_run {
    int16_t row, col, count, attr;
    uint8_t code;
    run_dir dir;
};

constexpr auto across = run_dir::across;
constexpr auto down = run_dir::down;

constexpr line_run title_lines[] = {
    // The outer frame, broken on row 1 for the title.
    {1, 1, 1, 3, TOP_LEFT, across},
    {1, 2, 29, 3, HLINE, across},
    {1, 50, 30, 3, HLINE, across},
    {1, 80, 1, 3, TOP_RIGHT, across},
    {2, 1, 21, 3, VLINE, down},
    {2, 80, 21, 3, VLINE, down},
    {23, 1, 1, 3, BOTTOM_LEFT, across},
    {23, 2, 78, 3, HLINE, across},
    {23, 80, 1, 3, BOTTOM_RIGHT, across},
    // The table of the browse list: area code, state, major city.
    {4, 16, 1, 1, TOP_LEFT, across},
    {4, 17, 10, 1, HLINE, across},
    {4, 27, 1, 1, TOP_TEE, across},
    {4, 28, 14, 1, HLINE, across},
    {4, 42, 1, 1, TOP_TEE, across},
    {4, 43, 22, 1, HLINE, across},
    {4, 65, 1, 1, TOP_RIGHT, across},
    {5, 16, 15, 1, VLINE, down},
    {5, 27, 15, 1, VLINE, down},
    {5, 42, 15, 1, VLINE, down},
    {5, 65, 15, 1, VLINE, down},
    {20, 16, 1, 1, BOTTOM_LEFT, across},
    {20, 17, 10, 1, HLINE, across},
    {20, 27, 1, 1, BOTTOM_TEE, across},
    {20, 28, 14, 1, HLINE, across},
    {20, 42, 1, 1, BOTTOM_TEE, across},
    {20, 43, 22, 1, HLINE, across},
    {20, 65, 1, 1, BOTTOM_RIGHT, across},
};

struct text_run {
    int16_t row, col, attr;
    const char* text;
};

constexpr text_run title_texts[] = {
    {1, 31, 3, " DIALZONE REGISTRY "},
    {3, 20, 1, "A/C"},
    {3, 32, 1, "STATE"},
    {3, 49, 1, "MAJOR CITY"},
};

struct entry_run {
    int16_t col, count;
};

// Where the search value is typed, on the first list row.
constexpr int16_t entry_row = 5;
constexpr entry_run entry_places[] = {{20, 3}, {34, 2}, {47, 15}};

}  // namespace

void view_title() {
    for (const line_run& r : title_lines) {
        auto attr = static_cast<int16_t>(r.attr + ATTR_LINE);
        if (r.dir == across)
            win_hline(r.row, r.col, attr, r.count, r.code);
        else
            win_vline(r.row, r.col, attr, r.count, r.code);
    }
    for (const text_run& t : title_texts)
        win_put_n(t.row, t.col, t.attr, static_cast<int16_t>(std::strlen(t.text)), t.text);
    win_center(22, 14, 1, 53, "%s", view_notice);
}

void view_start() {
    win_open(1, 1, 24, 80);
    setup_record.editor_name[0] = '\0';
    app_palette_install();
    view_title();
    for (const entry_run& e : entry_places) win_hline(entry_row, e.col, 2, e.count, '_');
}

}  // namespace dz
