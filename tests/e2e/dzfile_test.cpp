// DZFILE from the shell: export and import round trips, rejected rows and exit statuses,
// --replace, check on a sound and on a damaged file, and an export beside a Change in
// progress in DZEDIT.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        at = end + 1;
    }
    return out;
}

constexpr const char* HEADER = "area_code,state,major_city";

// Records with what CSV and the code page make hard: quotes, commas, CP437 letters beyond
// ASCII; typed in lower case, stored upper-cased as the form stores them (ASCII only).
struct sample {
    int ac;
    std::string state, city;  // as typed
    std::string stored_city;  // as exported
};
std::vector<sample> samples(int n) {
    static const char* const states[] = {"ny", "NJ", "Qc", "tx", "ca", "BC"};
    std::vector<sample> out;
    for (int i = 0; i < n; ++i) {
        const std::string num = std::to_string(i);
        std::string city, stored;
        // clang-format off
        switch (i % 5) {
        case 0: city = "say \"hi\" " + num; stored = "SAY \"HI\" " + num; break;
        case 1: city = "comma, town " + num; stored = "COMMA, TOWN " + num; break;
        case 2: city = "Montr\xC3\xA9" "al " + num; stored = "MONTR\xC3\xA9" "AL " + num; break;
        case 3: city = "Z\xC3\xBCrich \xC3\xB1\xC2\xA3" + num; stored = "Z\xC3\xBCRICH \xC3\xB1\xC2\xA3" + num; break;
        default: city = "plain " + num; stored = "PLAIN " + num; break;
        }
        // clang-format on
        out.push_back({200 + i, states[i % 6], city, stored});
    }
    return out;
}

