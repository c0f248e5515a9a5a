#include "runtime/help/format/help_format.h"

#include <cstring>

namespace dz {

void hex_put(int16_t value, char* field, int16_t width) {
    static constexpr char digits[] = "0123456789abcdef";
    char text[4];
    int len = 0;
    unsigned v = static_cast<uint16_t>(value);
    do {
        text[len++] = digits[v % 16];
        v /= 16;
    } while (v != 0);
    for (int i = 0; i < width; ++i) field[i] = '0';
    // Digits beyond the field's width are dropped (the low ones stay), never written past it.
    for (int i = 0; i < len && i < width; ++i) field[width - 1 - i] = text[i];
}

void help_encode_header(const help_setup& s, char* hdr) {
    std::memset(hdr, '0', HELP_HEADER_SIZE);
    hex_put(s.row, hdr + 0, 2);
    hex_put(s.column, hdr + 2, 2);
    hex_put(s.width, hdr + 4, 2);
    hex_put(s.height, hdr + 6, 2);
    hex_put(s.box_style, hdr + 8, 1);
    hex_put(s.box_attr, hdr + 9, 1);
    hex_put(s.text_attr, hdr + 10, 1);
    hex_put(s.flag, hdr + 11, 1);
    hex_put(s.tab, hdr + 12, 1);
}

int16_t hex_get(const char* field, int16_t width) {
    int value = 0;
    for (int i = 0; i < width; ++i) {
        int c = static_cast<unsigned char>(field[i]);
        int digit = (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - '0';
        value = value * 16 + digit;
    }
    return static_cast<int16_t>(value);
}

}  // namespace dz
