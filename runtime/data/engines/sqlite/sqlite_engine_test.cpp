// What only the SQLite engine has: its query plans, the files it finds on disk, its lock
// file, and writers that reach the database behind its back.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"
#include "runtime/data/engines/sqlite/record_lock.h"
#include "runtime/data/engines/sqlite/record_sql.h"
#include "runtime/data/engines/sqlite/sqlite_test_util.h"

namespace dz {
namespace {

using test::Engine;
using test::rec;
using test::TwoProcess;

TEST_F(Engine, next_and_prev_seek_on_both_index_columns) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (read_kind kind : {READ_NEXT, READ_PREV}) {
        for (int key = 0; key < 3; ++key) {
            const std::string sql = "EXPLAIN QUERY PLAN " + read_sql(kind, key);
            sqlite3_stmt* s = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
            std::string plan;
            while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
            sqlite3_finalize(s);
            const std::string k = std::to_string(key);
            const std::string want = "SEARCH dz_records USING INDEX dz_key" + k + " ((k" + k + ",s" + k + ")" +
                                     (kind == READ_NEXT ? ">" : "<") + "(?,?))";
            EXPECT_EQ(plan, want) << sql;
        }
    }
    sqlite3_close(db);
}

// Damage done behind the engine's back is found, in words that say where.
TEST_F(Engine, integrity_check_reports_damage) {
    struct row {
        const char* what;
        const char* damage;
        const char* words;  // found in the report
    };
    // clang-format off
    const row rows[] = {
        {"record count", "UPDATE dz_meta SET count = 7", "3 records stored, the file counts 7"},
        {"id counter", "UPDATE dz_meta SET seq = 2", "record id 3 above the file's last id 2"},
        {"record length", "UPDATE dz_records SET data = x'0102' WHERE id = 2", "record 2: 2 bytes"},
        {"key column", "UPDATE dz_records SET k2 = x'41' WHERE id = 1", "record 1: key 3 does not match"},
        {"index", "PRAGMA writable_schema = ON;"
                  "UPDATE sqlite_schema SET sql = 'CREATE INDEX dz_key1 ON dz_records(k2, s1)'"
                  " WHERE name = 'dz_key1'", "dz_key1"},
    };
    // clang-format on
    for (int16_t ac : {201, 212, 609}) ASSERT_EQ(add(ac, "NJ", "NEWARK"), BS_OK);
    int16_t len = 0;
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    const std::string sound = test::file_bytes("DZFILE.DAT");
    for (const auto& r : rows) {
        { std::ofstream("DZFILE.DAT", std::ios::binary) << sound; }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("DZFILE.DAT", &db), SQLITE_OK);
        sqlite::test::name_writer(db);
        ASSERT_EQ(sqlite3_exec(db, r.damage, nullptr, nullptr, nullptr), SQLITE_OK) << r.what;
        sqlite3_close(db);
        ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK) << r.what;
        char report[300] = "";
        EXPECT_EQ(btrv_integrity_check(pb, report, sizeof report), BS_IO_ERROR) << r.what;
        EXPECT_NE(std::strstr(report, r.words), nullptr) << r.what << ": " << report;
        // Cut to the room given, still terminated.
        char small[8];
        EXPECT_EQ(btrv_integrity_check(pb, small, sizeof small), BS_IO_ERROR) << r.what;
        EXPECT_EQ(std::strlen(small), sizeof small - 1) << r.what;
        ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    }
}

// A write-ahead log left beside a removed file would be replayed into the new one.
TEST_F(Engine, remove_takes_the_companions_and_leaves_the_lock_file) {
    int16_t len = 0;
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    for (const char* leftover : {"DZFILE.DAT-wal", "DZFILE.DAT-shm", "DZFILE.DAT-journal"})
        std::ofstream(leftover) << "stale";
    ASSERT_EQ(btrv_remove_file("DZFILE.DAT"), BS_OK);
    for (const char* gone : {"DZFILE.DAT", "DZFILE.DAT-wal", "DZFILE.DAT-shm", "DZFILE.DAT-journal"})
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    EXPECT_TRUE(std::filesystem::exists(lock_file_name("DZFILE.DAT")));  // others may hold it open
}

class ForeignFile : public test::scratch_dir {};

