// The compositor: each screen row composed from the stack into a line image of what is to be
// seen and one of what was seen, and the cells that differ sent to the display.
#include "runtime/screen/compose.h"

#include <cstring>

#include "runtime/platform/display.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/setup_record.h"

namespace dz {

uint8_t active_palette[16];
uint8_t alternate_palette[16];

namespace {

struct line_images {
    uint8_t blank[LINE_BYTES] = {};
    uint8_t new_image[LINE_BYTES] = {};
    uint8_t old_image[LINE_BYTES] = {};

    line_images() {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            blank[2 * c] = BLANK_CH;
            blank[2 * c + 1] = BLANK_ATTR;
        }
    }
};

line_images images;

// Copies one buffer row into a line image at a screen column, clipped to the screen.
void copy_to_image(uint8_t* image, const uint8_t* row, int screen_col, int bytes) {
    int first = 0;
    int count = bytes / 2;
    if (screen_col < 0) {
        first = -screen_col;
        count -= first;
        screen_col = 0;
    }
    if (screen_col + count > SCREEN_COLS) count = SCREEN_COLS - screen_col;
    if (count <= 0) return;
    std::memcpy(image + 2 * screen_col, row + 2 * first, static_cast<size_t>(2 * count));
}

void compose_row(window* list, int i, bool force) {
    int need = i == STATUS_SCREEN_ROW ? 1 : 0;
    for (window* w = list; w; w = w->next) {
        if (w->screen_row <= i && i < w->screen_row + w->shown_rows) {
            w->flags = static_cast<int16_t>(w->flags | WIN_ON_ROW);
            need |= w->flags & (WIN_NEW | WIN_CLOSING);
        } else {
            w->flags = static_cast<int16_t>(w->flags & ~WIN_ON_ROW);
        }
    }
    if (!need) return;
    std::memcpy(images.new_image, images.blank, LINE_BYTES);
    std::memcpy(images.old_image, images.blank, LINE_BYTES);
    for (window* w = list; w; w = w->next) {
        if (w->flags & WIN_ON_ROW) {
            const uint8_t* row = w->cells + static_cast<size_t>(i - w->screen_row) * w->row_bytes;
            if (!(w->flags & WIN_NEW)) copy_to_image(images.old_image, row, w->screen_col, w->shown_row_bytes);
            if (!(w->flags & WIN_CLOSING)) copy_to_image(images.new_image, row, w->screen_col, w->shown_row_bytes);
        }
        if (i == STATUS_SCREEN_ROW && w->status_row) {
            if (!(w->flags & WIN_CLOSING) || (w->flags & WIN_STATUS_NEW))
                std::memcpy(images.new_image, w->status_row, LINE_BYTES);
            if (!(w->flags & WIN_STATUS_NEW)) std::memcpy(images.old_image, w->status_row, LINE_BYTES);
        }
    }
    // A forced repaint counts every cell as changed, whatever it holds.
    for (int c = 0; c < SCREEN_COLS; ++c) {
        const uint8_t* n = images.new_image + 2 * c;
        const uint8_t* o = images.old_image + 2 * c;
        if (force || n[0] != o[0] || n[1] != o[1])
            put_cell(static_cast<int16_t>(i), static_cast<int16_t>(c), n[1], n[0]);
    }
}

}  // namespace

void put_cell(int16_t row, int16_t col, int16_t attr, uint8_t ch) {
    if (row < 0 || row > COMPOSED_ROWS || col < 0 || col >= SCREEN_COLS) return;
    uint8_t display_attr = active_palette[attr & 15];
    if (attr & ATTR_LINE) ch = ch >= 1 && ch <= 77 ? box_glyphs[ch - 1] : ' ';
    platform::display& d = platform::video();
    if (setup_record.retrace_wait) d.wait_retrace();
    d.store(row, col, ch, display_attr);
}

void compose_screen(window* list, bool force) {
    for (int i = 0; i < COMPOSED_ROWS; ++i) compose_row(list, i, force);
}

}  // namespace dz
