#include "runtime/entry/code_page.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(CodePage, cp437_field_to_utf8) {
    const struct {
        const char* bytes;
        size_t n;
        const char* utf8;
        // clang-format off
    } cases[] = {
        {"DALLAS", 15, "DALLAS"},
        {"\x82" "CHIRAC", 15, "\xC3\xA9" "CHIRAC"},          // 0x82 e acute
        {"AB\0CD", 5, "AB"},                                    // zero padding ends it
        {"ABCDEF", 3, "ABC"},                                   // never past n
        {"\xC9\xCD\xBB", 3, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // box drawing
        {"\xFF", 1, "\xC2\xA0"},                                // no-break space
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(cp437_to_utf8(c.bytes, c.n), c.utf8) << c.utf8;
}

TEST(CodePage, utf8_to_cp437) {
    using r = utf8_conversion;
    const struct {
        const char* utf8;
        r::outcome result;
        const char* cp437;   // converted: the bytes; no_place: what came before
        char32_t character;  // no_place: the character and where its bytes stand
        size_t at, length;
        // clang-format off
    } cases[] = {
        {"SAN JOSE", r::converted, "SAN JOSE", 0, 0, 0},
        {"Montr\xC3\xA9" "al", r::converted, "Montr\x82" "al", 0, 0, 0},
        {"\xC3\x87" "a", r::converted, "\x80" "a", 0, 0, 0},           // C cedilla is 0x80
        {"", r::converted, "", 0, 0, 0},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", r::no_place, "", U'\u0141', 0, 2},  // L with stroke
        {"A\tB", r::no_place, "A", U'\t', 1, 1},                      // control codes refused
        {"A\x7F", r::no_place, "A", U'\x7F', 1, 1},
        {"ab\xF0\x9F\x98\x80", r::no_place, "ab", U'\U0001F600', 2, 4},
        {"\xC3", r::invalid_utf8, "", 0, 0, 0},                        // cut short
        {"\xC3\x28", r::invalid_utf8, "", 0, 0, 0},                    // bad continuation
        {"\xC0\xAF", r::invalid_utf8, "", 0, 0, 0},                    // overlong
        {"\xE0\x80\xAF", r::invalid_utf8, "", 0, 0, 0},                // overlong, 3 bytes
        {"\xED\xA0\x80", r::invalid_utf8, "", 0, 0, 0},                // surrogate
        {"\xF4\x90\x80\x80", r::invalid_utf8, "", 0, 0, 0},            // beyond U+10FFFF
        {"\xE9t\xE9", r::invalid_utf8, "", 0, 0, 0},                   // Latin-1, not UTF-8
        {"\x80", r::invalid_utf8, "", 0, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string out;
        const utf8_conversion got = utf8_to_cp437(c.utf8, out);
        EXPECT_EQ(got.result, c.result) << c.utf8;
        if (got.result == r::invalid_utf8) continue;
        EXPECT_EQ(out, c.cp437) << c.utf8;
        EXPECT_EQ(got.character, c.character) << c.utf8;
        EXPECT_EQ(got.at, c.at) << c.utf8;
        EXPECT_EQ(got.length, c.length) << c.utf8;
    }
    // A zero byte inside the text has no place either: it would end the field.
    std::string out;
    EXPECT_EQ(utf8_to_cp437(std::string_view("A\0B", 3), out).result, r::no_place);
}

TEST(CodePage, every_high_code_comes_back) {
    for (int b = 128; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        std::string back;
        ASSERT_EQ(utf8_to_cp437(cp437_to_utf8(&byte, 1), back).result, utf8_conversion::converted) << b;
        EXPECT_EQ(back, std::string(1, byte)) << b;
    }
}

}  // namespace
}  // namespace dz
