// dzfile import writes its rows in batches: killed at any moment it leaves whole rows
// (and a registry that passes its check), and running it again with --replace completes
// it; a batch is committed before the import waits for a record another user holds, so
// that user's own writes go on meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "tests/e2e/command.h"
#include "tests/e2e/dzfile_command.h"
#include "tests/e2e/harness.h"
#include "tests/server/test_server.h"

namespace dz::e2e {
namespace {

using clock_type = std::chrono::steady_clock;

const std::string SAMPLE = std::string(DZ_TEST_SOURCE_DIR) + "/../share/dialzone/area-codes.csv";

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// Starts dzfile with its output thrown away; its process id.
pid_t start_dzfile(const temp_dir& dir, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<std::string> all = {program_path("dzfile")};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Kills imports of the sample at random moments: what a killed one leaves is whole rows of
// the sample and a sound registry, and an import with --replace then completes it. Run on
// the engine the environment chooses; `fresh` empties the registry before each round.
template <typename Fresh>
void killed_imports_leave_whole_rows(Fresh fresh) {
    temp_dir ref;
    ASSERT_EQ(dzfile(ref, {"import", SAMPLE}).status, 0);
    const std::string full = dzfile(ref, {"export"}).out;
    const std::set<std::string> rows = lines_of(full);
    ASSERT_GT(rows.size(), 400u);
    fresh();
    temp_dir timing;
    const auto start = clock_type::now();
    ASSERT_EQ(wait_status(start_dzfile(timing, {"import", SAMPLE})), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - start);

    std::mt19937 rng(18);
    int cut_short = 0;
    for (int round = 0; round < 8; ++round) {
        fresh();
        temp_dir dir;
        const pid_t pid = start_dzfile(dir, {"import", SAMPLE});
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % (whole.count() + 1)));
        ::kill(pid, SIGKILL);
        const int status = wait_status(pid);
        if (status == 128 + SIGKILL) ++cut_short;
        const auto left = dzfile(dir, {"export"});
        if (left.status == 0) {
            for (const std::string& line : lines_of(left.out))
                EXPECT_TRUE(rows.count(line) == 1) << "round " << round << ": not a row of the sample: " << line;
            const auto check = dzfile(dir, {"check"});
            EXPECT_EQ(check.status, 0) << "round " << round << ": " << check.out << check.err;
        }
        const auto again = dzfile(dir, {"import", "--replace", SAMPLE});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(dzfile(dir, {"export"}).out, full) << "round " << round;
    }
    EXPECT_GT(cut_short, 0) << "some imports were killed part way";
}

TEST(ImportBatch, KilledImportsLeaveWholeRowsOnSqlite) {
    ::unsetenv("DZ_SERVER");  // a server test before this one in the process may have set it
    killed_imports_leave_whole_rows([] {});
}

TEST(ImportBatch, KilledImportsLeaveWholeRowsOnTheServer) {
    DZ_REQUIRE_TEST_SERVER();
    killed_imports_leave_whole_rows([] { 
        test::test_server_exec("SET client_min_messages TO warning; DROP SCHEMA IF EXISTS dialzone CASCADE");
     });
}

// The stored records whose city is `city`, read as another program would.
int rows_with_city(const std::string& db_path, const std::string& city) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // The city sits at bytes 5..19 of the record, zero-filled.
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM dz_records WHERE substr(data, 5, ?2) = ?1", -1, &s,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_blob(s, 1, city.data(), static_cast<int>(city.size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 2, static_cast<int>(city.size()));
            if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

// An import that meets a record another user holds commits what it has written before it
// waits: those rows are stored, and that user's own write goes through meanwhile.
TEST(ImportBatch, AnImportWaitingForARecordHoldsNothingElse) {
    ::unsetenv("DZ_SERVER");
    temp_dir dir;
    std::string csv = "area_code,state,major_city\n", again = csv;
    for (int ac = 100; ac < 500; ++ac) {
        csv += std::to_string(ac) + ",NJ,FIRST\n";
        again += std::to_string(ac) + ",NJ,SECOND\n";
    }
    ASSERT_EQ(dzfile(dir, {"import", "-"}, csv).status, 0);
    {
        std::ofstream out(dir.path() + "/again.csv");
        out << again;
    }
    // Record ids follow the import's order: area code 300 is record 201. Its lock is that
    // byte of the lock file, held here as another program's record lock.
    const int lock_fd = ::open((dir.path() + "/DZFILE.DAT-lck").c_str(), O_RDWR);
    ASSERT_GE(lock_fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 201;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(lock_fd, F_OFD_SETLK, &fl), 0);

    const pid_t pid = start_dzfile(dir, {"import", "--replace", "again.csv"});
    // The 200 rows before the held record are stored while the import waits for it.
    const auto until = clock_type::now() + std::chrono::seconds(20);
    while (rows_with_city(dir.path() + "/DZFILE.DAT", "SECOND") < 200 && clock_type::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(rows_with_city(dir.path() + "/DZFILE.DAT", "SECOND"), 200);
    // Another user's write of a record the import has not reached goes through.
    const auto other = dzfile(dir, {"import", "--replace", "-"}, "area_code,state,major_city\n450,NY,OTHER\n");
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(rows_with_city(dir.path() + "/DZFILE.DAT", "OTHER"), 1);

    fl.l_type = F_UNLCK;
    ASSERT_EQ(::fcntl(lock_fd, F_OFD_SETLK, &fl), 0);
    ::close(lock_fd);
    EXPECT_EQ(wait_status(pid), 0);
    EXPECT_EQ(rows_with_city(dir.path() + "/DZFILE.DAT", "SECOND"), 400);
}

}  // namespace
}  // namespace dz::e2e
