#include "runtime/entry/code_page.h"

#include <cstdint>

#include "runtime/platform/cp437.h"

namespace dz {

std::string cp437_to_utf8(const char* text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && text[i] != '\0'; ++i) {
        char bytes[4];
        const int len = platform::utf8_encode(platform::cp437_to_unicode(static_cast<uint8_t>(text[i])), bytes);
        out.append(bytes, static_cast<size_t>(len));
    }
    return out;
}

utf8_conversion utf8_to_cp437(std::string_view text, std::string& out) {
    out.clear();
    utf8_conversion r;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const int len = platform::utf8_decode(text.data() + i, text.size() - i, cp);
        if (len == 0) {
            r.result = utf8_conversion::invalid_utf8;
            return r;
        }
        // Control codes would show as the PC's glyphs and a zero byte would end the field.
        const uint8_t code =
            cp >= 0x20 && cp < 0x7F ? static_cast<uint8_t>(cp) : platform::unicode_to_cp437_high(cp);
        if (code == 0) {
            r.result = utf8_conversion::no_place;
            r.character = cp;
            r.at = i;
            r.length = static_cast<size_t>(len);
            return r;
        }
        out += static_cast<char>(code);
        i += static_cast<size_t>(len);
    }
    return r;
}

}  // namespace dz