std::string quoted(const std::string& f) {
    if (f.find_first_of(",\"") == std::string::npos) return f;
    std::string q = "\"";
    for (char c : f) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The import file, newest area codes first, with LF line ends.
std::string import_text(const std::vector<sample>& rows) {
    std::string text = std::string(HEADER) + "\n";
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        text += std::to_string(r->ac) + "," + r->state + "," + quoted(r->city) + "\n";
    return text;
}

// The export: CR LF, in area-code order, upper-cased.
std::string export_text(const std::vector<sample>& rows) {
    std::string text = std::string(HEADER) + "\r\n";
    for (const auto& r : rows)
        text += std::to_string(r.ac) + "," + upper(r.state) + "," + quoted(r.stored_city) + "\r\n";
    return text;
}

TEST(Dzfile, ExportImportRoundTripKeepsEveryRecord) {
    temp_dir dir;
    const auto rows = samples(300);
    write_file(dir.path() + "/in.csv", import_text(rows));
    const auto imported = dzfile(dir, {"import", "in.csv"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "dzfile: in.csv: 300 records added, 0 replaced, 0 unchanged, 0 rows rejected\n");

    const auto exported = dzfile(dir, {"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, export_text(rows));
    EXPECT_EQ(exported.err, "");

    ASSERT_EQ(dzfile(dir, {"export", "out.csv"}).status, 0);
    EXPECT_EQ(read_file(dir.path() + "/out.csv"), exported.out);

    // For line tools: the same lines, each ended by a line feed alone.
    const auto lf = dzfile(dir, {"export", "--lf"});
    ASSERT_EQ(lf.status, 0) << lf.err;
    std::string crlf_free = exported.out;
    for (size_t at; (at = crlf_free.find("\r\n")) != std::string::npos;) crlf_free.erase(at, 1);
    EXPECT_EQ(lf.out, crlf_free);

    // What was exported imports into another registry as the same records.
    temp_dir again;
    const auto back = dzfile(again, {"import", "-"}, exported.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(dzfile(again, {"export"}).out, exported.out);

    // The other keys' orders: states, then cities, in byte order of the stored fields.
    for (const char* key : {"state", "city"}) {
        const auto by = dzfile(dir, {"export", "--key", key});
        ASSERT_EQ(by.status, 0) << by.err;
        auto lines = lines_of(by.out);
        ASSERT_EQ(lines.size(), 301u) << key;
        EXPECT_EQ(lines.front(), HEADER);
        std::vector<std::string> sorted(lines.begin() + 1, lines.end());
        std::vector<std::string> fields;
        for (const auto& l : sorted) {
            const size_t a = l.find(',');
            const size_t b = l.find(',', a + 1);
            fields.push_back(std::string(key) == "state" ? l.substr(a + 1, b - a - 1) : l.substr(b + 1));
        }
        if (std::string(key) == "state") {
            EXPECT_TRUE(std::is_sorted(fields.begin(), fields.end())) << by.out;
        }
        std::sort(sorted.begin(), sorted.end());
        auto all = lines_of(exported.out);
        std::vector<std::string> same(all.begin() + 1, all.end());
        std::sort(same.begin(), same.end());
        EXPECT_EQ(sorted, same) << key;
    }
}

TEST(Dzfile, ImportListsRejectedRowsAndWritesTheRest) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "\n800,NY,STORED\n").status, 0);
    const std::string text = std::string(HEADER) +
                             "\r\n"
                             "201,NJ,Newark\r\n"
                             "2001,NJ,Too Long\r\n"
                             "202,N1,Digits\r\n"
                             "203,NY,A City Name Too Long\r\n"
                             "\r\n"
                             "204,NY\r\n"
                             "201,NY,Again\r\n"
                             "800,NY,Stored Already\r\n"
                             "205,NY,\xC5\x81\xC3\xB3"
                             "d\xC5\xBA\r\n"
                             "206,NY,Bad \xE9 Byte\r\n"
                             "207,NY,bad\"quote\r\n"
                             "208,NY,\"two\r\nlines\"\r\n"
                             "209,tx,Austin\r\n";
    const auto r = dzfile(dir, {"import", "-"}, text);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        lines_of(r.err),
        (std::vector<std::string>{
            "dzfile: (standard input):3: area_code: more than 3 characters",
            "dzfile: (standard input):4: state: The only characters accepted are A - Z, a - z",
            "dzfile: (standard input):5: major_city: more than 15 characters",
            "dzfile: (standard input):7: expected 3 fields, found 2",
            "dzfile: (standard input):8: area_code: 201 is on line 2 already",
            "dzfile: (standard input):9: area_code: 800 is in the registry already (--replace writes over it)",
            "dzfile: (standard input):10: major_city: '\xC5\x81' (U+0141) has no place in the screens' code page",
            "dzfile: (standard input):11: major_city: not valid UTF-8",
            "dzfile: (standard input):12: quote inside an unquoted field",
            "dzfile: (standard input):13: major_city: control character U+000A has no place in the screens' code "
            "page",
            "dzfile: (standard input): 2 records added, 0 replaced, 0 unchanged, 10 rows rejected",
        }));
    const auto one = dzfile(dir, {"import", "-"}, std::string(HEADER) + "\n210,NY,X\n211,NY1,X\n");
    EXPECT_EQ(lines_of(one.err).back(),
              "dzfile: (standard input): 1 record added, 0 replaced, 0 unchanged, 1 row rejected");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(lines_of(dzfile(dir, {"export"}).out), (std::vector<std::string>{
                                                         HEADER,
                                                         "201,NJ,NEWARK",
                                                         "209,TX,AUSTIN",
                                                         "210,NY,X",
                                                         "800,NY,STORED",
                                                     }));
}

TEST(Dzfile, FilesItCannotUseAndCommandLinesItRefuses) {
    temp_dir dir;
    const struct {
        std::vector<std::string> args;
        std::string file;  // written to in.csv first, when not empty
        int status;
        const char* err;  // the first line of standard error
        // clang-format off
    } cases[] = {
        {{"export"}, "", 1, "dzfile: DZFILE.DAT: No such file or directory"},
        {{"check"}, "", 1, "dzfile: DZFILE.DAT: No such file or directory"},
        {{"import", "missing.csv"}, "", 1, "dzfile: missing.csv: No such file or directory"},
        {{"import", "in.csv"}, "code,state,city\n1,NY,X\n", 1,
         "dzfile: in.csv:1: the header must be 'area_code,state,major_city'"},
        {{"import", "in.csv"}, "\n\n", 1, "dzfile: in.csv: empty file: no header line 'area_code,state,major_city'"},
        {{"import", "in.csv"}, "\"area_code,state,major_city\n", 1, "dzfile: in.csv:1: quoted field not closed"},
        {{"import", "."}, "", 1, "dzfile: .: Is a directory"},
        {{}, "", 2, "dzfile: missing command"},
        {{"list"}, "", 2, "dzfile: unknown command 'list'"},
        {{"export", "--key", "zip"}, "", 2, "dzfile: invalid key 'zip' (area, state or city)"},
        {{"import", "--force", "x"}, "", 2, "dzfile: unrecognized option '--force' for import"},
        {{"import"}, "", 2, "dzfile: import needs a FILE ('-' for standard input)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        if (!c.file.empty()) write_file(dir.path() + "/in.csv", c.file);
        const auto r = dzfile(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(lines_of(r.err).at(0), c.err);
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Usage: dzfile export"), std::string::npos) << r.err;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/DZFILE.DAT")) << "nothing is created for " << c.err;
    }
    const auto help = dzfile(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: dzfile export", 0), 0u) << help.out;
    const auto version = dzfile(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("dzfile (DialZone Registry) ", 0), 0u) << version.out;

    // An export that cannot be written says so.
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "\n1,NY,X\n").status, 0);
    const auto nowhere = dzfile(dir, {"export", "no/such/dir/out.csv"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "dzfile: no/such/dir/out.csv: No such file or directory\n");
    if (std::filesystem::exists("/dev/full")) {
        const auto full = dzfile(dir, {"export", "/dev/full"});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "dzfile: /dev/full: No space left on device\n");
    }
}

