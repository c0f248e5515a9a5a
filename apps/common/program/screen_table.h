// Screens drawn from tables: runs of one line-drawing code across a row or down a column,
// and texts, each at a (row, column) of the current window in an attribute index. The
// title screens of the three programs are written as such tables.
#pragma once
#include <cstdint>
#include <span>

namespace dz {

// Line-drawing codes of the title screens. Style 3, double lines:
inline constexpr uint8_t S3_TR = 34, S3_TL = 35, S3_BL = 36, S3_BR = 37, S3_H = 40, S3_V = 41, S3_BOTTOM_TEE = 43,
                         S3_TOP_TEE = 44;
// Style 1, double horizontal and single vertical lines:
inline constexpr uint8_t S1_TR = 12, S1_TL = 13, S1_BL = 14, S1_BR = 15, S1_H = 18, S1_V = 19;

enum class run_dir : uint8_t { across, down };
inline constexpr run_dir across = run_dir::across;
inline constexpr run_dir down = run_dir::down;

// count cells of code from (row, col) on; attr is the attribute index, drawn as a line.
struct line_run {
    int16_t row, col, count;
    uint8_t code;
    int16_t attr;
    run_dir dir;
};

// text from (row, col) as it stands, or centred within width columns when width is set.
struct text_run {
    int16_t row, col, width;
    const char* text;
    int16_t attr;
};

void draw_lines(std::span<const line_run> runs);
void draw_texts(std::span<const text_run> runs);

// The outer frame every title screen has: style 3 in attribute index 3 around rows 1-23,
// its top row left open from column gap_first to gap_last for the title.
void draw_title_frame(int16_t gap_first, int16_t gap_last);

}  // namespace dz
