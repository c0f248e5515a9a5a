#include "apps/file/script_text.h"

#include <cstdio>

#include "runtime/entry/code_page.h"

namespace dz {

std::string field_utf8(const uint8_t* field, int length) {
    int n = 0;
    while (n < length && field[n] != 0) ++n;
    return cp437_to_utf8(reinterpret_cast<const char*>(field), static_cast<size_t>(n));
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace dz