// Standard output that takes nothing (a full disk): every command says so and fails, never
// ends as if its answer had been written.
TEST(Dzfile, AnAnswerThatCannotBeWrittenIsAFailure) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "\n201,NJ,X\n").status, 0);
    for (const char* command : {"info", "check", "lookup 201", "history 201", "export -"}) {
        shell_command c;
        c.program = "/bin/sh";
        c.args = {"-c", "exec \"$0\" " + std::string(command) + " >/dev/full", program_path("dzfile")};
        c.cwd = dir.path();
        const auto r = run_command(c);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("standard output: No space left on device"), std::string::npos)
            << command << ": " << r.err;
    }
}

// A slip of the command line: the export's FILE is the registry itself, or a file beside it,
// by its own name or through a link. The records stay.
TEST(Dzfile, ExportNeverWritesOverTheRegistry) {
    temp_dir dir;
    const auto rows = samples(5);
    ASSERT_EQ(dzfile(dir, {"import", "-"}, import_text(rows)).status, 0);
    std::filesystem::create_symlink("DZFILE.DAT", dir.path() + "/link.csv");
    for (const char* name : {"DZFILE.DAT", "link.csv", "DZFILE.DAT-lck"}) {
        const auto r = dzfile(dir, {"export", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, std::string("dzfile: ") + name + ": is the registry itself; not written over\n");
        const auto still = dzfile(dir, {"export"});
        ASSERT_EQ(still.status, 0) << name << ": " << still.err;
        EXPECT_EQ(still.out, export_text(rows)) << name;
    }
    // A file of its own whose name begins like the registry's is written as any other.
    for (int again = 0; again < 2; ++again) EXPECT_EQ(dzfile(dir, {"export", "DZFILE.DAT.csv"}).status, 0);
    EXPECT_EQ(read_file(dir.path() + "/DZFILE.DAT.csv"), export_text(rows));
}

TEST(Dzfile, ReplaceWritesOverStoredRecords) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "\n201,NJ,Newark\n212,NY,New York\n").status, 0);
    const std::string update = std::string(HEADER) + "\n212,NY,Manhattan\n305,FL,Miami\n";
    const auto refused = dzfile(dir, {"import", "-"}, update);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(":2: area_code: 212 is in the registry already"), std::string::npos) << refused.err;

    const auto replaced = dzfile(dir, {"import", "--replace", "-"}, update);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.err,
              "dzfile: (standard input): 0 records added, 1 replaced, 1 unchanged, 0 rows rejected\n");
    EXPECT_EQ(dzfile(dir, {"export"}).out,
              std::string(HEADER) + "\r\n201,NJ,NEWARK\r\n212,NY,MANHATTAN\r\n305,FL,MIAMI\r\n");
}

