#include "runtime/help/format/help_format.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/byte_order.h"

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

int16_t hex_get(const char* field, int16_t width) {
    int value = 0;
    for (int i = 0; i < width; ++i) {
        int c = static_cast<unsigned char>(field[i]);
        int digit = (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - '0';
        value = value * 16 + digit;
    }
    return static_cast<int16_t>(value);
}

void help_encode_header(const help_setup& s, char* hdr) {
    std::memset(hdr, '0', HELP_HEADER_SIZE);
    for (const help_header_field& f : HELP_HEADER_FIELDS) hex_put(s.*(f.field), hdr + f.at, f.digits);
}

help_setup help_decode_header(const char* hdr) {
    help_setup s{};
    for (const help_header_field& f : HELP_HEADER_FIELDS) s.*(f.field) = hex_get(hdr + f.at, f.digits);
    help_clamp_setup(s);
    return s;
}

void help_clamp_setup(help_setup& s) {
    auto range = [](int16_t help_setup::*field) -> const help_header_field& {
        for (const help_header_field& f : HELP_HEADER_FIELDS)
            if (f.field == field) return f;
        return HELP_HEADER_FIELDS[0];
    };
    auto clamp = [&](int16_t help_setup::*field, int16_t hi) {
        s.*field = std::clamp(s.*field, range(field).lo, hi);
    };
    clamp(&help_setup::width, range(&help_setup::width).read_hi);
    clamp(&help_setup::height, range(&help_setup::height).read_hi);
    // The window's corner, then, keeps the window on the screen.
    clamp(&help_setup::row, static_cast<int16_t>(HELP_LAST_ROW + 1 - s.height));
    clamp(&help_setup::column, static_cast<int16_t>(HELP_LAST_COLUMN + 1 - s.width));
    const help_header_field& style = range(&help_setup::box_style);
    if (s.box_style < style.lo || s.box_style > style.hi) s.box_style = 0;
    for (int16_t help_setup::*field : {&help_setup::box_attr, &help_setup::text_attr, &help_setup::flag, &help_setup::tab})
        clamp(field, range(field).read_hi);
}

int32_t help_clamp_length(int32_t length) { return std::clamp<int32_t>(length, 0, HELP_BUFFER_SIZE); }

help_index_record help_entry_record(const help_entry& entry) {
    help_index_record rec;
    put_le32(rec.bytes, entry.offset);
    put_le16(rec.bytes + 4, static_cast<uint16_t>(help_clamp_length(entry.length)));
    return rec;
}

help_index_record help_index_header(int16_t compact_count) {
    help_index_record rec;
    put_le16(rec.bytes + 4, static_cast<uint16_t>(compact_count));
    return rec;
}

help_entry help_read_entry_record(const uint8_t* record) { return {get_le32(record), get_le16(record + 4)}; }

int16_t help_read_compact_count(const uint8_t* record) { return static_cast<int16_t>(get_le16(record + 4)); }

}  // namespace dz
