// The PC character set: every CP437 byte as its Unicode character, its UTF-8 bytes (or the
// ASCII fallback for terminals without UTF-8), and the way back from Unicode to CP437.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dz::platform {

// Unicode code point shown for a CP437 byte (0x00 as a blank).
char32_t cp437_to_unicode(uint8_t ch);

// CP437 code 128..255 of a Unicode character, or 0 when CP437 cannot show it there.
uint8_t unicode_to_cp437_high(char32_t cp);

// The bytes a terminal is sent for one cell character: UTF-8 when utf8, else ASCII with
// line drawing as + - | and other bytes above 127 as ?. Writes at most 4 bytes, returns
// how many.
int cp437_glyph(uint8_t ch, bool utf8, char* out);

// Encodes one code point as UTF-8 (at most 4 bytes); returns the length.
int utf8_encode(char32_t cp, char* out);

// Decodes the UTF-8 character at the start of the n bytes at text into cp; returns its
// length, or 0 when the bytes are not UTF-8 (cut short, overlong, a surrogate, beyond
// U+10FFFF).
int utf8_decode(const char* text, size_t n, char32_t& cp);

// True when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

}  // namespace dz::platform