TEST_F(ForeignFile, is_refused_and_left_alone) {
    struct row {
        const char* what;
        std::string bytes;
    };
    std::string garbled = "SQLite format 3";
    garbled.push_back('\0');
    garbled += std::string(4080, '\x5A');
    const row rows[] = {
        {"empty", ""},
        {"text", "201 NJ NEWARK\n212 NY NEW YORK\n"},
        {"garbled", garbled},
    };
    for (const auto& r : rows) {
        { std::ofstream("DZFILE.DAT", std::ios::binary) << r.bytes; }
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        const int16_t s = test::open_file(pb, "DZFILE.DAT");
        EXPECT_TRUE(s == BS_NOT_DATA_FILE || s == BS_IO_ERROR) << r.what << " " << s;
        EXPECT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_NOT_DATA_FILE) << r.what;
        EXPECT_EQ(test::file_bytes("DZFILE.DAT"), r.bytes) << r.what;
        EXPECT_FALSE(std::filesystem::exists("DZFILE.DAT-wal")) << r.what;
    }
    // Another program's SQLite database.
    std::filesystem::remove("DZFILE.DAT");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("DZFILE.DAT", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = test::file_bytes("DZFILE.DAT");
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_NOT_DATA_FILE);
    EXPECT_EQ(test::file_bytes("DZFILE.DAT"), before);
}

