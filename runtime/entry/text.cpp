// Text helpers between terminated texts and fixed-width record fields.
#include "runtime/entry/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace dz {

namespace {
// Every number text fits in this many characters plus a terminator.
constexpr int16_t NUMBER_MAX = 31;

int16_t clip_count(int16_t n) { return n < 0 ? 0 : (n > NUMBER_MAX ? NUMBER_MAX : n); }
}  // namespace

char* str_adjust(char* text, int16_t flags) {
    if (text == nullptr) return text;
    if (flags & ADJ_TRIM_LEFT) {
        size_t skip = 0;
        while (text[skip] == ' ') ++skip;
        if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    }
    if (flags & ADJ_TRIM_RIGHT) {
        size_t len = std::strlen(text);
        while (len > 0 && text[len - 1] == ' ') --len;
        text[len] = '\0';
    }
    if (flags & ADJ_UPPER) str_upper(text);
    return text;
}

char* str_upper(char* text) {
    if (text == nullptr) return text;
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

int16_t str_len_n(const char* text, int16_t n) {
    if (text == nullptr || n <= 0) return 0;
    int16_t len = 0;
    while (len < n && text[len] != '\0') ++len;
    return len;
}

char* str_copy_n(char* dest, const char* src, int16_t n) {
    const int16_t len = str_len_n(src, n);
    if (len > 0) std::memmove(dest, src, static_cast<size_t>(len));
    dest[len] = '\0';
    return dest;
}

char* str_copy_pad(char* dest, const char* src, int16_t n) {
    int16_t i = 0;
    if (src != nullptr)
        for (; i < n && src[i] != '\0'; ++i) dest[i] = src[i];
    for (; i < n; ++i) dest[i] = '\0';
    return dest;
}

char* long_to_text(char* dest, int32_t value, int16_t n) {
    // Through a 64-bit value so that -2147483648 prints its true digits.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    return str_copy_n(dest, digits, clip_count(n));
}

char* int_to_text(char* dest, int16_t value, int16_t n) { return long_to_text(dest, value, n); }

char* real_to_text(char* dest, double value, int16_t n) {
    // Room for the fixed notation of any double, so a huge value is cut, never overrun.
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, "%.6f", value);
    size_t len = std::strlen(fixed);
    while (len > 0 && fixed[len - 1] == '0') --len;
    fixed[len] = '\0';
    str_copy_n(dest, fixed, clip_count(n));
    len = std::strlen(dest);
    if (len > 0 && dest[len - 1] == '.') dest[len - 1] = '\0';
    return dest;
}

}  // namespace dz
