#include "runtime/entry/picture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace dz {
namespace {

struct pic_case {
    const char* picture;
    int32_t value;
    bool floating;
    const char* expected;
};

// clang-format off
constexpr pic_case cases[] = {
    // The worked results, as written.
    {"ZZZ", 0, false, "  0"},
    {"ZZZ", -5, false, " -5"},
    {"999", 42, false, "042"},
    {"999", -123, false, "?23"},
    {"ZZ9.99", 1250, false, " 12.50"},
    {"ZZ9.ZZ", 1250, false, " 12.5 "},
    {"ZZ9.99", 5, false, "  0.05"},
    {"ZZZ.ZZ", 0, false, "   .  "},
    {"ZZ.ZZ", -5, false, " -.05"},
    {"Z,ZZZ,ZZ9", 1234567, false, "1,234,567"},
    {"Z,ZZZ,ZZ9", 5, false, "        5"},
    {"9,999", 5, false, "0,005"},
    {"+ZZ9", 5, false, "  +5"},
    {"-ZZ9", -5, false, "  -5"},
    {"ZZ9.99-", -1250, false, " 12.50-"},
    {"999-9999", 5551234, false, "555-1234"},
    {".99", 150, false, "?50"},
    {"$ZZZ9", 42, true, "  $42"},
    {"$ZZ,ZZ9", -42, true, "   -$42"},
    {"(ZZ9.99)", -1234, true, " (12.34)"},
    {"(ZZ9.99)", 1234, true, "  12.34 "},
    // Edge cases.
    {"ZZZ", 1234, false, "?34"},          // overflow keeps the low digits
    {"zzz", 7, false, "  7"},             // z is Z
    {"zz,zz9", 5, false, "     5"},       // a comma among lower-case z is blanked too
    {"ZZ9.99-", 1250, false, " 12.50 "},  // trailing "-" blank when positive
    {"+ZZ9", -5, false, "  -5"},
    {"-ZZ9", 5, false, "   5"},
    {"ZZZ-", -5, false, " -5-"},          // no "." : a "-" before placeholders is literal
    {"ZZ9-99", 1234, false, " 12-34"},    // "-" between placeholders is literal
    {"ZZZ.-", -5, false, "  5.-"},        // trailing sign of the fraction part
    {"ZZ9.9-", -15, false, "  1.5-"},
    {"(ZZ9)", -5, false, "?  5)"},         // brackets are literals outside floating mode
    {"X", 3, false, "?"},                 // no placeholder at all: overflow
    {"ZZZ", -999, false, "?99"},          // no room for the "-"
    {"ZZZZZZZZZ9", INT32_MAX, false, "2147483647"},
    {"ZZZZZZZZZZZ", INT32_MIN, false, "-2147483648"},  // settled: true magnitude
    {"ZZZZZZZZZ9", INT32_MIN, false, "?147483648"},
    {"$ZZZ9", 0, true, "   $0"},
    {")ZZ9)", 5, true, ")  5)"},           // a later floating symbol is a literal, even a ")"
    {"$Z$Z9", 5, true, "$  $5"},
    {"", 5, false, ""},
};
// clang-format on

TEST(Picture, TableOfCases) {
    for (const auto& c : cases) {
        const char* got =
            c.floating ? pic_format_floating(c.value, c.picture) : pic_format_long(c.value, c.picture);
        EXPECT_EQ(std::string(got), c.expected)
            << '"' << c.picture << "\" " << c.value << (c.floating ? " F" : "");
    }
}

TEST(Picture, ShortValueIsSignExtendedAndBufferIsShared) {
    const char* a = pic_format(int16_t{-5}, "ZZZ");
    EXPECT_STREQ(a, " -5");
    const char* b = pic_format(int16_t{907}, "ZZZ");
    EXPECT_EQ(a, b);  // one static buffer
    EXPECT_STREQ(a, "907");
}

TEST(Picture, OverlongPictureIsCutNotOverrun) {
    const std::string pic(100, '9');
    const char* got = pic_format_long(12, pic.c_str());
    EXPECT_EQ(std::string(got).size(), size_t{PIC_MAX});
    EXPECT_EQ(std::string(got).substr(PIC_MAX - 3), "012");
    EXPECT_STREQ(pic_format_long(1, nullptr), "");
}

}  // namespace
}  // namespace dz
