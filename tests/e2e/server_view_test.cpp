// The registry on the server read in SQL: psql reads the views area_codes and
// area_code_history while dzedit changes a record, the views refuse writes, and a
// reporting role with SELECT on them alone reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"
#include "tests/server/test_server.h"

namespace dz::e2e {
namespace {

command_result psql(const std::string& conninfo, const std::string& sql) {
    shell_command c;
    c.program = "/usr/bin/psql";
    c.args = {"-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", conninfo, "-c", sql};
    c.env = {{"PGCLIENTENCODING", "UTF8"}};
    return run_command(c);
}

TEST(ServerView, PsqlReadsTheRegistryWhileDzeditWrites) {
    DZ_REQUIRE_TEST_SERVER();
    if (::access("/usr/bin/psql", X_OK) != 0) GTEST_SKIP() << "no psql";
    temp_dir dir;
    shell_command c;
    c.program = program_path("dzfile");
    c.cwd = dir.path();
    c.args = {"import", "-"};
    c.input =
        "area_code,state,major_city\n201,NJ,Newark\n512,TX,Austin\n514,QC,Montr\xC3\xA9"
        "al\n713,TX,Houston\n";
    ASSERT_EQ(run_command(c).status, 0);
    const std::string db = test::test_server_conninfo();

    const auto tx = psql(db, "select * from dialzone.area_codes where state = $$TX$$ order by area_code");
    EXPECT_EQ(tx.status, 0) << tx.err;
    EXPECT_EQ(tx.out, "512|TX|AUSTIN\n713|TX|HOUSTON\n");
    // Texts come from the PC code page into the database's encoding.
    EXPECT_EQ(psql(db, "select major_city from dialzone.area_codes where area_code = 514").out,
              "MONTR\xC3\xA9"
              "AL\n");

    session edit(program_options("dzedit", dir));
    wait_menu(edit);
    command(edit, "c", "a", "e");
    edit.send("512\r");
    ASSERT_TRUE(edit.wait_for_text(24, "CHANGE")) << edit.dump();
    // The record is locked in the Change: a reader of the view neither waits nor sees it half done.
    EXPECT_EQ(psql(db, "select major_city from dialzone.area_codes where area_code = 512").out, "AUSTIN\n");
    edit.send("\r");
    edit.press(keys::DOWN);
    edit.send("ROUND ROCK\r");
    edit.settle();
    edit.press(keys::ESC);  // the Change writes what was accepted
    edit.settle(200);
    EXPECT_EQ(psql(db, "select major_city from dialzone.area_codes where area_code = 512").out, "ROUND ROCK\n");
    EXPECT_EQ(psql(db,
                   "select operation, before_major_city, after_major_city from dialzone.area_code_history"
                   " order by id desc limit 1")
                  .out,
              "change|AUSTIN|ROUND ROCK\n");
    edit.press(keys::ESC);
    edit.press("x");
    EXPECT_EQ(edit.wait_exit(), 0) << edit.dump();

    // Read-only: the records change through the programs alone.
    const auto refused = psql(db, "delete from dialzone.area_codes");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("cannot delete from view"), std::string::npos) << refused.err;
    EXPECT_EQ(psql(db, "select count(*) from dialzone.area_codes").out, "4\n");

    // A reporting role, as the README shows it: SELECT on the views, nothing else.
    const std::string role = "dz_reporter_" + std::to_string(::getpid());
    ASSERT_EQ(
        test::test_server_exec("CREATE ROLE " + role + " LOGIN; GRANT USAGE ON SCHEMA dialzone TO " + role +
                               "; GRANT SELECT ON dialzone.area_codes, dialzone.area_code_history TO " + role),
        "");
    const std::string as_reporter = db + " user=" + role;
    EXPECT_EQ(psql(as_reporter, "select count(*) from dialzone.area_codes").out, "4\n");
    EXPECT_NE(psql(as_reporter, "select count(*) from dialzone.\"DZFILE.DAT\"").status, 0)
        << "the table stays closed";
    EXPECT_NE(psql(as_reporter, "delete from dialzone.area_code_history").status, 0);
    (void)test::test_server_exec("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

}  // namespace
}  // namespace dz::e2e

namespace dz::e2e {
namespace {

// A database in another encoding than UTF-8 (an old cluster made under the C locale is
// SQL_ASCII): the views still give the records' texts, each character in the database's
// encoding where it has one ('?' where it has none; SQL_ASCII takes the UTF-8 as it is).
TEST(ServerView, TextsInADatabaseThatIsNotUtf8) {
    DZ_REQUIRE_TEST_SERVER();
    if (::access("/usr/bin/psql", X_OK) != 0) GTEST_SKIP() << "no psql";
    const struct {
        const char* encoding;
        const char* name;
        std::string city;  // MONTRéAL ░ as the view gives it (psql asked for UTF-8)
    } cases[] = {
        {"LATIN1", "latin1",
         "MONTR\xC3\xA9"
         "AL ?"},
        {"SQL_ASCII", "sql_ascii",
         "MONTR\xC3\xA9"
         "AL \xE2\x96\x91"},
        {"UTF8", "utf8",
         "MONTR\xC3\xA9"
         "AL \xE2\x96\x91"},
    };
    for (const auto& c : cases) {
        const std::string db = "dz_view_" + std::to_string(::getpid()) + "_" + c.name;
        ASSERT_EQ(test::test_server_exec("CREATE DATABASE " + db + " ENCODING '" + c.encoding +
                                         "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"),
                  "");
        const std::string conninfo = test::test_server_conninfo() + " dbname=" + db;
        temp_dir dir;
        shell_command import;
        import.program = program_path("dzfile");
        import.cwd = dir.path();
        import.args = {"import", "-"};
        import.input =
            "area_code,state,major_city\n201,NJ,Newark\n514,QC,Montr\xC3\xA9"
            "al \xE2\x96\x91\n";
        import.env = {{ "DZ_SERVER", conninfo }};
        const auto imported = run_command(import);
        EXPECT_EQ(imported.status, 0) << c.encoding << ": " << imported.err;
        const auto read =
            psql(conninfo, "select area_code, state, major_city from dialzone.area_codes order by 1");
        EXPECT_EQ(read.status, 0) << c.encoding << ": " << read.err;
        EXPECT_EQ(read.out, "201|NJ|NEWARK\n514|QC|" + c.city + "\n") << c.encoding;
        const auto history =
            psql(conninfo, "select after_state, after_major_city from dialzone.area_code_history order by id");
        EXPECT_EQ(history.out, "NJ|NEWARK\nQC|" + c.city + "\n") << c.encoding;
        EXPECT_EQ(test::test_server_exec("DROP DATABASE " + db), "");
    }
}

}  // namespace
}  // namespace dz::e2e