TEST(Dzfile, ImportAgainIsUnchangedAndSyncMakesTheRegistryTheFile) {
    temp_dir dir;
    const std::string first = std::string(HEADER) + "\n201,NJ,Newark\n212,NY,New York\n305,FL,Miami\n";
    // A dry run on no registry at all creates none.
    const auto dry_new = dzfile(dir, {"import", "--dry-run", "-"}, first);
    EXPECT_EQ(dry_new.status, 0) << dry_new.err;
    EXPECT_EQ(dry_new.out, "add 201,NJ,NEWARK\nadd 212,NY,NEW YORK\nadd 305,FL,MIAMI\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/DZFILE.DAT"));

    ASSERT_EQ(dzfile(dir, {"import", "-"}, first).status, 0);
    for (const char* option : {"", "--replace", "--sync"}) {
        std::vector<std::string> args = {"import"};
        if (*option) args.push_back(option);
        args.push_back("-");
        const auto again = dzfile(dir, args, first);
        EXPECT_EQ(again.status, 0) << option << ": " << again.err;
        EXPECT_EQ(again.err, std::string("dzfile: (standard input): 0 records added, 0 replaced, ") +
                                 (std::string(option) == "--sync" ? "0 deleted, " : "") +
                                 "3 unchanged, 0 rows rejected\n")
            << option;
    }

    // 201 stays, 212 changes, 305 goes, 907 comes; a dry run first says so and changes nothing.
    const std::string list = std::string(HEADER) + "\n907,AK,Anchorage\n212,NY,Manhattan\n201,NJ,Newark\n";
    const std::string before = dzfile(dir, {"export"}).out;
    const auto dry = dzfile(dir, {"import", "--sync", "--dry-run", "-"}, list);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "add 907,AK,ANCHORAGE\n"
              "replace 212,NY,MANHATTAN (was 212,NY,NEW YORK)\n"
              "delete 305,FL,MIAMI\n");
    EXPECT_EQ(dry.err,
              "dzfile: (standard input): dry run, nothing changed: 1 record added, 1 replaced, 1 deleted, "
              "1 unchanged, 0 rows rejected\n");
    EXPECT_EQ(dzfile(dir, {"export"}).out, before);

    // A plain import's dry run rejects what the import would reject.
    const auto dry_plain = dzfile(dir, {"import", "--dry-run", "-"}, list);
    EXPECT_EQ(dry_plain.status, 1);
    EXPECT_EQ(dry_plain.out, "add 907,AK,ANCHORAGE\n");
    EXPECT_NE(dry_plain.err.find(":3: area_code: 212 is in the registry already"), std::string::npos)
        << dry_plain.err;

    // A sync with a row it cannot take changes nothing: the row may be the one meant to stay.
    const auto refused = dzfile(dir, {"import", "--sync", "-"}, list + "305,FLORIDA,Miami\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(lines_of(refused.err).back(),
              "dzfile: (standard input): 1 row rejected: nothing synced, the registry is as it was");
    EXPECT_EQ(dzfile(dir, {"export"}).out, before);

    const auto synced = dzfile(dir, {"import", "--sync", "-"}, list);
    EXPECT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(synced.out, "");
    EXPECT_EQ(synced.err,
              "dzfile: (standard input): 1 record added, 1 replaced, 1 deleted, 1 unchanged, 0 rows rejected\n");
    EXPECT_EQ(dzfile(dir, {"export"}).out,
              std::string(HEADER) + "\r\n201,NJ,NEWARK\r\n212,NY,MANHATTAN\r\n907,AK,ANCHORAGE\r\n");
    EXPECT_EQ(dzfile(dir, {"check"}).status, 0);

    // An empty list empties the registry.
    const auto emptied = dzfile(dir, {"import", "--sync", "-"}, std::string(HEADER) + "\n");
    EXPECT_EQ(emptied.status, 0) << emptied.err;
    EXPECT_EQ(dzfile(dir, {"export"}).out, std::string(HEADER) + "\r\n");
}

