// DZFILE lookup and info from the shell: numbers in every usual form, codes not in the
// registry, split-zone codes and local times on both sides of a daylight-saving change
// (always at a moment given with --at, never the clock), the script formats, standard
// input, and where info says the registry is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/dzfile_command.h"
#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"
#include "tests/server/test_server.h"

namespace dz::e2e {
namespace {

// 512 Austin (one zone), 208 Boise (a split-zone code: Boise's own zone first), 999 a code of the
// user's own that no zone table knows.
void fill(const temp_dir& dir) {
    const auto r =
        dzfile(dir, {"import", "-"}, "area_code,state,major_city\n512,TX,Austin\n208,ID,Boise\n999,ZZ,\n");
    ASSERT_EQ(r.status, 0) << r.err;
}

constexpr const char* SUMMER = "2026-07-01T17:00:00Z";  // CDT, MDT, PDT
constexpr const char* WINTER = "2026-01-15T17:00:00Z";  // CST, MST, PST

TEST(DzfileLookup, EveryUsualFormOfANumber) {
    temp_dir dir;
    fill(dir);
    for (const char* number : {"+1 512 555 1234", "(512) 555-1234", "+1 (512) 555-1234", "512.555.1234",
                               "1-512-555-1234", "5125551234", "512"}) {
        const auto r = dzfile(dir, {"lookup", "--at", SUMMER, number});
        EXPECT_EQ(r.status, 0) << number << ": " << r.err;
        EXPECT_EQ(r.out, "512  TX  AUSTIN  America/Chicago  Wed 12:00 CDT\n") << number;
        EXPECT_EQ(r.err, "") << number;
    }
}

TEST(DzfileLookup, LocalTimesAcrossADaylightSavingChangeAndASplitZoneCode) {
    temp_dir dir;
    fill(dir);
    const auto summer = dzfile(dir, {"lookup", "--at", SUMMER, "512", "208"});
    EXPECT_EQ(summer.status, 0) << summer.err;
    EXPECT_EQ(summer.out,
              "512  TX  AUSTIN  America/Chicago  Wed 12:00 CDT\n"
              "208  ID  BOISE  America/Denver  Wed 11:00 MDT\n"
              "208  ID  BOISE  America/Los_Angeles  Wed 10:00 PDT\n"
              "208  ID  BOISE  America/Boise  Wed 11:00 MDT\n");
    // Another offset on each side of the US change (2026-03-08, 2 a.m. local).
    const auto winter = dzfile(dir, {"lookup", "--at", WINTER, "512"});
    EXPECT_EQ(winter.out, "512  TX  AUSTIN  America/Chicago  Thu 11:00 CST\n");
    const auto before = dzfile(dir, {"lookup", "--at", "2026-03-08T07:59:00Z", "512"});
    EXPECT_EQ(before.out, "512  TX  AUSTIN  America/Chicago  Sun 01:59 CST\n");
    const auto after = dzfile(dir, {"lookup", "--at", "2026-03-08T08:00:00Z", "512"});
    EXPECT_EQ(after.out, "512  TX  AUSTIN  America/Chicago  Sun 03:00 CDT\n");
    // The instant may be written with its own offset.
    EXPECT_EQ(dzfile(dir, {"lookup", "--at", "2026-07-01T19:00:00+02:00", "512"}).out, summer.out.substr(0, 48));
}

TEST(DzfileLookup, CodesNotInTheRegistryAndWithoutAZone) {
    temp_dir dir;
    fill(dir);
    const auto r = dzfile(dir, {"lookup", "--at", SUMMER, "999", "212 555 0100", "512", "555-0100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "999  ZZ  -  time zone unknown\n"
              "512  TX  AUSTIN  America/Chicago  Wed 12:00 CDT\n");
    EXPECT_EQ(r.err,
              "dzfile: lookup: '212 555 0100': area code 212 is not in the registry\n"
              "dzfile: lookup: '555-0100': not a North American number or area code\n");
    EXPECT_EQ(dzfile(dir, {"lookup", "--at", SUMMER, "999"}).status, 0) << "in the registry, zone or not";

    const struct {
        std::vector<std::string> args;
        const char* err;  // the first line
    } usage[] = {
        {{"lookup"}, "dzfile: lookup needs a NUMBER or area code ('-' for standard input)"},
        {{"lookup", "--format", "xml", "512"}, "dzfile: invalid format 'xml' (text, csv or json)"},
        {{"lookup", "--at"}, "dzfile: option '--at' needs an argument"},
        {{"lookup", "--key", "area", "512"}, "dzfile: unrecognized option '--key' for lookup"},
        {{"lookup", "--at", "2026-07-01T17:00:00", "512"},
         "dzfile: lookup: --at '2026-07-01T17:00:00': not a time such as 2026-07-01T17:00:00Z (a date, a time "
         "and Z or an offset)"},
    };
    for (const auto& u : usage) {
        const auto bad = dzfile(dir, u.args);
        EXPECT_EQ(bad.status, 2) << u.err;
        EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), u.err);
    }
    temp_dir none;
    const auto missing = dzfile(none, {"lookup", "512"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "dzfile: DZFILE.DAT: No such file or directory\n");
}

TEST(DzfileLookup, FormatsForScriptsAndStandardInput) {
    temp_dir dir;
    fill(dir);
    const auto json = dzfile(dir, {"lookup", "--format", "json", "--at", WINTER, "+1 512 555 1234", "777", "x"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out,
              "[\n"
              "  {\"query\": \"+1 512 555 1234\", \"found\": true, \"area_code\": 512, \"state\": \"TX\", "
              "\"city\": \"AUSTIN\", \"zones\": [{\"zone\": \"America/Chicago\", \"local_time\": "
              "\"2026-01-15T11:00:00-06:00\"}]},\n"
              "  {\"query\": \"777\", \"found\": false, \"area_code\": 777, \"state\": null, \"city\": null, "
              "\"zones\": []},\n"
              "  {\"query\": \"x\", \"found\": false, \"area_code\": null, \"state\": null, \"city\": null, "
              "\"zones\": []}\n"
              "]\n");
    const auto csv = dzfile(dir, {"lookup", "--format=csv", "--at", WINTER, "208", "999"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "query,area_code,state,city,time_zone,local_time\r\n"
              "208,208,ID,BOISE,America/Denver,2026-01-15T10:00:00-07:00\r\n"
              "208,208,ID,BOISE,America/Los_Angeles,2026-01-15T09:00:00-08:00\r\n"
              "208,208,ID,BOISE,America/Boise,2026-01-15T10:00:00-07:00\r\n"
              "999,999,ZZ,,,\r\n");
    // One a line from standard input, blank lines skipped, CR LF taken.
    const auto piped = dzfile(dir, {"lookup", "--at", WINTER, "-"}, "(512) 555-1234\r\n\n  208  \n");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, piped.out.find('\n')), "512  TX  AUSTIN  America/Chicago  Thu 11:00 CST");
    EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 4);
}

// Junk from outside is refused as not a number, and what is quoted of it in a message cannot
// act on the terminal; JSON stays valid UTF-8; no line of standard input is kept whole
// however long it runs.
TEST(DzfileLookup, JunkInputIsRefusedAndNeverEchoedRaw) {
    temp_dir dir;
    fill(dir);
    const auto args = dzfile(dir, {"lookup", "--at", SUMMER, "\x1B]0;owned\x07\x1B[2J", "\xFF\xFE", "512"});
    EXPECT_EQ(args.status, 1);
    EXPECT_EQ(args.out, "512  TX  AUSTIN  America/Chicago  Wed 12:00 CDT\n");
    EXPECT_EQ(args.err,
              "dzfile: lookup: '\\x1B]0;owned\\x07\\x1B[2J': not a North American number or area code\n"
              "dzfile: lookup: '\\xFF\\xFE': not a North American number or area code\n");

    const auto json = dzfile(dir, {"lookup", "--format", "json", "--at", SUMMER,
                                   "\xFF"
                                   "512"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("{\"query\": \"\\ufffd512\", \"found\": false, \"area_code\": null"),
              std::string::npos)
        << json.out;

    // A long line is no number, whatever it starts with; the next line is read on.
    const auto long_line =
        dzfile(dir, {"lookup", "--at", SUMMER, "-"}, "512" + std::string(3000, ' ') + "\n208\n");
    EXPECT_EQ(long_line.status, 1);
    EXPECT_EQ(long_line.out.substr(0, long_line.out.find('\n')), "208  ID  BOISE  America/Denver  Wed 11:00 MDT");
    EXPECT_NE(long_line.err.find("longer than 1024 bytes: not a North American number"), std::string::npos)
        << long_line.err;
    EXPECT_LT(long_line.err.size(), 300u) << "the line is not echoed whole";

    // Input with no line break (a binary file, /dev/zero) ends the reading after 1 MiB.
    const auto runs_on = dzfile(dir, {"lookup", "-"}, std::string(3 << 20, '5'));
    EXPECT_EQ(runs_on.status, 1);
    EXPECT_EQ(runs_on.err,
              "dzfile: lookup: standard input: a line that does not end (no line break in 1 MiB): "
              "nothing more read\n");
}

// A Change in progress holds 512's record lock; a lookup reads past it at once.
TEST(DzfileLookup, IsNotBlockedByAChangeInProgress) {
    temp_dir dir;
    fill(dir);
    session edit(program_options("dzedit", dir));
    wait_menu(edit);
    command(edit, "c", "a", "e");
    edit.send("512\r");
    ASSERT_TRUE(edit.wait_for_text(24, "CHANGE")) << edit.dump();
    shell_command c;
    c.program = program_path("dzfile");
    c.args = {"lookup", "--at", SUMMER, "512"};
    c.cwd = dir.path();
    c.max_ms = 10000;
    const auto r = run_command(c);
    EXPECT_EQ(r.status, 0) << "the lookup waited for the record lock: " << r.err;
    EXPECT_EQ(r.out, "512  TX  AUSTIN  America/Chicago  Wed 12:00 CDT\n");
    edit.press(keys::ESC);
    edit.press(keys::ESC);
    edit.press("x");
    EXPECT_EQ(edit.wait_exit(), 0) << edit.dump();
}

TEST(DzfileInfo, SaysWhereTheRegistryIsAndHowManyRecords) {
    temp_dir dir;
    fill(dir);
    const auto r = dzfile(dir, {"info"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string head = "registry:    " + dir.path() +
                             "/DZFILE.DAT\n"
                             "engine:      SQLite\n"
                             "records:     3\n"
                             "history:     on, 3 entries\n"
                             "last change: ";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_NE(r.out.find(" (add of 999, entry 3)\n"), std::string::npos) << r.out;
    EXPECT_EQ(dzfile(dir, {"info", "extra"}).status, 2);
    temp_dir none;
    EXPECT_EQ(dzfile(none, {"info"}).err, "dzfile: DZFILE.DAT: No such file or directory\n");
}

TEST(DzfileInfo, OnTheServerNamesServerAndSchemaWithoutThePassword) {
    DZ_REQUIRE_TEST_SERVER();
    temp_dir dir;
    fill(dir);
    shell_command c;
    c.program = program_path("dzfile");
    c.args = {"info"};
    c.cwd = dir.path();
    c.env = {{"DZ_SERVER", test::test_server_conninfo() + " password=s3cret"}};
    const auto r = run_command(c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("registry:    DZFILE.DAT on the server ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find(
            "\nschema:      dialzone\nengine:      PostgreSQL\nrecords:     3\nhistory:     on, 3 entries\n"),
        std::string::npos)
        << r.out;
    c.args = {"lookup", "--at", SUMMER, "512"};
    EXPECT_EQ(run_command(c).out, "512  TX  AUSTIN  America/Chicago  Wed 12:00 CDT\n");
}

// The same file imported twice changes nothing on the server either, and a sync there adds,
// replaces and deletes, each recorded; a role that does not own the registry may not prune.
TEST(DzfileServer, ImportAgainSyncAndPruneOnTheServer) {
    DZ_REQUIRE_TEST_SERVER();
    temp_dir dir;
    const std::string first = "area_code,state,major_city\n201,NJ,Newark\n212,NY,New York\n305,FL,Miami\n";
    ASSERT_EQ(dzfile(dir, {"import", "-"}, first).status, 0);
    const auto again = dzfile(dir, {"import", "-"}, first);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "dzfile: (standard input): 0 records added, 0 replaced, 3 unchanged, 0 rows rejected\n");
    const auto synced =
        dzfile(dir, {"import", "--sync", "-"}, "area_code,state,major_city\n212,NY,Manhattan\n907,AK,Anchorage\n");
    EXPECT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(synced.err,
              "dzfile: (standard input): 1 record added, 1 replaced, 2 deleted, 0 unchanged, 0 rows rejected\n");
    EXPECT_EQ(dzfile(dir, {"export"}).out,
              "area_code,state,major_city\r\n212,NY,MANHATTAN\r\n907,AK,ANCHORAGE\r\n");
    const auto listed = dzfile(dir, {"history", "--format", "csv"});
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 8) << listed.out;  // header, 3 + 4 entries

    const std::string role = "dz_clerk_" + std::to_string(::getpid());
    ASSERT_EQ(test::test_server_exec("CREATE ROLE " + role + " LOGIN; GRANT USAGE ON SCHEMA dialzone TO " + role +
                                     "; GRANT SELECT ON ALL TABLES IN SCHEMA dialzone TO " + role),
              "");
    shell_command c;
    c.program = program_path("dzfile");
    c.cwd = dir.path();
    c.args = {"history", "--prune", "2999-01-01"};
    c.env = {{"DZ_SERVER", test::test_server_conninfo() + " user=" + role}};
    const auto refused = run_command(c);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "dzfile: DZFILE.DAT: history not pruned: only a role that owns the registry may prune it");
    const std::string kept = dzfile(dir, {"history"}).out;
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 7) << "nothing pruned";
    (void)test::test_server_exec("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

}  // namespace
}  // namespace dz::e2e
