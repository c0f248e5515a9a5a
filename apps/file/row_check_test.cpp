#include "apps/file/row_check.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dz {
namespace {

TEST(RowCheck, takes_what_the_form_takes) {
    const struct {
        std::vector<std::string> fields;
        int16_t ac;
        const char* state;  // the stored bytes, zero-padded
        const char* city;
        // clang-format off
    } cases[] = {
        {{"212", "ny", "New York"}, 212, "NY", "NEW YORK"},
        {{"99", "NJ", ""}, 99, "NJ", ""},
        {{"0", "", "X"}, 0, "", "X"},
        {{"-12", "A", "X"}, -12, "A", "X"},                   // the form takes a sign
        {{"+7", "A", "X"}, 7, "A", "X"},
        {{"514", "QC", "Montr\xC3\xA9" "al"}, 514, "QC", "MONTR\x82" "AL"},   // e acute stays
        {{"1", "NY", "ABCDEFGHIJKLMNO"}, 1, "NY", "ABCDEFGHIJKLMNO"},         // exactly 15
        {{"1", "N", "ST. JOHN'S, NL"}, 1, "N", "ST. JOHN'S, NL"},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint8_t record[DZFILE_RECORD_LENGTH];
        std::memset(record, 0xAA, sizeof record);
        std::string why;
        ASSERT_TRUE(check_row(c.fields, record, why)) << c.fields[0] << ": " << why;
        uint8_t want[DZFILE_RECORD_LENGTH] = {};
        ac_set(want, c.ac);
        std::memcpy(want + STATE_POS, c.state, std::strlen(c.state));
        std::memcpy(want + CITY_POS, c.city, std::strlen(c.city));
        EXPECT_EQ(std::memcmp(record, want, sizeof want), 0) << c.fields[0];
    }
}

TEST(RowCheck, rejects_with_the_reason) {
    const struct {
        std::vector<std::string> fields;
        const char* reason;
        // clang-format off
    } cases[] = {
        {{"212", "NY"}, "expected 3 fields, found 2"},
        {{"212", "NY", "X", ""}, "expected 3 fields, found 4"},
        {{"", "NY", "X"}, "area_code: missing"},
        {{"  ", "NY", "X"}, "area_code: missing"},
        {{"-", "NY", "X"}, "area_code: no digits"},
        {{"1234", "NY", "X"}, "area_code: more than 3 characters"},
        {{"2x2", "NY", "X"}, "area_code: Valid Characters are -, 0 thru 9"},
        {{"1.5", "NY", "X"}, "area_code: Valid Characters are -, 0 thru 9"},
        {{"212", "NYC", "X"}, "state: more than 2 characters"},
        {{"212", "N1", "X"}, "state: The only characters accepted are A - Z, a - z"},
        {{"212", "\xC3\xA9", "X"}, "state: The only characters accepted are A - Z, a - z"},
        {{"212", "NY", "ABCDEFGHIJKLMNOP"}, "major_city: more than 15 characters"},
        {{"212", "NY", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
         "major_city: '\xC5\x81' (U+0141) has no place in the screens' code page"},
        {{"212", "NY", "A\tB"}, "major_city: control character U+0009 has no place in the screens' code page"},
        // C1 controls by their number too: printed, U+009B would start a terminal command.
        {{"212", "NY", "A\xC2\x85" "B"}, "major_city: control character U+0085 has no place in the screens' code page"},
        {{"212", "N\xC2\x9B", "X"}, "state: control character U+009B has no place in the screens' code page"},
        {{"212", "NY", "Montr\xE9" "al"}, "major_city: not valid UTF-8"},
        {{"2\xFF", "NY", "X"}, "area_code: not valid UTF-8"},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint8_t record[DZFILE_RECORD_LENGTH];
        std::string why;
        EXPECT_FALSE(check_row(c.fields, record, why)) << c.reason;
        EXPECT_EQ(why, c.reason);
    }
}

}  // namespace
}  // namespace dz
