// The registry's history through real programs: a Change in DZEDIT recorded with its
// writer and taken back by dzfile revert, a revert refused after a later change, a writer
// killed with SIGKILL leaving history and records in step, a file made before history
// getting it from its first write (and never from a reader), and a writer that does not
// know history refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/dzfile_command.h"
#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"
#include "tests/server/test_server.h"

namespace dz::e2e {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, ',')) out.push_back(f);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

// The history's text lines without their time and writer: "ID  add 212,NY,NEW YORK".
std::vector<std::string> changes(const temp_dir& dir) {
    std::vector<std::string> out;
    for (const auto& l : lines_of(dzfile(dir, {"history"}).out)) {
        const auto a = l.find("  "), b = l.find("  ", a + 2), c = l.find("  ", b + 2);
        out.push_back(l.substr(0, a) + "  " + l.substr(c + 2));
    }
    return out;
}

// "@host": the writer's entry ends with this machine's name.
std::string at_this_host() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string("@") + host;
}

void change_in_dzedit(const temp_dir& dir, const char* code, const char* city) {
    session edit(program_options("dzedit", dir));
    wait_menu(edit);
    command(edit, "c", "a", "e");
    edit.send(std::string(code) + "\r");
    ASSERT_TRUE(edit.wait_for_text(24, "CHANGE")) << edit.dump();
    edit.send("\r");         // the state as it is
    edit.press(keys::DOWN);  // clears the city
    edit.send(std::string(city) + "\r");
    edit.settle();
    edit.press(keys::ESC);
    edit.press(keys::ESC);
    edit.press("x");
    ASSERT_EQ(edit.wait_exit(), 0) << edit.dump();
}

constexpr const char* HEADER = "area_code,state,major_city\n";

// Each test on the local engine and on the server (where a test cluster runs).
class DzfileHistory : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (server()) DZ_REQUIRE_TEST_SERVER();
    }
    bool server() const { return std::string(GetParam()) == "server"; }
};

TEST_P(DzfileHistory, AChangeInDzeditAndItsRevert) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "201,NJ,Newark\n212,NY,New York\n").status, 0);
    change_in_dzedit(dir, "212", "MANHATTAN");
    EXPECT_EQ(changes(dir), (std::vector<std::string>{
                                "3  change 212,NY,NEW YORK -> 212,NY,MANHATTAN",
                                "2  add 212,NY,NEW YORK",
                                "1  add 201,NJ,NEWARK",
                            }));
    const auto listed = dzfile(dir, {"history", "212", "--format", "json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"who\": \""), std::string::npos) << listed.out;
    if (server()) {
        // The server's role at the client's address, and the local user as the client reported it.
        const std::string me = getpwuid(geteuid())->pw_name;
        EXPECT_NE(listed.out.find("@[local] (reported: " + me + ")\""), std::string::npos) << listed.out;
    } else {
        EXPECT_NE(listed.out.find(at_this_host() + "\""), std::string::npos) << "user@host: " << listed.out;
    }
    EXPECT_NE(
        listed.out.find("\"operation\": \"change\", \"before\": {\"area_code\": 212, \"state\": \"NY\", "
                        "\"city\": \"NEW YORK\"}, \"after\": {\"area_code\": 212, \"state\": \"NY\", \"city\": "
                        "\"MANHATTAN\"}}"),
        std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find("NEWARK"), std::string::npos) << "only 212's entries";

    const auto reverted = dzfile(dir, {"revert", "3"});
    EXPECT_EQ(reverted.status, 0) << reverted.err;
    EXPECT_EQ(reverted.out, "reverted entry 3: 212,NY,MANHATTAN -> 212,NY,NEW YORK\n");
    EXPECT_EQ(dzfile(dir, {"export"}).out, "area_code,state,major_city\r\n201,NJ,NEWARK\r\n212,NY,NEW YORK\r\n");
    EXPECT_EQ(changes(dir).front(), "4  change 212,NY,MANHATTAN -> 212,NY,NEW YORK") << "the revert is recorded";

    // Taking back an add deletes; taking back that delete adds the record again.
    EXPECT_EQ(dzfile(dir, {"revert", "1"}).out, "reverted entry 1: 201,NJ,NEWARK deleted\n");
    EXPECT_EQ(dzfile(dir, {"revert", "5"}).out, "reverted entry 5: 201,NJ,NEWARK added back\n");
    EXPECT_EQ(dzfile(dir, {"export"}).out, "area_code,state,major_city\r\n201,NJ,NEWARK\r\n212,NY,NEW YORK\r\n");
    const auto info = dzfile(dir, {"info"});
    EXPECT_NE(info.out.find("history:     on, 6 entries\nlast change: "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("(add of 201, entry 6)"), std::string::npos) << info.out;

    // An add taken back when its record is gone already: refused, and forced it changes
    // nothing and says so.
    EXPECT_EQ(dzfile(dir, {"revert", "6"}).out, "reverted entry 6: 201,NJ,NEWARK deleted\n");
    EXPECT_EQ(dzfile(dir, {"revert", "6"}).status, 1);
    const auto gone = dzfile(dir, {"revert", "--force", "6"});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.out, "entry 6: nothing to revert: area code 201 holds no record\n");
    EXPECT_EQ(changes(dir).size(), 7u) << "nothing recorded";
}