// Changes DZFILE.DAT behind the engine's back, as a disk or another program could.
void damage(const temp_dir& dir, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/DZFILE.DAT").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Drops the last entry of a small index (one leaf page) by its page header's cell count.
void drop_last_index_entry(const temp_dir& dir, const char* index) {
    const std::string path = dir.path() + "/DZFILE.DAT";
    ASSERT_FALSE(std::filesystem::exists(path + "-wal") && std::filesystem::file_size(path + "-wal") > 0)
        << "everything is in the database file once its last user closed it";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    const std::string sql =
        std::string(
            "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = '") +
        index + "'";
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const long page = sqlite3_column_int64(s, 0), size = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg((page - 1) * size);
    char header[5];
    f.read(header, 5);
    ASSERT_EQ(header[0], 0x0A) << "a leaf page of an index";
    const int cells = static_cast<unsigned char>(header[3]) << 8 | static_cast<unsigned char>(header[4]);
    ASSERT_GE(cells, 1);
    const char fewer[2] = {static_cast<char>((cells - 1) >> 8), static_cast<char>((cells - 1) & 0xFF)};
    f.seekp((page - 1) * size + 3);
    f.write(fewer, 2);
}

TEST(Dzfile, CheckPassesASoundFileAndFindsDamage) {
    if (std::getenv("DZ_SERVER")) GTEST_SKIP() << "the damage is done to the SQLite file";
    const std::string rows = std::string(HEADER) + "\n201,NJ,Newark\n212,NY,New York\n305,FL,Miami\n";
    {
        temp_dir dir;
        ASSERT_EQ(dzfile(dir, {"import", "-"}, rows).status, 0);
        const auto r = dzfile(dir, {"check"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  "DZFILE.DAT: 3 records\n"
                  "key 1 (area code): 3 records in order\n"
                  "key 2 (state): 3 records in order\n"
                  "key 3 (major city): 3 records in order\n"
                  "engine integrity check: ok\n"
                  "DZFILE.DAT: no faults found\n");
        EXPECT_EQ(r.err, "");
    }
    const struct {
        const char* what;
        const char* sql;
        const char* fault;  // a line standard error holds
    } cases[] = {
        {"a count that disagrees", "UPDATE dz_meta SET count = count + 1",
         "dzfile: check: key 1 (area code): the walk meets 3 records, the file counts 4"},
        // FL's state key column says NY's: the state walk meets FL after NY.
        {"a key column that disagrees with its record",
         "UPDATE dz_records SET k1 = (SELECT k1 FROM dz_records WHERE substr(data, 3, 2) = X'4E59') "
         "WHERE substr(data, 3, 2) = X'464C'",
         "dzfile: check: key 2 (state): record 3 (area code 305) comes after area code 212 out of order"},
        // NY's state key column says NJ's: the walks still hold, only the engine's check sees it.
        {"a key column only the engine's check sees",
         "UPDATE dz_records SET k1 = (SELECT k1 FROM dz_records WHERE substr(data, 3, 2) = X'4E4A') "
         "WHERE substr(data, 3, 2) = X'4E59'",
         "dzfile: check: the engine's integrity check: record 2: key 2 does not match the record"},
        // The city index loses NEWARK, its last entry ("NEW YORK" sorts before it).
        {"a record lost from an index", nullptr,
         "dzfile: check: key 3 (major city): the walk meets 2 records, the file counts 3"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        ASSERT_EQ(dzfile(dir, {"import", "-"}, rows).status, 0);
        if (c.sql)
            damage(dir, c.sql);
        else
            drop_last_index_entry(dir, "dz_key2");
        const auto r = dzfile(dir, {"check"});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("fault"), std::string::npos) << c.what;
    }
}

TEST(Dzfile, ExportIsNotBlockedByAChangeInProgress) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "\n201,NJ,Newark\n212,NY,New York\n").status, 0);
    session edit(program_options("dzedit", dir));
    wait_menu(edit);
    command(edit, "c", "a", "e");
    edit.send("212\r");
    ASSERT_TRUE(edit.wait_for_text(24, "CHANGE")) << edit.dump();  // 212 is locked now
    edit.send("NY\rBROOKLYN\r");
    edit.settle();

    shell_command c;
    c.program = program_path("dzfile");
    c.args = {"export"};
    c.cwd = dir.path();
    c.max_ms = 10000;
    const auto r = run_command(c);
    EXPECT_EQ(r.status, 0) << "the export waited for the record lock: " << r.err;
    EXPECT_EQ(r.out, std::string(HEADER) + "\r\n201,NJ,NEWARK\r\n212,NY,NEW YORK\r\n");

    // An import that writes over 212 takes the same lock as the Change: it waits, says so,
    // and writes after the Change.
    write_file(dir.path() + "/in.csv", std::string(HEADER) + "\n212,NY,Queens\n");
    session::options opt = program_options("dzfile", dir);
    opt.args = {"import", "--replace", "in.csv"};
    session import(opt);
    ASSERT_TRUE(import.wait_for_text(0, "DZFILE.DAT: in use by another user - waiting ...")) << import.dump();
    edit.press(keys::ESC);  // the Change writes BROOKLYN and lets go
    EXPECT_EQ(import.wait_exit(10000), 0) << import.dump();
    EXPECT_TRUE(import.wait_for_text(0, "0 records added, 1 replaced, 0 unchanged, 0 rows rejected"))
        << import.dump();
    EXPECT_EQ(dzfile(dir, {"export"}).out, std::string(HEADER) + "\r\n201,NJ,NEWARK\r\n212,NY,QUEENS\r\n");
    edit.press(keys::ESC);
    edit.press("x");
    EXPECT_EQ(edit.wait_exit(), 0) << edit.dump();
}

