// Texts between the screens' code page (CP437) and UTF-8, for files that other programs
// read and write. Every CP437 byte has its character; a UTF-8 text converts when each of
// its characters has a printable place in CP437 (ASCII 32..126 or one of codes 128..255).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

// The UTF-8 of a CP437 text of at most n bytes, ending early at a zero byte (as a
// zero-padded record field ends).
std::string cp437_to_utf8(const char* text, size_t n);

struct utf8_conversion {
    enum outcome { converted, invalid_utf8, no_place } result = converted;
    char32_t character = 0;     // for no_place: the character CP437 cannot hold,
    size_t at = 0, length = 0;  // and where its bytes stand in the text
};

// The CP437 bytes of a UTF-8 text into out. On failure out holds what came before.
utf8_conversion utf8_to_cp437(std::string_view text, std::string& out);

}  // namespace dz
