// What DZFILE's import makes of input that is not a CSV file of lines: a record that never
// ends (/dev/zero) stops the import at the length limit with a message, a file whose lines
// end with CR alone is refused with the reason, and nothing from the file reaches the
// terminal raw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/harness.h"

namespace dz::e2e {
namespace {

command_result dzfile(const std::string& cwd, std::vector<std::string> args, std::string input = {}) {
    shell_command c;
    c.program = program_path("dzfile");
    c.args = std::move(args);
    c.cwd = cwd;
    c.input = std::move(input);
    c.max_ms = 20000;
    return run_command(c);
}

TEST(DzfileInput, ARecordThatNeverEndsStopsTheImport) {
    temp_dir dir;
    const auto r = dzfile(dir.path(), {"import", "/dev/zero"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("/dev/zero:1: a record longer than 4096 bytes that does not end"), std::string::npos)
        << r.err;
    // Past the header, too: the rows before it are taken, the rest is not read.
    const auto later = dzfile(dir.path(), {"import", "-"},
                              "area_code,state,major_city\n201,NJ,NEWARK\n202," + std::string(2 << 20, 'x'));
    EXPECT_EQ(later.status, 1);
    EXPECT_NE(later.err.find("(standard input):3: a record longer than 4096 bytes that does not end"),
              std::string::npos)
        << later.err;
    EXPECT_NE(later.err.find("1 record added, 0 replaced, 0 unchanged, 1 row rejected"), std::string::npos)
        << later.err;
}

TEST(DzfileInput, LinesEndingWithCrAloneAreRefusedWithTheReason) {
    temp_dir dir;
    const auto r = dzfile(dir.path(), {"import", "-"}, "area_code,state,major_city\r201,NJ,NEWARK\r212,NY,NYC\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dzfile: (standard input): its lines end with CR alone (an old Mac text file); convert them "
                     "first: tr '\\r' '\\n'\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/DZFILE.DAT"));
}

TEST(DzfileInput, ControlCharactersOfARowAreNamedNeverSent) {
    temp_dir dir;
    const auto r = dzfile(dir.path(), {"import", "-"},
                          "area_code,state,major_city\n201,NJ,\x1b]0;owned\x07\n202,NY,A\xC2\x9B" "31mB\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\xC2\x9B"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":2: major_city: control character U+001B"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":3: major_city: control character U+009B"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dz::e2e