TEST(Dzfile, ProgressBarOnATerminalForAnImportThatTakesAMoment) {
    temp_dir dir;
    session::options opt = program_options("dzfile", dir);
    opt.args = {"import", "-"};
    session s(opt);  // standard input and error are the terminal
    s.send(std::string(HEADER) + "\r201,NJ,Newark\r");
    s.settle(100);
    EXPECT_FALSE(s.wait_for_text(0, "Importing", 200)) << "not within the first moment";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    s.send("202,NJ,Trenton\r");
    ASSERT_TRUE(s.wait_for_text(0, "Importing ... 2 rows")) << s.dump();
    s.send("\x04");  // end of input
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    EXPECT_TRUE(s.wait_for_text(0, "2 records added, 0 replaced, 0 unchanged")) << s.dump();
    EXPECT_EQ(s.screen_text().find("Importing"), std::string::npos) << "the bar is wiped:\n" << s.dump();
}

// A server dzfile cannot reach is named with the reason, on one line, not repeated at exit.
TEST(Dzfile, AServerItCannotReachIsNamedWithTheReason) {
    temp_dir dir;
    shell_command c;
    c.program = program_path("dzfile");
    c.args = {"export"};
    c.cwd = dir.path();
    c.env = {{"DZ_SERVER", "host=" + dir.path() + "/nowhere port=5999 dbname=dz password=s3cret"}};
    const command_result r = run_command(c);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("dzfile: DZFILE.DAT: cannot reach the server (" + dir.path() + "/nowhere, dz): ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
}

// A role the server keeps out of the registry's schema hears the server's words: never that
// there is no such file.
TEST(Dzfile, ARoleWithoutRightsHearsThePermissionTheServerRefuses) {
    DZ_REQUIRE_TEST_SERVER();
    temp_dir dir;
    ASSERT_EQ(dzfile(dir, {"import", "-"}, std::string(HEADER) + "\n201,NJ,JERSEY CITY\n").status, 0);
    const std::string role = "dz_outsider_" + std::to_string(::getpid());
    ASSERT_EQ(test::test_server_exec("CREATE ROLE " + role + " LOGIN"), "");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"export"}, {"import", "-"}}) {
        shell_command c;
        c.program = program_path("dzfile");
        c.args = args;
        c.cwd = dir.path();
        c.input = std::string(HEADER) + "\n202,DC,WASHINGTON\n";
        c.env = {{"DZ_SERVER", test::test_server_conninfo() + " user=" + role}};
        const command_result r = run_command(c);
        EXPECT_EQ(r.status, 1) << args[0];
        // The schema keeps it out, as the server says it; the import, which makes a missing
        // registry, never takes this one for missing (and never names the database instead).
        EXPECT_EQ(lines_of(r.err).at(0), "dzfile: DZFILE.DAT: permission denied for schema dialzone") << args[0];
        EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    }
    test::test_server_exec("DROP ROLE " + role);
}

}  // namespace
}  // namespace dz::e2e
