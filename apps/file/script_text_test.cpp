#include "apps/file/script_text.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(ScriptText, JsonStringsStayOneValue) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"AUSTIN", "\"AUSTIN\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"tab\there\n", "\"tab\\u0009here\\u000a\""},
        {"\x7f", "\"\\u007f\""},
        {"MONTR\xC3\xA9"
         "AL",
         "\"MONTR\xC3\xA9"
         "AL\""},
        {"", "\"\""},
        // Bytes that are not UTF-8 (a stray byte, a cut sequence, an overlong form, a surrogate).
        {"a\xFF"
         "b",
         "\"a\\ufffdb\""},
        {"\xC3", "\"\\ufffd\""},
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xF0\x9F\x93\x9E", "\"\xF0\x9F\x93\x9E\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

// What a user typed, quoted in a message: nothing in it acts on the terminal, and a long
// text is cut.
TEST(ScriptText, InputQuotedInAMessageCannotActOnTheTerminal) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"+44 20 7946 0958", "+44 20 7946 0958"},
        {"\x1B[2J\x1B]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
        {"\xC2\x9B"
         "31m",
         "\\xC2\\x9B"
         "31m"},  // CSI as a C1 control
        {"a\xFF\xFE"
         "b",
         "a\\xFF\\xFEb"},
        {std::string("5\0"
                     "12",
                     4),
         "5\\x0012"},
        {"MONTR\xC3\xA9"
         "AL",
         "MONTR\xC3\xA9"
         "AL"},
        {std::string(100, '5'), std::string(64, '5') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_input(c.text), c.shown) << c.text;
}

TEST(ScriptText, FieldsLoseTheirPaddingAndComeAsUtf8) {
    const uint8_t city[15] = {'M', 'O', 'N', 'T', 'R', 0x82, 'A', 'L', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(field_utf8(city, 15),
              "MONTR\xC3\xA9"
              "AL");
    const uint8_t full[2] = {'N', 'Y'};  // no terminator inside the field
    EXPECT_EQ(field_utf8(full, 2), "NY");
    const uint8_t none[2] = {0, 0};
    EXPECT_EQ(field_utf8(none, 2), "");
}

}  // namespace
}  // namespace dz