TEST_P(DzfileHistory, ARevertIsRefusedAfterALaterChangeUnlessForced) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "212,NY,New York\n").status, 0);
    change_in_dzedit(dir, "212", "MANHATTAN");
    change_in_dzedit(dir, "212", "QUEENS");
    const auto refused = dzfile(dir, {"revert", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(
        refused.err,
        "dzfile: revert: entry 2: area code 212 has changed since (now 212,NY,QUEENS); --force reverts it all "
        "the same\n");
    EXPECT_EQ(dzfile(dir, {"export"}).out, "area_code,state,major_city\r\n212,NY,QUEENS\r\n");
    const auto forced = dzfile(dir, {"revert", "--force", "2"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(dzfile(dir, {"export"}).out, "area_code,state,major_city\r\n212,NY,NEW YORK\r\n");

    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } bad[] = {
        {{"revert", "99"}, 1, "dzfile: revert: DZFILE.DAT: no history entry 99\n"},
        {{"revert"}, 2, "dzfile: revert needs the ID of a history entry\n"},
        {{"revert", "x1"}, 2, "dzfile: invalid history entry id 'x1'\n"},
        {{"history", "--since", "yesterday"},
         2,
         "dzfile: history: --since 'yesterday': not a date such as 2026-07-01 or a time such as "
         "2026-07-01T17:00:00Z\n"},
        {{"history", "212", "--prune", "2026-01-01"},
         2,
         "dzfile: history --prune takes no area code and no --since\n"},
    };
    for (const auto& b : bad) {
        const auto r = dzfile(dir, b.args);
        EXPECT_EQ(r.status, b.status) << b.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), b.err);
    }
    // --since and --prune take a date or an instant; nothing is newer than tomorrow.
    EXPECT_EQ(dzfile(dir, {"history", "--since", "2999-01-01"}).out, "");
    EXPECT_EQ(lines_of(dzfile(dir, {"history", "--since", "2000-01-01T00:00:00Z"}).out).size(), 4u);
    const auto pruned = dzfile(dir, {"history", "--prune", "2999-01-01"});
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_EQ(pruned.err, "dzfile: DZFILE.DAT: 4 history entries before 2999-01-01T00:00:00.000Z removed\n");
    EXPECT_EQ(dzfile(dir, {"history"}).out, "");
    EXPECT_EQ(dzfile(dir, {"export"}).out, "area_code,state,major_city\r\n212,NY,NEW YORK\r\n");
    // Ids go on rising after a prune.
    change_in_dzedit(dir, "212", "BRONX");
    EXPECT_EQ(changes(dir), (std::vector<std::string>{"5  change 212,NY,NEW YORK -> 212,NY,BRONX"}));
}

// The history replayed from nothing gives the records stored: no change without its entry,
// no entry without its change.
void expect_history_holds_the_records(const temp_dir& dir, const std::string& what) {
    std::map<std::string, std::string> replayed;  // area code -> "ST,CITY"
    const auto rows = lines_of(dzfile(dir, {"history", "--format", "csv"}).out);
    ASSERT_FALSE(rows.empty()) << what;
    for (auto r = rows.rbegin(); r + 1 != rows.rend(); ++r) {
        const auto f = fields_of(*r);
        ASSERT_EQ(f.size(), 10u) << *r;
        if (!f[4].empty()) replayed.erase(f[4]);
        if (!f[7].empty()) replayed[f[7]] = f[8] + "," + f[9];
    }
    std::map<std::string, std::string> stored;
    const auto exported = lines_of(dzfile(dir, {"export"}).out);
    for (size_t i = 1; i < exported.size(); ++i) {
        const auto comma = exported[i].find(',');
        stored[exported[i].substr(0, comma)] = exported[i].substr(comma + 1);
    }
    EXPECT_EQ(replayed, stored) << what;
}

// The history's entries as dzfile info counts them (-1 when it cannot tell).
long entry_count(const temp_dir& dir) {
    const std::string out = dzfile(dir, {"info"}).out;
    const std::string mark = "history:     on, ";
    const size_t at = out.find(mark);
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + mark.size());
}

