// The compositor, below the window stack: the screen rows composed from the stack's entries
// into what was seen and what is to be seen, and the cells that differ stored to the display
// through the palette.
#pragma once
#include <cstdint>

#include "runtime/screen/window_entry.h"

namespace dz {

// Byte n is the display attribute of attribute index n.
extern uint8_t active_palette[16];
extern uint8_t alternate_palette[16];

constexpr uint8_t default_colour_palette[16] = {0x00, 0x03, 0x6F, 0x2F, 0x13, 0x0F, 0x6E, 0x0C,
                                                0x1F, 0x0E, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F};
constexpr uint8_t default_mono_palette[16] = {0x00, 0x07, 0x70, 0x01, 0x87, 0x0F, 0xF0, 0x09,
                                              0x8F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

// One store to the display at a 0-based screen position: index -> display attribute,
// line-drawing code -> box glyph. Positions off the screen are dropped.
void put_cell(int16_t row, int16_t col, int16_t attr, uint8_t ch);

// Composes screen rows 1-24 from the entries (list: the bottom one, linked upwards). A row is
// composed when a window on it is new or leaving, and row 24 always; its cells that differ
// between the old image (leaving out new entries) and the new one (leaving out leaving
// entries) are stored, every cell when force is set. Sets WIN_ON_ROW while it works.
void compose_screen(window* list, bool force);

}  // namespace dz
