// PC display attributes as terminal renditions (SGR): colour with the PC-to-ANSI colour
// order, bright foregrounds as 90-97, blink as 5, 24-bit VGA colours where the terminal
// takes them, and the monochrome adapter's bold/underline/reverse/blink/invisible rules.
#pragma once
#include <cstdint>

namespace dz::platform {

enum class colour_model : uint8_t { ansi16, truecolor, mono };

// A terminal rendition. Colours are PC colour numbers (fg 0..15, bg 0..7), -1 the
// terminal's default (only after a reset).
struct rendition {
    int8_t fg = -1;
    int8_t bg = -1;
    bool blink = false;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool operator==(const rendition&) const = default;
};

// The rendition of a PC display attribute.
rendition rendition_of(uint8_t attr, colour_model model);

// True when a monochrome adapter shows nothing in this attribute (foreground and
// background both black).
bool attr_invisible(uint8_t attr, colour_model model);

// Room an SGR sequence may need.
constexpr int SGR_MAX = 64;

// Writes the shortest SGR sequence that turns `from` into `to` (from null: state unknown,
// so everything is named after a reset); returns the bytes written, 0 when nothing changes.
int sgr_change(const rendition* from, const rendition& to, colour_model model, char* out);

}  // namespace dz::platform
