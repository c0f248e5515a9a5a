#include "runtime/entry/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace dz {
namespace {

TEST(Text, AdjustFlags) {
    struct row {
        const char* in;
        int16_t flags;
        const char* out;
    };
    // clang-format off
    constexpr row rows[] = {
        {"  12 ", 3, "12"},        {"  12 ", 8, "  12 "},   {"  ab ", 1, "ab "},
        {"  ab ", 2, "  ab"},      {" ab1 ", 7, "AB1"},     {"\tab ", 1, "\tab "},  // only ' ' is blank
        {"    ", 3, ""},           {"", 7, ""},             {"a b", 4, "A B"},
    };
    // clang-format on
    for (const auto& r : rows) {
        char buf[16];
        std::strcpy(buf, r.in);
        EXPECT_EQ(str_adjust(buf, r.flags), buf);
        EXPECT_STREQ(buf, r.out) << '"' << r.in << "\" " << r.flags;
    }
}

TEST(Text, CopyNAndLenN) {
    char dst[8];
    EXPECT_STREQ(str_copy_n(dst, "abcdef", 3), "abc");
    EXPECT_STREQ(str_copy_n(dst, "ab", 5), "ab");
    EXPECT_STREQ(str_copy_n(dst, nullptr, 5), "");
    EXPECT_EQ(str_len_n("abcdef", 4), 4);
    EXPECT_EQ(str_len_n("ab", 4), 2);
    EXPECT_EQ(str_len_n(nullptr, 4), 0);
}

TEST(Text, CopyPadFillsExactlyNBytes) {
    char field[6];
    std::memset(field, 'x', sizeof field);
    str_copy_pad(field, "abcdefgh", 5);
    EXPECT_EQ(std::string(field, 6), "abcdex");  // no terminator, nothing past n
    char back[6];
    EXPECT_STREQ(str_copy_n(back, field, 5), "abcde");

    std::memset(field, 'x', sizeof field);
    str_copy_pad(field, "ab", 5);
    EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0x", 6));
    str_copy_pad(field, nullptr, 5);
    EXPECT_EQ(std::string(field, 5), std::string(5, '\0'));
}

TEST(Text, NumbersToText) {
    char buf[40];
    EXPECT_STREQ(long_to_text(buf, 907, 1), "9");
    EXPECT_STREQ(long_to_text(buf, -5, 1), "-");
    EXPECT_STREQ(long_to_text(buf, -1234, 10), "-1234");
    EXPECT_STREQ(long_to_text(buf, INT32_MIN, 31), "-2147483648");
    EXPECT_STREQ(int_to_text(buf, int16_t{-32768}, 31), "-32768");
    EXPECT_STREQ(real_to_text(buf, 12.5, 31), "12.5");
    EXPECT_STREQ(real_to_text(buf, 3.0, 31), "3");
    EXPECT_STREQ(real_to_text(buf, 0.0, 31), "0");
    EXPECT_STREQ(real_to_text(buf, 100.0, 31), "100");
    EXPECT_STREQ(real_to_text(buf, 12.25, 3), "12");  // cut to "12." then the "." goes
    EXPECT_STREQ(real_to_text(buf, -0.5, 31), "-0.5");
    EXPECT_EQ(std::strlen(real_to_text(buf, 1e300, 31)), size_t{31});  // cut, never overrun
}

}  // namespace
}  // namespace dz