// Our own file that this user may not read (in a directory it may not write either): the
// open is refused as access denied, never as "not a data file", and the file stays as it was.
TEST_F(ForeignFile, own_file_that_cannot_be_read_here_is_access_denied) {
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    const std::string before = test::file_bytes("DZFILE.DAT");
    ASSERT_EQ(::chmod("DZFILE.DAT", 0), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root writes anywhere; drop to an ordinary user so the directory's mode counts.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(100);
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        ::_exit(test::open_file(pb, "DZFILE.DAT"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(dir_.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), BS_ACCESS_DENIED);
    EXPECT_EQ(test::file_bytes("DZFILE.DAT"), before);
}

// In a directory several users share, the lock file the first of them makes must be open
// to every user who may write the data file, whatever that user's umask.
TEST_F(ForeignFile, lock_file_takes_the_data_files_permission_bits) {
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    const mode_t old_mask = ::umask(022);
    for (mode_t mode : {0664, 0660, 0644, 0600}) {
        std::filesystem::remove("DZFILE.DAT-lck");
        ASSERT_EQ(::chmod("DZFILE.DAT", mode), 0);
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
        struct stat st {};
        ASSERT_EQ(::stat("DZFILE.DAT-lck", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
        int16_t len = 0;
        btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
    }
    // One there already keeps its own.
    ASSERT_EQ(::chmod("DZFILE.DAT-lck", 0640), 0);
    ASSERT_EQ(::chmod("DZFILE.DAT", 0666), 0);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    struct stat st {};
    ASSERT_EQ(::stat("DZFILE.DAT-lck", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int16_t len = 0;
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
    ::umask(old_mask);
}

TEST_F(TwoProcess, record_locks_of_two_opens_exclude_each_other) {
    record_lock_file a, b;
    ASSERT_TRUE(a.open(lock_file_name("DZFILE.DAT"), 0644));
    ASSERT_TRUE(b.open(lock_file_name("DZFILE.DAT"), 0644));
    // Even within one process.
    EXPECT_TRUE(a.try_lock(7));
    EXPECT_FALSE(b.try_lock(7));
    a.unlock(7);
    EXPECT_TRUE(b.try_lock(7));
}

// A writer in another process that, when told, locks record 201, commits a new city and
// dies before doing anything else, so its lock is gone by the time anyone asks for it.
class doomed_writer {
public:
    doomed_writer() {
        int down[2];
        EXPECT_EQ(::pipe(down), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            alarm(20);
            char c = 0;
            if (::read(down[0], &c, 1) != 1) ::_exit(0);
            record_lock_file locks;
            sqlite3* db = nullptr;
            if (!locks.open(lock_file_name("DZFILE.DAT"), 0644) || !locks.try_lock(1)) ::_exit(2);
            if (sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(3);
            sqlite::test::name_writer(db);
            sqlite3_busy_timeout(db, 10000);
            test::rec r(201, "NJ", "CHANGED");
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "UPDATE dz_records SET data = ?1, k2 = ?2 WHERE id = 1", -1, &s, nullptr);
            sqlite3_bind_blob(s, 1, r.b, 20, SQLITE_STATIC);
            sqlite3_bind_blob(s, 2, r.b + 4, 15, SQLITE_STATIC);
            if (!s || sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db) != 1) ::_exit(4);
            ::_exit(0);  // committed; dies holding the lock, which the kernel then drops
        }
        ::close(down[0]);
        to_child_ = down[1];
    }
    ~doomed_writer() {
        if (to_child_ >= 0) ::close(to_child_);
        if (!done_ && pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    doomed_writer(const doomed_writer&) = delete;
    doomed_writer& operator=(const doomed_writer&) = delete;

    // Lets it commit and die, and waits for that.
    void run() {
        EXPECT_EQ(::write(to_child_, "w", 1), 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        done_ = true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer exit " << WEXITSTATUS(status);
    }
    bool done() const { return done_; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    bool done_ = false;
};

void writer_commits_and_dies() { doomed_writer().run(); }

// Runs the writer when the engine's locked read of record 201 has read it and is about to
// take its lock: SQLite reports each statement of every connection as it ends, and the
// read by area code ends before the lock is asked for.
doomed_writer* writer_at_read = nullptr;

int run_writer_after_the_read(unsigned type, void*, void* statement, void*) {
    if (type != SQLITE_TRACE_PROFILE || !writer_at_read) return 0;
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && read_sql(READ_EQUAL, 0) == sql) {
        doomed_writer* w = writer_at_read;
        writer_at_read = nullptr;  // once
        w->run();
    }
    return 0;
}

int watch_every_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, run_writer_after_the_read, nullptr);
    return SQLITE_OK;
}

TEST_F(TwoProcess, commit_between_read_and_lock_is_seen_even_when_its_writer_died) {
    doomed_writer writer;  // forked before the file is open: it shares none of our SQLite state
    writer_at_read = &writer;
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_every_connection)), SQLITE_OK);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    uint8_t kb[255]{};
    int16_t len = 20;
    rec r(201, "", "");
    std::memcpy(kb, r.b, 2);
    ASSERT_EQ(btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    EXPECT_TRUE(writer.done());  // the writer ran
    EXPECT_EQ(r.city(), "CHANGED");
    // An update from that buffer keeps the other's change.
    std::memcpy(r.b + 2, "NY", 2);
    ASSERT_EQ(btrv(B_UPDATE, pb, r.b, &len, kb, 0), BS_OK);
    rec back(201, "", "");
    std::memcpy(kb, back.b, 2);
    ASSERT_EQ(btrv(B_GET_EQUAL, pb, back.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(back.state(), "NY");
    EXPECT_EQ(back.city(), "CHANGED");
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
    sqlite3_reset_auto_extension();
}

// The same writer, between two steps of a locked walk: the record the walk read ahead is
// the one it changed.
TEST_F(TwoProcess, commit_between_steps_of_a_locked_walk_is_seen_even_when_its_writer_died) {
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    uint8_t kb[255]{};
    int16_t len = 20;
    for (int16_t ac : {100, 150}) {
        rec r(ac, "NJ", "TRENTON");
        ASSERT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_OK);
    }
    rec r;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    ASSERT_EQ(btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    ASSERT_EQ(r.ac(), 150);
    writer_commits_and_dies();
    ASSERT_EQ(btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(r.ac(), 201);
    EXPECT_EQ(r.city(), "CHANGED");
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

int64_t count_where(const char* sql) {
    sqlite3* db = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

// A writer in batches (a bulk import) and another user's write meanwhile: that write waits
// for the batch going on and the one it may have just begun, never for the rest of the
// import. Told by the order of the record ids, not by the clock.
TEST_F(TwoProcess, a_write_during_batches_waits_for_one_batch_at_most) {
    constexpr int ROWS = 30000, BATCH = 2000;
    int up[2];
    ASSERT_EQ(::pipe(up), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        test::in_child();
        ::close(up[0]);
        alarm(60);
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        uint8_t kb[255]{};
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK || btrv_batch(pb, true) != BS_OK) ::_exit(2);
        for (int i = 0; i < ROWS; ++i) {
            rec r(static_cast<int16_t>(-30000 + i), "NJ", "BATCH");
            int16_t len = 20;
            if (btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK) ::_exit(3);
            if ((i + 1) % BATCH == 0) {
                if (btrv_batch(pb, false) != BS_OK || btrv_batch(pb, true) != BS_OK) ::_exit(4);
                if (i + 1 == 2 * BATCH) (void)!::write(up[1], "s", 1);
            }
        }
        ::_exit(btrv_batch(pb, false) == BS_OK ? 0 : 5);
    }
    ::close(up[1]);
    char c = 0;
    ASSERT_EQ(::read(up[0], &c, 1), 1);
    ::close(up[0]);
    const int64_t before = count_where("SELECT count(*) FROM dz_records WHERE id > 1");
    ASSERT_GE(before, 2 * BATCH);

    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    rec mine(32000, "NY", "MINE");
    int16_t len = 20;
    EXPECT_EQ(btrv(B_INSERT, pb, mine.b, &len, kb, 0), BS_OK);
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The batch rows committed before this write.
    const int64_t ahead = count_where(
        "SELECT count(*) FROM dz_records WHERE id > 1 AND id < (SELECT id FROM dz_records WHERE substr(data, 5, 4) = CAST('MINE' AS BLOB))");
    std::printf("batch rows stored while the write waited: %lld\n", static_cast<long long>(ahead - before));
    EXPECT_LE(ahead - before, 2 * BATCH) << "rows stored between the write's start and its commit";
    EXPECT_LT(ahead, ROWS) << "the write did not wait for the whole import";
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Another user in a process of its own, at the parent's word: "c N CITY" changes the city
// of area code N, "i N" adds N, "d N" deletes it; each answers with its status.
class other_writer {
public:
    other_writer() {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            test::in_child();
            ::close(down[1]);
            ::close(up[0]);
            alarm(60);
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            uint8_t kb[255]{};
            if (test::open_file(pb, "DZFILE.DAT") != BS_OK) ::_exit(2);
            char cmd[64];
            for (ssize_t n; (n = ::read(down[0], cmd, sizeof cmd - 1)) > 0;) {
                cmd[n] = '\0';
                char city[16] = {};
                int ac = 0;
                std::sscanf(cmd + 2, "%d %15s", &ac, city);
                rec r(static_cast<int16_t>(ac), "NY", city[0] ? city : "ADDED");
                std::memcpy(kb, r.b, 2);
                int16_t len = 20, st = BS_OK;
                if (cmd[0] == 'i') {
                    st = btrv(B_INSERT, pb, r.b, &len, kb, 0);
                } else {
                    rec stored(static_cast<int16_t>(ac), "", "");
                    std::memcpy(kb, stored.b, 2);
                    st = btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, stored.b, &len, kb, 0);
                    if (st == BS_OK && cmd[0] == 'c') st = btrv(B_UPDATE, pb, r.b, &len, kb, 0);
                    if (st == BS_OK && cmd[0] == 'd') st = btrv(B_DELETE, pb, nullptr, &len, nullptr, 0);
                }
                const std::string answer = std::to_string(st) + "\n";
                (void)!::write(up[1], answer.data(), answer.size());
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~other_writer() {
        ::close(to_);
        ::close(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    int ask(const std::string& cmd) {
        if (::write(to_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size())) return -1000;
        std::string line;
        char c = 0;
        while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
        return std::atoi(line.c_str());
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// A locked walk while another user changes the record it will return next, at every step
// (so at every edge of what the walk read ahead), and adds and deletes just past it: each
// record returned is the one stored when the walk gets to it.
TEST_F(TwoProcess, a_walk_returns_what_is_stored_at_every_step_of_its_read_ahead) {
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    std::vector<std::pair<int, std::string>> model = {{201, "NEWARK"}};
    for (int ac = 300; ac < 400; ac += 2) {
        rec r(static_cast<int16_t>(ac), "NJ", "FIRST");
        int16_t len = 20;
        ASSERT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_OK);
        model.emplace_back(ac, "FIRST");
    }
    other_writer other;
    rec r;
    int16_t len = 20;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    size_t at = 0;
    for (int step = 0;; ++step) {
        ASSERT_LT(at, model.size());
        EXPECT_EQ(r.ac(), model[at].first) << "step " << step;
        EXPECT_EQ(r.city(), model[at].second) << "step " << step;
        if (at + 1 < model.size()) {
            const std::string city = "C" + std::to_string(step);
            ASSERT_EQ(other.ask("c " + std::to_string(model[at + 1].first) + " " + city), BS_OK);
            model[at + 1].second = city;
        }
        if (step % 7 == 3 && at + 3 < model.size()) {
            const int added = model[at + 2].first + 1, gone = model[at + 3].first;
            ASSERT_EQ(other.ask("i " + std::to_string(added)), BS_OK);
            ASSERT_EQ(other.ask("d " + std::to_string(gone)), BS_OK);
            model.erase(model.begin() + static_cast<long>(at) + 3);
            model.insert(model.begin() + static_cast<long>(at) + 3, {added, "ADDED"});
        }
        const int16_t st = btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0);
        if (st == BS_END_OF_FILE) break;
        ASSERT_EQ(st, BS_OK);
        ++at;
    }
    EXPECT_EQ(at + 1, model.size());
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Whether another process sees a lock held on byte `at` of `path` (fcntl locks are the
// process's: only another process can ask).
bool another_process_sees_a_lock(const std::string& path, off_t at) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = at;
        fl.l_len = 1;
        _exit(fd >= 0 && ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// SQLite holds a shared lock on the index's byte 128 for as long as the file is open; were
// it dropped under it, another process could take itself for the index's first user.
TEST_F(TwoProcess, a_locked_walk_leaves_sqlites_own_locks_on_the_index_in_place) {
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    for (int ac = 300; ac < 380; ++ac) {
        rec r(static_cast<int16_t>(ac), "NJ", "FIRST");
        int16_t len = 20;
        ASSERT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_OK);
    }
    ASSERT_TRUE(another_process_sees_a_lock("DZFILE.DAT-shm", 128));
    rec r;
    int16_t len = 20;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    for (int16_t st = BS_OK; st == BS_OK;) st = btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0);
    EXPECT_TRUE(another_process_sees_a_lock("DZFILE.DAT-shm", 128));
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
}

}  // namespace
}  // namespace dz
