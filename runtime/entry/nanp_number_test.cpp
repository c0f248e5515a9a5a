#include "runtime/entry/nanp_number.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

struct number_case {
    const char* text;
    int16_t area_code;  // -1: refused
};

// clang-format off
constexpr number_case cases[] = {
    {"+1 512 555 1234", 512},
    {"(512) 555-1234", 512},
    {"+1 (512) 555-1234", 512},
    {"512.555.1234", 512},
    {"1-512-555-1234", 512},
    {"5125551234", 512},
    {"15125551234", 512},
    {"+15125551234", 512},
    {"  212 555 0100 \r\n", 212},
    {"512", 512},
    {"+1 512", 512},
    {"(907)", 907},
    {"99", 99},
    {"7", 7},
    {"", -1},
    {"   ", -1},
    {"555-1234", -1},              // no area code
    {"25125551234", -1},           // eleven digits, not after 1
    {"+44 20 7946 0958", -1},      // another country
    {"+1", -1},
    {"112 555 1234", -1},          // an area code begins with 2 to 9
    {"512 155 1234", -1},          // so does an exchange
    {"512555123", -1},             // nine digits
    {"512 555 12345", -1},         // eleven, no 1 before
    {"1512", -1},
    {"512-555-CALL", -1},
    {"(51) 2555-1234", -1},        // parentheses round three digits only
    {"512 (555) 1234", -1},        // and round the area code only
    {"(512 555-1234", -1},
    {"512) 555-1234", -1},
    {"512555123412345678", -1},
    {"++1 512 555 1234", -1},
};
// clang-format on

TEST(NanpNumber, FormsAndRefusals) {
    for (const auto& c : cases) {
        int16_t ac = -1;
        const bool taken = nanp_area_code(c.text, ac);
        EXPECT_EQ(taken, c.area_code >= 0) << '"' << c.text << '"';
        EXPECT_EQ(ac, c.area_code) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace dz
