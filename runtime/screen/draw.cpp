#include "runtime/screen/draw.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/screen/window.h"

namespace dz {

int16_t box_style = 0;
int16_t fill_char = ' ';
char text_buffer[text_buffer_size];

namespace {

// Formats through a scratch buffer, so text_buffer may be one of the arguments; a longer
// result is cut to what text_buffer holds.
int16_t text_vformat(const char* format, va_list args) {
    char scratch[text_buffer_size];
    int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    if (n < 0) scratch[0] = 0;
    std::memcpy(text_buffer, scratch, sizeof scratch);
    text_buffer[text_buffer_size - 1] = 0;
    return static_cast<int16_t>(std::strlen(text_buffer));
}

int16_t line_code(int16_t glyph) { return static_cast<int16_t>(11 * box_style + glyph); }

}  // namespace

int16_t text_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int16_t n = text_vformat(format, args);
    va_end(args);
    return n;
}

int16_t win_puts(int16_t row, int16_t col, int16_t attr, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int16_t n = text_vformat(format, args);
    va_end(args);
    for (int16_t i = 0; i < n; ++i)
        win_putc(row, static_cast<int16_t>(col + i), attr, static_cast<uint8_t>(text_buffer[i]));
    return n;
}

int16_t win_put_n(int16_t row, int16_t col, int16_t attr, int16_t n, const char* text) {
    int16_t i = 0;
    if (!text) return 0;
    for (; i < n && text[i]; ++i)
        win_putc(row, static_cast<int16_t>(col + i), attr, static_cast<uint8_t>(text[i]));
    return i;
}

int16_t win_put_field(int16_t row, int16_t col, int16_t attr, int16_t width, const char* text) {
    int16_t k = win_put_n(row, col, attr, width, text);
    win_hline(row, static_cast<int16_t>(col + k), attr, static_cast<int16_t>(width - k), ' ');
    return width;
}

int16_t win_printf_field(int16_t row, int16_t col, int16_t attr, int16_t width, const char* format, ...) {
    va_list args;
    va_start(args, format);
    text_vformat(format, args);
    va_end(args);
    int16_t k = win_put_n(row, col, attr, width, text_buffer);
    win_hline(row, static_cast<int16_t>(col + k), 1, static_cast<int16_t>(width - k), ' ');
    return k;
}

int16_t win_center(int16_t row, int16_t col, int16_t attr, int16_t width, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int16_t n = text_vformat(format, args);
    va_end(args);
    col = static_cast<int16_t>(col + (width - n) / 2);
    win_put_n(row, col, attr, n, text_buffer);
    return width;
}

void win_hline(int16_t row, int16_t col, int16_t attr, int16_t count, uint8_t ch) {
    for (int16_t i = 0; i < count; ++i) win_putc(row, static_cast<int16_t>(col + i), attr, ch);
}

void win_vline(int16_t row, int16_t col, int16_t attr, int16_t count, uint8_t ch) {
    for (int16_t i = 0; i < count; ++i) win_putc(static_cast<int16_t>(row + i), col, attr, ch);
}

void win_fill(int16_t row, int16_t col, int16_t attr, int16_t height, int16_t width) {
    for (int16_t i = 0; i < height; ++i)
        win_hline(static_cast<int16_t>(row + i), col, attr, width, static_cast<uint8_t>(fill_char));
}

void win_clear(int16_t attr, uint8_t ch) {
    if (!current_window) return;
    int16_t kept = fill_char;
    fill_char = ch;
    win_fill(1, 1, attr, current_window->rows, static_cast<int16_t>(current_window->row_bytes / 2));
    fill_char = kept;
}

void draw_box(int16_t row, int16_t col, int16_t attr, int16_t height, int16_t width) {
    const window* w = current_window;
    if (!w || w->rows < 2 || w->row_bytes / 2 < 2) return;
    attr = static_cast<int16_t>(attr | ATTR_LINE);
    auto at = [](int v) { return static_cast<int16_t>(v); };
    auto code = [](int16_t glyph) { return static_cast<uint8_t>(line_code(glyph)); };
    int16_t bottom = at(row + height - 1);
    int16_t right = at(col + width - 1);
    win_putc(row, col, attr, code(GLYPH_TOP_LEFT));
    win_hline(row, at(col + 1), attr, at(width - 2), code(GLYPH_HLINE));
    win_putc(row, right, attr, code(GLYPH_TOP_RIGHT));
    win_putc(bottom, col, attr, code(GLYPH_BOTTOM_LEFT));
    win_hline(bottom, at(col + 1), attr, at(width - 2), code(GLYPH_HLINE));
    win_putc(bottom, right, attr, code(GLYPH_BOTTOM_RIGHT));
    win_vline(at(row + 1), col, attr, at(height - 2), code(GLYPH_VLINE));
    win_vline(at(row + 1), right, attr, at(height - 2), code(GLYPH_VLINE));
}

void win_border(int16_t style, int16_t attr) {
    if (!current_window) return;
    int16_t kept = box_style;
    box_style = style;
    draw_box(1, 1, attr, current_window->rows, static_cast<int16_t>(current_window->row_bytes / 2));
    box_style = kept;
}

void win_hdivider(int16_t row, int16_t col, int16_t attr, int16_t width) {
    attr = static_cast<int16_t>(attr | ATTR_LINE);
    win_putc(row, col, attr, static_cast<uint8_t>(line_code(GLYPH_LEFT_TEE)));
    win_hline(row, static_cast<int16_t>(col + 1), attr, static_cast<int16_t>(width - 2),
              static_cast<uint8_t>(line_code(GLYPH_HLINE)));
    win_putc(row, static_cast<int16_t>(col + width - 1), attr, static_cast<uint8_t>(line_code(GLYPH_RIGHT_TEE)));
}

void win_vdivider(int16_t row, int16_t col, int16_t attr, int16_t height) {
    attr = static_cast<int16_t>(attr | ATTR_LINE);
    win_putc(row, col, attr, static_cast<uint8_t>(line_code(GLYPH_TOP_TEE)));
    win_vline(static_cast<int16_t>(row + 1), col, attr, static_cast<int16_t>(height - 2),
              static_cast<uint8_t>(line_code(GLYPH_VLINE)));
    win_putc(static_cast<int16_t>(row + height - 1), col, attr, static_cast<uint8_t>(line_code(GLYPH_BOTTOM_TEE)));
}

}  // namespace dz
