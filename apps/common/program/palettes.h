// The programs' own attribute palettes, the same in all three programs: one of them is
// copied over the active palette at start, by the colour flag of the setup record.
#pragma once
#include <cstdint>

namespace dz {

// Index 1 ordinary text and frames, 2 entry fields and highlights, 3 titles and outer
// frames, 5 status text and chosen menu items, 6 message windows.
constexpr uint8_t app_palette_colour[16] = {0x00, 0x1F, 0x1E, 0x4F, 0x6F, 0x4E, 0x6E, 0x0C,
                                            0x1F, 0x1A, 0x7F, 0x74, 0x3B, 0x17, 0x40, 0x70};
constexpr uint8_t app_palette_mono[16] = {0x00, 0x07, 0x70, 0x01, 0x87, 0x0F, 0xF0, 0x09,
                                          0x8F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

// Copies app_palette_colour or app_palette_mono over the active palette, by the colour flag.
void app_palette_install();

}  // namespace dz