// An import killed with SIGKILL while it writes: its rows come through a pipe it never
// sees the end of, so it cannot finish first; it is killed once the history shows it has
// written part of them (an observable point, not a time), wherever its next write stands.
TEST_P(DzfileHistory, AWriterKilledMidwayLeavesHistoryAndRecordsInStep) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "999,ZZ,FIRST\n").status, 0);
    const std::string fifo = dir.path() + "/rows";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int round = 0; round < 4; ++round) {
        const char* city = round % 2 == 0 ? ",TX,CITY " : ",NY,OTHER ";
        std::string rows = HEADER;
        for (int ac = 200; ac < 800; ++ac) rows += std::to_string(ac) + city + std::to_string(ac) + "\n";
        const long before = entry_count(dir);
        ASSERT_GE(before, 1) << "round " << round;

        session::options opt = program_options("dzfile", dir);
        opt.args = {"import", "--replace", fifo};
        session s(opt);
        const int writer = ::open(fifo.c_str(), O_WRONLY);  // once the import has it open
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
        const long want = before + 40 + 100 * round;
        long now = before;
        for (int i = 0; i < 1000 && now < want; ++i) {
            now = entry_count(dir);
            if (now < want) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(now, want) << "round " << round << ": the import did not get that far";
        ASSERT_TRUE(s.running()) << "round " << round << ": the import ended without the end of its input";
        s.send_signal(SIGKILL);
        EXPECT_EQ(s.wait_exit(), 128 + SIGKILL) << "round " << round;
        ::close(writer);
        expect_history_holds_the_records(dir, "round " + std::to_string(round));
    }
    EXPECT_EQ(dzfile(dir, {"check"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(engines, DzfileHistory, ::testing::Values("sqlite", "server"),
                         [](const auto& info) { return std::string(info.param); });

TEST(DzfileHistoryOldFile, AFileMadeBeforeHistoryGetsItFromItsFirstWrite) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "201,NJ,Newark\n").status, 0);
    // As the programs before history made it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/DZFILE.DAT").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "DROP TRIGGER dz_history_add; DROP TRIGGER dz_history_change; DROP TRIGGER "
                           "dz_history_delete; DROP TABLE dz_history",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const auto off = dzfile(dir, {"info"});
    EXPECT_NE(off.out.find("history:     off\n"), std::string::npos) << off.out;
    EXPECT_EQ(dzfile(dir, {"history"}).err,
              "dzfile: DZFILE.DAT: no history is kept yet: it begins with the next change by this version\n");
    // Readers leave it so.
    ASSERT_EQ(dzfile(dir, {"export"}).status, 0);
    ASSERT_EQ(dzfile(dir, {"lookup", "201"}).status, 0);
    EXPECT_NE(dzfile(dir, {"info"}).out.find("history:     off\n"), std::string::npos);

    change_in_dzedit(dir, "201", "TRENTON");
    EXPECT_EQ(changes(dir), (std::vector<std::string>{"1  change 201,NJ,NEWARK -> 201,NJ,TRENTON"}));

    // A writer that does not name itself (an older program, a tool) changes nothing.
    ASSERT_EQ(sqlite3_open((dir.path() + "/DZFILE.DAT").c_str(), &db), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "UPDATE dz_records SET data = zeroblob(20)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "DELETE FROM dz_records", nullptr, nullptr, nullptr), SQLITE_OK);
    // Nor can a tool write an entry of a kind the history does not know.
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO dz_history(at, who, op) VALUES ('2026-01-01', 'tool', 'rename')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(dzfile(dir, {"export"}).out, "area_code,state,major_city\r\n201,NJ,TRENTON\r\n");
    EXPECT_EQ(changes(dir).size(), 1u);
}

TEST(DzfileHistoryOldFile, ARegistryOnTheServerMadeBeforeHistoryGetsItFromItsFirstWrite) {
    DZ_REQUIRE_TEST_SERVER();
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "201,NJ,Newark\n").status, 0);
    // As the programs before history left it: no trigger, no entries.
    ASSERT_EQ(
        test::test_server_exec("DROP TRIGGER dz_history ON dialzone.\"DZFILE.DAT\"; DROP TRIGGER IF EXISTS "
                               "dz_history_truncate ON dialzone.\"DZFILE.DAT\"; DELETE FROM dialzone.dz_history"),
        "");
    EXPECT_NE(dzfile(dir, {"info"}).out.find("history:     off\n"), std::string::npos);
    ASSERT_EQ(dzfile(dir, {"export"}).status, 0);
    EXPECT_NE(dzfile(dir, {"info"}).out.find("history:     off\n"), std::string::npos) << "a reader adds nothing";
    change_in_dzedit(dir, "201", "TRENTON");
    const auto listed = changes(dir);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].find("change 201,NJ,NEWARK -> 201,NJ,TRENTON"), std::string::npos) << listed[0];
    // Whatever writes on the server is recorded: the store's own trigger writes the entry.
    ASSERT_EQ(test::test_server_exec("DELETE FROM dialzone.\"DZFILE.DAT\""), "");
    EXPECT_NE(changes(dir).front().find("delete 201,NJ,TRENTON"), std::string::npos) << changes(dir).front();
    // A TRUNCATE fires no row trigger: it is recorded as the delete of every record all the same.
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "212,NY,New York\n213,CA,Los Angeles\n").status,
              0);
    ASSERT_EQ(test::test_server_exec("TRUNCATE dialzone.\"DZFILE.DAT\""), "");
    EXPECT_EQ(dzfile(dir, {"export"}).out, "area_code,state,major_city\r\n");
    const auto after = changes(dir);
    ASSERT_GE(after.size(), 2u);
    EXPECT_NE(after[0].find("delete 213,CA,LOS ANGELES"), std::string::npos) << after[0];
    EXPECT_NE(after[1].find("delete 212,NY,NEW YORK"), std::string::npos) << after[1];
    expect_history_holds_the_records(dir, "after a TRUNCATE");
}

}  // namespace
}  // namespace dz::e2e
