// Picture formatter: the integer part is filled right to left from the low digits,
// the fraction part left to right; signs, brackets and a floating symbol are moved
// next to the outermost printed character of their part.
#include "runtime/entry/picture.h"

#include <cstring>

namespace dz {

namespace {

struct picture_state {
    char result[PIC_MAX + 1] = {};
};
picture_state state;

bool is_placeholder(char c) { return c == '9' || c == 'Z' || c == 'z'; }

// One walk over a part of the result: [first, last] in buffer indexes, step -1 for
// the integer part (right to left) and +1 for the fraction part.
struct walk_flags {
    bool negative = false;
    bool floating = false;
    char floating_symbol = 0;
    bool sign_placed = false;
    bool symbol_placed = false;
    bool open_placed = false;
    bool close_placed = false;
};

// Moves character c from position i next to the outermost non-blank already filled
// in this walk: pass back over filled blanks towards the start of the walk.
void place_moved(char* out, int i, int start, int step, char c) {
    int j = i;
    while (j != start && out[j - step] == ' ') j -= step;
    out[i] = ' ';
    out[j] = c;
}

// Fills one part; digits are consumed from digits[0..count) in walk order.
// Returns the number of digits left over.
int fill_part(char* out, const char* pic, int start, int end, int step, const char* digits, int count,
              walk_flags& f) {
    int used = 0;
    for (int i = start; i != end; i += step) {
        const char c = pic[i];
        const int next = i + step;
        const bool has_next = next != end;
        const char next_c = has_next ? pic[next] : '\0';
        if (f.floating && f.floating_symbol != 0 && c == f.floating_symbol) {
            // Only the first one floats; later ones are literals, whatever other rule they fit.
            if (f.symbol_placed) {
                out[i] = c;
            } else {
                f.symbol_placed = true;
                place_moved(out, i, start, step, c);
            }
        } else if (f.floating && c == '(' && !f.open_placed) {
            f.open_placed = true;
            f.sign_placed = true;
            place_moved(out, i, start, step, f.negative ? '(' : ' ');
        } else if (f.floating && c == ')' && !f.close_placed) {
            f.close_placed = true;
            f.sign_placed = true;
            place_moved(out, i, start, step, f.negative ? ')' : ' ');
        } else if (c == '+' || c == '-') {
            if (f.sign_placed || is_placeholder(next_c)) {
                out[i] = c;
            } else {
                f.sign_placed = true;
                const char s = f.negative ? '-' : (c == '+' ? '+' : ' ');
                place_moved(out, i, start, step, s);
            }
        } else if (c == ',') {
            out[i] = (used >= count && (next_c == 'Z' || next_c == 'z')) ? ' ' : ',';
        } else if (is_placeholder(c)) {
            if (used < count)
                out[i] = digits[used++];
            else
                out[i] = c == '9' ? '0' : ' ';
        } else {
            out[i] = c;
        }
    }
    return count - used;
}

const char* format(int32_t value, const char* picture, bool floating) {
    char* out = state.result;
    char pic[PIC_MAX + 1] = {};
    if (picture != nullptr) std::strncpy(pic, picture, PIC_MAX);
    const int len = static_cast<int>(std::strlen(pic));
    std::memcpy(out, pic, static_cast<size_t>(len) + 1);
    if (len == 0) return out;

    const char* dot_at = std::strchr(pic, '.');
    const int dot = dot_at ? static_cast<int>(dot_at - pic) : len;
    int places = 0;
    if (dot_at)
        while (dot + 1 + places < len && is_placeholder(pic[dot + 1 + places])) ++places;

    walk_flags f;
    f.negative = value < 0;
    // 64-bit magnitude: -2147483648 prints as its true digits.
    const long long magnitude = f.negative ? -static_cast<long long>(value) : value;
    // At least one digit and at least `places` digits, zero-filled on the left.
    char reversed[PIC_MAX + 16];
    int ndigits = 0;
    for (long long m = magnitude; m > 0; m /= 10) reversed[ndigits++] = static_cast<char>('0' + m % 10);
    while (ndigits < places || ndigits == 0) reversed[ndigits++] = '0';
    char digits[PIC_MAX + 16];
    for (int k = 0; k < ndigits; ++k) digits[k] = reversed[ndigits - 1 - k];
    digits[ndigits] = '\0';
    const int int_count = ndigits - places;

    // Fraction digits in walk order, trailing zeros dropped.
    const char* frac = digits + int_count;
    int frac_count = places;
    while (frac_count > 0 && frac[frac_count - 1] == '0') --frac_count;

    // Integer digits least significant first.
    char int_digits[PIC_MAX + 16];
    for (int k = 0; k < int_count; ++k) int_digits[k] = digits[int_count - 1 - k];

    if (floating) {
        f.floating = true;
        for (int i = 0; i < len; ++i) {
            if (!is_placeholder(pic[i])) continue;
            if (i > 0 && std::strchr("-+(,", pic[i - 1]) == nullptr) f.floating_symbol = pic[i - 1];
            break;
        }
    }

    bool overflow = fill_part(out, pic, dot - 1, -1, -1, int_digits, int_count, f) > 0;
    if (dot < len) fill_part(out, pic, dot + 1, len, +1, frac, frac_count, f);
    if (dot < len) out[dot] = '.';

    if (f.negative && !f.sign_placed) {
        int first = 0;
        while (first < len && out[first] == ' ') ++first;
        if (first == 0 || first == len)
            overflow = true;
        else
            out[first - 1] = '-';
    }
    if (overflow) out[0] = '?';
    return out;
}

}  // namespace

const char* pic_format(int16_t value, const char* picture) { return format(value, picture, false); }
const char* pic_format_long(int32_t value, const char* picture) { return format(value, picture, false); }
const char* pic_format_floating(int32_t value, const char* picture) { return format(value, picture, true); }

}  // namespace dz
