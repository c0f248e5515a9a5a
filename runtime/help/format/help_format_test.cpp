#include "runtime/help/format/help_format.h"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

std::string header_of(const char* digits) {
    std::string h(HELP_HEADER_SIZE, '0');
    h.replace(0, std::char_traits<char>::length(digits), digits);
    return h;
}

TEST(HelpHeader, DigitsReadIntoTheirRangesAndTheWindowOntoTheScreen) {
    struct row {
        const char* digits;  // bytes 0-12: row column width height style box text flag tab
        help_setup setup;
    };
    const row rows[] = {
        {"0c01500c01104", HELP_SETUP_DEFAULT},
        {"050a200832f14", {5, 10, 32, 8, 3, 2, 15, 1, 4}},
        {"ff00ff007ff09", {20, 1, 80, 4, 0, 15, 15, 0, 9}},   // too wide, too low: onto the screen; style 7 is 0
        {"01010a0400000", {1, 1, 10, 4, 0, 0, 0, 0, 1}},      // tab 0 would divide by zero
        {"1448500c611f8", {12, 1, 80, 12, 6, 1, 1, 15, 8}},   // a window past row 23 moves up, past column 80 left
    };
    for (const row& r : rows) {
        const help_setup s = help_decode_header(header_of(r.digits).c_str());
        for (const help_header_field& f : HELP_HEADER_FIELDS)
            EXPECT_EQ(s.*(f.field), r.setup.*(f.field)) << r.digits << " " << f.name;
    }
}

TEST(HelpHeader, WhatIsWrittenReadsBackAndFillsWithZeros) {
    const help_setup written{5, 10, 32, 8, 3, 2, 15, 1, 8};
    char header[HELP_HEADER_SIZE];
    help_encode_header(written, header);
    EXPECT_EQ(std::string(header, HELP_HEADER_SIZE), header_of("050a200832f18"));
    const help_setup read = help_decode_header(header);
    for (const help_header_field& f : HELP_HEADER_FIELDS) EXPECT_EQ(read.*(f.field), written.*(f.field)) << f.name;
}

TEST(HelpIndex, RecordsAreLittleEndianAndLengthsFitTheirField) {
    const help_index_record rec = help_entry_record({0x01020304u, HELP_BUFFER_SIZE});
    const uint8_t want[] = {0x04, 0x03, 0x02, 0x01, 0x00, 0x80};
    for (int i = 0; i < HELP_INDEX_RECORD; ++i) EXPECT_EQ(rec.bytes[i], want[i]) << i;
    const help_entry back = help_read_entry_record(rec.bytes);
    EXPECT_EQ(back.offset, 0x01020304u);
    EXPECT_EQ(back.length, HELP_BUFFER_SIZE);
    EXPECT_EQ(help_entry_record({0, 70000}).bytes[5], 0x80) << "a length beyond the buffer is the buffer";
    EXPECT_EQ(help_read_compact_count(help_index_header(41).bytes), 41);
    EXPECT_EQ(help_index_header(41).bytes[0], 0);
    EXPECT_EQ(help_clamp_length(-1), 0);
}

}  // namespace
}  // namespace dz
