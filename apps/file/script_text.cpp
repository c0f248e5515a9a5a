#include "apps/file/script_text.h"

#include <cstdio>

#include "runtime/entry/code_page.h"

namespace dz {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII), 0 when the byte
// there starts none.
size_t utf8_length(const std::string& text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return 1;
    const size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are no UTF-8.
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) ||
        (b == 0xF4 && b1 > 0x8F))
        return 0;
    return n;
}

}  // namespace

std::string field_utf8(const uint8_t* field, int length) {
    int n = 0;
    while (n < length && field[n] != 0) ++n;
    return cp437_to_utf8(reinterpret_cast<const char*>(field), static_cast<size_t>(n));
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        const size_t n = utf8_length(text, i);
        if (n == 0) {
            out += "\\ufffd";  // JSON is UTF-8: a byte that is none stands as the replacement character
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::string quoted_input(const std::string& text, size_t max) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (i >= max) return out + "...";
        const auto u = static_cast<unsigned char>(text[i]);
        size_t n = utf8_length(text, i);
        // C1 controls (U+0080..U+009F) act on a terminal as the C0 ones do.
        const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n == 0 || u < 0x20 || u == 0x7F || c1) {
            char esc[8];
            for (size_t k = 0; k < (n ? n : 1); ++k) {
                std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(text[i + k]));
                out += esc;
            }
            i += n ? n : 1;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

}  // namespace dz
