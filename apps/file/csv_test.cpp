#include "apps/file/csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dz {
namespace {

using fields = std::vector<std::string>;

// Every record of the text: its line and fields, or "!" and the problem for a malformed one.
struct read_back {
    long line;
    fields f;
};
std::vector<read_back> read_all(const std::string& text) {
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    EXPECT_NE(in, nullptr);
    std::vector<read_back> out;
    csv_reader reader(in);
    csv_record r;
    for (csv_result got; (got = reader.next(r)) == csv_result::record || got == csv_result::malformed;) {
        if (got == csv_result::malformed)
            out.push_back({r.line, {"!", reader.problem()}});
        else
            out.push_back({r.line, r.fields});
    }
    std::fclose(in);
    return out;
}

struct read_case {
    const char* what;
    std::string text;
    std::vector<read_back> records;
};
void expect_reads(const std::vector<read_case>& cases) {
    for (const auto& c : cases) {
        const auto got = read_all(c.text);
        ASSERT_EQ(got.size(), c.records.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].line, c.records[i].line) << c.what;
            EXPECT_EQ(got[i].f, c.records[i].f) << c.what;
        }
    }
}

TEST(Csv, writes_quotes_only_where_needed) {
    const struct {
        std::vector<std::string_view> in;
        const char* out;
    } cases[] = {
        {{"212", "NY", "NEW YORK"}, "212,NY,NEW YORK\r\n"},
        {{"201", "NJ", "NEWARK, NJ"}, "201,NJ,\"NEWARK, NJ\"\r\n"},
        {{"1", "", "SAY \"HI\""}, "1,,\"SAY \"\"HI\"\"\"\r\n"},
        {{"1", "A\nB", "C\rD"}, "1,\"A\nB\",\"C\rD\"\r\n"},
        {{"", "", ""}, ",,\r\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        csv_append_record(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(Csv, reads_records_with_their_lines) {
    expect_reads({
        {"LF and CR LF, last line unended",
         "a,b\r\nc,d\ne,f",
         {{1, {"a", "b"}}, {2, {"c", "d"}}, {3, {"e", "f"}}}},
        {"quoted comma, quote, line break",
         "\"x, y\",\"say \"\"hi\"\"\",\"two\nlines\"\nnext\n",
         {{1, {"x, y", "say \"hi\"", "two\nlines"}}, {3, {"next"}}}},
        {"empty fields", ",,\n\"\",x\n", {{1, {"", "", ""}}, {2, {"", "x"}}}},
        {"empty lines skipped", "\n\r\na\n\n\nb\n", {{3, {"a"}}, {6, {"b"}}}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a,b\n",
         {{1, {"a", "b"}}}},
        {"UTF-8 that only starts like a mark", "\xEF\xBC\x81,x\n", {{1, {"\xEF\xBC\x81", "x"}}}},
        {"a lone CR is text", "a\rb,c\n", {{1, {"a\rb", "c"}}}},
        {"quoted CR LF kept as LF", "\"a\r\nb\"\n", {{1, {"a\nb"}}}},
        {"spaces are part of the field", " a , b \n", {{1, {" a ", " b "}}}},
        {"empty text", "", {}},
    });
}

TEST(Csv, malformed_records_are_named_and_skipped) {
    expect_reads({
        {"quote inside an unquoted field",
         "a,b\"c,d\nok\n",
         {{1, {"!", "quote inside an unquoted field"}}, {2, {"ok"}}}},
        {"text after the closing quote",
         "\"ab\"c,d\nok\n",
         {{1, {"!", "text after a closing quote"}}, {2, {"ok"}}}},
        {"unclosed quote runs to the end",
         "ok\n\"open,\nmore\nlines\n",
         {{1, {"ok"}}, {2, {"!", "quoted field not closed"}}}},
        {"too long",
         "a," + std::string(5000, 'x') + "\nok\n",
         {{1, {"!", "record longer than 4096 bytes"}}, {2, {"ok"}}}},
        // The fields' bytes count: 4096 of them are read, one more is refused.
        {"exactly the longest",
         std::string(4000, 'a') + "," + std::string(90, 'b') + ",\"" + std::string(6, 'c') + "\"\nok\n",
         {{1, {std::string(4000, 'a'), std::string(90, 'b'), std::string(6, 'c')}}, {2, {"ok"}}}},
        {"one byte more",
         std::string(4000, 'a') + "," + std::string(90, 'b') + ",\"" + std::string(7, 'c') + "\"\nok\n",
         {{1, {"!", "record longer than 4096 bytes"}}, {2, {"ok"}}}},
    });
}

// A record that never ends (/dev/zero, a file without line breaks) is not read for ever:
// the reader gives up a bounded way past the limit and reads nothing more.
TEST(Csv, a_record_that_never_ends_stops_the_reading) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"NUL bytes", std::string(CSV_MAX_RECORD + CSV_MAX_SKIP + 10, '\0') + "\nok\n"},
        {"a quote never closed", "\"" + std::string(CSV_MAX_RECORD + CSV_MAX_SKIP + 10, 'x') + "\"\nok\n"},
        {"text after a quote", "a\"" + std::string(CSV_MAX_SKIP + 10, 'x') + "\nok\n"},
    };
    for (const auto& c : cases) {
        std::FILE* in = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "rb");
        ASSERT_NE(in, nullptr);
        csv_reader reader(in);
        csv_record r;
        EXPECT_EQ(reader.next(r), csv_result::unending) << c.what;
        EXPECT_EQ(r.line, 1) << c.what;
        EXPECT_LE(reader.bytes_read(), CSV_MAX_RECORD + CSV_MAX_SKIP + 2) << c.what;
        std::fclose(in);
    }
}

TEST(Csv, line_ends_of_cr_alone_are_noticed) {
    const struct {
        std::string text;
        bool cr_alone;
    } cases[] = {
        {"area_code,state,major_city\r201,NJ,NEWARK\r", true},
        {"area_code,state,major_city\r\n201,NJ,NEWARK\r\n", false},
        {"a\rb,c\n", false},
        {"plain\n", false},
    };
    for (const auto& c : cases) {
        std::FILE* in = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "rb");
        ASSERT_NE(in, nullptr);
        csv_reader reader(in);
        csv_record r;
        (void)reader.next(r);
        EXPECT_EQ(reader.cr_line_ends(), c.cr_alone) << c.text;
        std::fclose(in);
    }
}

TEST(Csv, what_is_written_reads_back) {
    const std::vector<std::vector<std::string_view>> rows = {
        {"area_code", "state", "major_city"}, {"1", "\"", ","}, {"2", "", "\r\n"}, {"3", "a\"\"b", " "}};
    std::string text;
    for (const auto& r : rows) csv_append_record(text, r);
    const auto got = read_all(text);
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        fields want(rows[i].begin(), rows[i].end());
        if (i == 2) want[2] = "\n";  // a quoted CR LF comes back as a line break
        EXPECT_EQ(got[i].f, want);
    }
}

}  // namespace
}  // namespace dz
