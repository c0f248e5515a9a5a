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
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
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
