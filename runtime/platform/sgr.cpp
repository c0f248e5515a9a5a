#include "runtime/platform/sgr.h"

#include <cstring>

namespace dz::platform {
namespace {

// PC order black, blue, green, cyan, red, magenta, brown, grey -> ANSI colour number.
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The standard VGA text palette.
constexpr uint8_t vga_rgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

struct params {
    char text[SGR_MAX];
    int len = 0;
    void number(int n) {
        if (len) text[len++] = ';';
        char digits[4];
        int d = 0;
        do {
            digits[d++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        while (d) text[len++] = digits[--d];
    }
    void colour(bool foreground, int pc, colour_model model) {
        if (model == colour_model::truecolor) {
            number(foreground ? 38 : 48);
            number(2);
            for (uint8_t v : vga_rgb[pc]) number(v);
        } else if (foreground) {
            number(pc >= 8 ? 90 + pc_to_ansi[pc & 7] : 30 + pc_to_ansi[pc]);
        } else {
            number(40 + pc_to_ansi[pc & 7]);
        }
    }
};

void name_changes(const rendition& from, const rendition& to, colour_model model, params& p) {
    if (to.bold != from.bold) p.number(to.bold ? 1 : 22);
    if (to.underline != from.underline) p.number(to.underline ? 4 : 24);
    if (to.blink != from.blink) p.number(to.blink ? 5 : 25);
    if (to.reverse != from.reverse) p.number(to.reverse ? 7 : 27);
    // A default colour is only reached by a reset, so it is never named on its own.
    if (to.fg != from.fg && to.fg >= 0) p.colour(true, to.fg, model);
    if (to.bg != from.bg && to.bg >= 0) p.colour(false, to.bg, model);
}

bool reachable_without_reset(const rendition& from, const rendition& to) {
    return !((to.fg < 0 && from.fg >= 0) || (to.bg < 0 && from.bg >= 0));
}

int emit(const params& p, char* out) {
    out[0] = '\x1b';
    out[1] = '[';
    std::memcpy(out + 2, p.text, static_cast<size_t>(p.len));
    out[2 + p.len] = 'm';
    return p.len + 3;
}

}  // namespace

rendition rendition_of(uint8_t attr, colour_model model) {
    rendition r;
    r.blink = attr & 0x80;
    if (model != colour_model::mono) {
        r.fg = static_cast<int8_t>(attr & 0x0F);
        r.bg = static_cast<int8_t>((attr >> 4) & 0x07);
        return r;
    }
    int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    r.bold = attr & 0x08;
    if (fg == 0 && bg == 0) return rendition{};  // invisible: shown as plain blanks
    if (fg == 0 && bg == 7)
        r.reverse = true;
    else if (fg == 1)
        r.underline = true;
    return r;
}

bool attr_invisible(uint8_t attr, colour_model model) { return model == colour_model::mono && (attr & 0x77) == 0; }

int sgr_change(const rendition* from, const rendition& to, colour_model model, char* out) {
    static const rendition reset{};
    if (from && *from == to) return 0;
    if (from && reachable_without_reset(*from, to)) {
        params changes;
        name_changes(*from, to, model, changes);
        // "CSI m" alone is the shortest way back to plain; otherwise a change of one or
        // two short parameters cannot be beaten by a reset that names everything again.
        if (to == reset && changes.len > 0) return emit(params{}, out);
        if (changes.len <= 3) return emit(changes, out);
        params with_reset;
        with_reset.number(0);
        name_changes(reset, to, model, with_reset);
        return emit(changes.len <= with_reset.len ? changes : with_reset, out);
    }
    // A reset, then everything that differs from the terminal default ("CSI m" alone).
    params with_reset;
    with_reset.number(0);
    name_changes(reset, to, model, with_reset);
    if (with_reset.len == 1) with_reset.len = 0;
    return emit(with_reset, out);
}

}  // namespace dz::platform
