#include "runtime/help/format/help_source.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "runtime/help/view/help_edit.h"
#include "runtime/help/files/help_file.h"
#include "runtime/help/view/help_test_util.h"
#include "runtime/help/view/help_view.h"

namespace dz {
namespace {

using namespace help_test;

constexpr const char* SOURCE =
    "@# a comment, and a blank line before the first topic\n"
    "\n"
    "@topic 2 row=3 column=5 width=40 height=10 box_style=2 box_attr=3 text_attr=6 tab=8\n"
    " Two\r\n"
    "\ta tab\n"
    "@@ starts with an at sign\n"
    "\n"
    "\n"
    "@topic 4\n"
    "@topic 5 flag=1\n"
    "last\n";

// The compiled pair, read back through the help files' own reader.
TEST_F(Help, CompiledPairReadsBackThroughTheHelpFiles) {
    help_pair_bytes pair;
    help_source_error error;
    ASSERT_TRUE(help_compile(SOURCE, pair, error)) << error.line << ": " << error.message;
    write_all("t.HLP", pair.text);
    write_all("t.NDX", pair.index);

    ASSERT_EQ(help_open("t", 5), 1);
    EXPECT_EQ(index_count(), 5);
    ASSERT_EQ(read_index_header(), 1);
    EXPECT_EQ(help_compact_count(), 0);
    struct {
        int16_t topic;
        help_setup setup;
        std::string text;
    } expected[] = {
        {1, HELP_SETUP_DEFAULT, "\r\n"},
        {2, {3, 5, 40, 10, 2, 3, 6, 0, 8}, " Two\r\n\ta tab\r\n@ starts with an at sign\r\n"},
        {3, HELP_SETUP_DEFAULT, "\r\n"},
        {4, HELP_SETUP_DEFAULT, "\r\n"},
        {5, {12, 1, 80, 12, 0, 1, 1, 1, 4}, "last\r\n"},
    };
    for (auto& e : expected) {
        ASSERT_EQ(read_entry(e.topic), 1) << e.topic;
        ASSERT_EQ(read_hdr(help_current_entry()), 1) << e.topic;
        ASSERT_EQ(read_help(help_current_entry()), 1) << e.topic;
        const help_setup& s = help_current_setup();
        EXPECT_EQ(
            (std::array{s.row, s.column, s.width, s.height, s.box_style, s.box_attr, s.text_attr, s.flag, s.tab}),
            (std::array{e.setup.row, e.setup.column, e.setup.width, e.setup.height, e.setup.box_style,
                        e.setup.box_attr, e.setup.text_attr, e.setup.flag, e.setup.tab}))
            << e.topic;
        EXPECT_EQ(text(), e.text) << e.topic;
        EXPECT_EQ(help_current_entry().length, static_cast<int32_t>(e.text.size() + 1)) << e.topic;
    }
    EXPECT_EQ(help_close("t"), 1);
    // Blocks one after another from offset 0, as F10 and a compaction write them.
    EXPECT_EQ(pair.text.substr(0, 43), block("\r\n"));
}

TEST(HelpSource, FaultsNameTheirLine) {
    const std::string wide(79, 'x');
    struct {
        std::string source;
        int line;
        const char* message;
    } cases[] = {
        {"text first\n@topic 1\n", 1, "before the first @topic"},
        {"@topic 0\n", 1, "topic number"},
        {"@topic x\n", 1, "topic number"},
        {"@topic 3\n@topic 2\n", 2, "does not follow topic 3"},
        {"@topic 3\n@topic 3\n", 2, "does not follow"},
        {"@topic 1 colour=3\n", 1, "unknown setting 'colour=3'"},
        {"@topic 1 tab=9\n", 1, "tab must be from 1 to 8"},
        {"@topic 1 width=9\n", 1, "width must be from 10 to 80"},
        {"@topic 1 row=20 height=5\n", 1, "below row 23"},
        {"@topic 1 column=71 width=11\n", 1, "past column 80"},
        {"@topic 1\nok\n" + wide + "\n", 3, "line of 79 columns in a window of 78"},
        {"@topic 1 width=12\n\t\t\tx\n", 2, "line of 13 columns in a window of 10"},
        {"@topic 1\ncaf\xc3\xa9\n", 2, "printable ASCII"},
        {"@topic 1\n@include x\n", 2, "unknown directive"},
        {"@topic 1 height=4\none\ntwo\n", 1, "2 lines in a window of 2 rows"},
    };
    for (auto& c : cases) {
        help_pair_bytes pair;
        help_source_error error;
        EXPECT_FALSE(help_compile(c.source, pair, error)) << c.source;
        EXPECT_EQ(error.line, c.line) << c.source;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.source << " -> " << error.message;
    }
}

TEST(HelpSource, LinesThatJustFitAreTaken) {
    help_pair_bytes pair;
    help_source_error error;
    // Width 12 leaves 10 columns; tab 4 takes "\t\tab" to column 10. Height 5 leaves 3 rows:
    // two lines and the row of the end.
    EXPECT_TRUE(help_compile("@topic 1 width=12 height=5\n\t\tab\n" + std::string(10, 'y') + "\n", pair, error))
        << error.message;
    EXPECT_TRUE(help_compile("", pair, error));
    EXPECT_EQ(pair.index, std::string(6, '\0'));
    EXPECT_EQ(pair.text, "");
}

}  // namespace
}  // namespace dz
