// Drawing into the current window: formatted text, fields, lines, fills and frames in
// seven box styles. Everything goes through win_putc; nothing here touches the screen.
#pragma once
#include <cstdint>

namespace dz {

// Box styles: 0 single, 1 double horizontal, 2 double vertical, 3 double, 4 solid block,
// 5 ASCII, 6 blank. Glyph k (1..11) of style s is line-drawing code 11 * s + k.
constexpr int16_t box_style_count = 7;

// Glyph numbers within a style.
constexpr int16_t GLYPH_TOP_RIGHT = 1;
constexpr int16_t GLYPH_TOP_LEFT = 2;
constexpr int16_t GLYPH_BOTTOM_LEFT = 3;
constexpr int16_t GLYPH_BOTTOM_RIGHT = 4;
constexpr int16_t GLYPH_LEFT_TEE = 5;
constexpr int16_t GLYPH_RIGHT_TEE = 6;
constexpr int16_t GLYPH_HLINE = 7;
constexpr int16_t GLYPH_VLINE = 8;
constexpr int16_t GLYPH_CROSS = 9;
constexpr int16_t GLYPH_BOTTOM_TEE = 10;
constexpr int16_t GLYPH_TOP_TEE = 11;

// CP437 bytes of every line-drawing code; entry 0 is code 1.
constexpr uint8_t box_glyphs[77] = {
    0xBF, 0xDA, 0xC0, 0xD9, 0xC3, 0xB4, 0xC4, 0xB3, 0xC5, 0xC1, 0xC2,  // single
    0xB8, 0xD5, 0xD4, 0xBE, 0xC6, 0xB5, 0xCD, 0xB3, 0xD8, 0xCF, 0xD1,  // double horizontal
    0xB7, 0xD6, 0xD3, 0xBD, 0xC7, 0xB6, 0xC4, 0xBA, 0xD7, 0xD0, 0xD2,  // double vertical
    0xBB, 0xC9, 0xC8, 0xBC, 0xCC, 0xB9, 0xCD, 0xBA, 0xCE, 0xCA, 0xCB,  // double
    0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB,  // solid block
    0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x7C, 0x2B, 0x2B, 0x2B,  // ASCII
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  // blank
};

// The current box style (0 at start); draw_box and the dividers use it.
extern int16_t box_style;
// The character win_fill writes: a blank except while win_clear runs.
extern int16_t fill_char;
// The result of the last formatted put; longer texts are cut to 81 characters.
constexpr int text_buffer_size = 82;
extern char text_buffer[text_buffer_size];

// Formats into text_buffer (cut to fit); returns the length kept.
int16_t text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// All rows and columns are 1-based within the current window.
int16_t win_puts(int16_t row, int16_t col, int16_t attr, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int16_t win_put_n(int16_t row, int16_t col, int16_t attr, int16_t n, const char* text);
int16_t win_put_field(int16_t row, int16_t col, int16_t attr, int16_t width, const char* text);
int16_t win_printf_field(int16_t row, int16_t col, int16_t attr, int16_t width, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int16_t win_center(int16_t row, int16_t col, int16_t attr, int16_t width, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void win_hline(int16_t row, int16_t col, int16_t attr, int16_t count, uint8_t ch);
void win_vline(int16_t row, int16_t col, int16_t attr, int16_t count, uint8_t ch);
void win_fill(int16_t row, int16_t col, int16_t attr, int16_t height, int16_t width);
void win_clear(int16_t attr, uint8_t ch);
void draw_box(int16_t row, int16_t col, int16_t attr, int16_t height, int16_t width);
void win_border(int16_t style, int16_t attr);
void win_hdivider(int16_t row, int16_t col, int16_t attr, int16_t width);
void win_vdivider(int16_t row, int16_t col, int16_t attr, int16_t height);

}  // namespace dz
