// The SQLite engine's inside, shared by its files: an open data file with its connection
// and cached statements, the read snapshot, the write transaction and write lock, and the
// engine whose operations are defined by concern: open, create and schema (sqlite_open),
// reads with lock and snapshot (sqlite_read), writes (sqlite_write), the integrity check
// (sqlite_check), snapshot reads across calls (sqlite_snapshot).
//
// How this engine keeps the lock protocol of locked_read.h:
//  (S1) Record locks are bytes of the lock file beside the data file (record_lock.h), one
//       per record id, taken as open-file-description locks: each open holds its own,
//       and the kernel drops them when the holder dies.
//  (S2) A write takes its record's lock with try_lock only (write_lock), and commits in
//       one BEGIN IMMEDIATE transaction with the per-file counters.
//  (S3) A snapshot is SQLite's read transaction, begun by stepping PRAGMA data_version;
//       its value, the count of commits by other connections, is the snapshot's version,
//       and moves for every such commit, also one whose writer died right after it.
//  (S4) No statement stays open between calls: every statement is reset when the call
//       that used it ends, so no snapshot outlives a call or holds back checkpoints.
//  (S5) The read-ahead of a locked walk is used only by the very next read, from the same
//       place, with the version it was read in; every write of this open drops it.
//  (S7) A batch of writes (btrv_batch) is one write transaction from its first write to its
//       commit; it commits before any wait for a record lock, and after each commit a
//       writer that announced its wait for the database (record_lock.h) goes first.
//  (S8) A locked read's version (S3, S5) is the WAL index header's when it is mapped:
//       changed by every commit of every writer, also one killed right after it, and read
//       without a read transaction, so a walk takes no SQLite lock between its batches.
//       Such versions have bit 62 set and never equal a data_version count.
//  (S6) The one exception to (S4) is a snapshot asked for (btrv_snapshot): a read transaction
//       held from BEGIN and a first read until it is turned off or the file closed. In it
//       reads take no record locks, and writes through that open are refused, since the
//       write transaction would end it.
#pragma once
#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/data/record/file_layout.h"
#include "runtime/data/record/key_encoding.h"
#include "runtime/data/record/read_rules.h"
#include "runtime/data/record/record_engine.h"
#include "runtime/data/engines/sqlite/record_lock.h"
#include "runtime/data/engines/sqlite/record_sql.h"

namespace dz::sqlite {

// Writers hold the database for microseconds; a long wait means something is wrong.
constexpr int BUSY_TIMEOUT_MS = 15000;

// The status for an SQLite result code.
int16_t status_of(int rc);
// The status for an SQLite result code that should have been a row or done.
inline int16_t failure_of(int rc) { return status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc); }

// Resets a cached statement when the call that used it ends (S4).
struct stmt_use {
    sqlite3_stmt* s;
    explicit stmt_use(sqlite3_stmt* st) : s(st) {}
    ~stmt_use() {
        if (s) sqlite3_reset(s);
    }
    stmt_use(const stmt_use&) = delete;
    stmt_use& operator=(const stmt_use&) = delete;
};

// ", k0, s0, k1, s1, ..." for `keys` keys, with the given column prefixes.
std::string column_list(int keys, const char* prefix_k, const char* prefix_s);

struct open_file final : engine_file {
    sqlite3* db = nullptr;
    std::string path;
    // In a directory this user cannot write: opened for reading only, without the lock
    // file (nobody could have made it), so its reads take no locks and writes are refused.
    bool reading_only = false;
    std::string reading_why;  // why, for the user (read_only_reason)
    record_lock_file locks;
    std::vector<std::array<sqlite3_stmt*, READ_KINDS>> reads;
    sqlite3_stmt* by_id = nullptr;
    sqlite3_stmt* insert_row = nullptr;
    sqlite3_stmt* update_row = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* meta_get = nullptr;
    sqlite3_stmt* meta_put = nullptr;
    sqlite3_stmt* in_use = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* savepoint = nullptr;
    sqlite3_stmt* savepoint_release = nullptr;
    sqlite3_stmt* savepoint_rollback = nullptr;
    sqlite3_stmt* data_version = nullptr;
    sqlite3_stmt* history_there = nullptr;

    // A locked next or previous read also reads up to READ_AHEAD records after the one it
    // returns, at or after the state it checked under the lock. The following reads of the
    // walk take them in turn as their candidates (no read before the lock) while they go on
    // from the same place and nothing was committed since that state (S5).
    static constexpr int READ_AHEAD = 32;
    struct read_ahead {
        bool valid = false;
        read_kind kind = READ_NEXT;
        int16_t key = 0;
        key_bytes from_k;  // the record returned last: rows[next] comes after it
        int64_t from_s = 0;
        int64_t version = -1;
        std::vector<found_record> rows;
        size_t next = 0;
    } ahead;
    std::vector<std::array<sqlite3_stmt*, READ_KINDS>> batch_reads;  // the read-ahead's statements

    // The state of the file as a version (S8): the header of SQLite's WAL index (the -shm
    // file), which every writer of the file rewrites at each commit, mapped for reading, so
    // that comparing it costs a memory read. -1 while it is not mapped.
    int64_t wal_version() const;
    void map_wal_index();
    const unsigned char* wal_index = nullptr;

    int64_t locked = -1;  // the record locked by a locked read, or -1

    open_file() = default;
    ~open_file() override;
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;

    // The typed seam (record_engine.h), by concern: reads in sqlite_read, writes in
    // sqlite_write, the check in sqlite_check, snapshot reads in sqlite_snapshot.
    bool read_only() const override { return reading_only; }
    std::string read_only_reason() const override { return reading_why; }
    int16_t find(const read_request& read, bool lock, found_record& row) override;
    int16_t insert(const uint8_t* record, const std::vector<key_bytes>& keys, stored_record& out) override;
    int16_t update(int64_t id, const uint8_t* record, const std::vector<key_bytes>& keys,
                   stored_record& out) override;
    int16_t erase(int64_t id) override;
    int16_t unlock() override;
    int16_t count(int64_t& records) override;
    int16_t snapshot(bool on) override;
    int16_t check(std::string& report) override;
    int16_t close() override;
    // The history (sqlite_history.h).
    int16_t history_state(bool& on) override;
    int16_t history_list(const std::string& since, std::vector<history_entry>& entries) override;
    int16_t history_prune(const std::string& before, int64_t& removed) override;
    // (H2): inside a write's transaction, the table and triggers for a file made before them.
    int16_t ensure_history();

    sqlite3_stmt* prepare(sqlite3_stmt*& slot, const char* sql) {
        if (!slot) sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        return slot;
    }
    // The statement text is built only the first time: these run on every call.
    template <typename Build>
    sqlite3_stmt* prepare_built(sqlite3_stmt*& slot, Build build) {
        if (!slot) {
            const std::string sql = build();
            sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        }
        return slot;
    }
    int key_count() const { return static_cast<int>(layout.keys.size()); }
    const key_layout_def& key(int k) const { return layout.keys[static_cast<size_t>(k)]; }

    // The per-file counters in dz_meta: the last record id (also the last duplicate
    // sequence) and the number of records.
    int16_t read_counters(int64_t& seq, int64_t& count);
    int16_t write_counters(int64_t seq, int64_t count);
    // The counter as a write must take it: the largest of the stored counter, the highest
    // record id and the highest sequence under each key's value in `enc` (the record as
    // it will be stored). A counter behind them (a damaged or hand-edited file) would
    // hand out an id in use or put a duplicate before older ones.
    int16_t counter_floor(int64_t& seq, const std::vector<key_bytes>& enc);
    // Gives back the lock of a locked read, if any.
    void release() {
        if (locked >= 0 && !held_for_batch(locked)) locks.unlock(locked);
        locked = -1;
    }

    // A batch (btrv_batch, (S7)): while `batching`, writes go into one transaction that the
    // first of them begins (`batch_open`), each in a savepoint of its own, so a refused
    // write takes nothing else with it. The locks of the records written stay held until
    // the transaction commits: a reader that locks one reads what is stored.
    bool batching = false;
    bool batch_open = false;
    std::vector<int64_t> batch_locks;
    bool held_for_batch(int64_t id) const {
        for (int64_t b : batch_locks)
            if (b == id) return true;
        return false;
    }
    // Gives back the lock a write used: now, or when the batch commits.
    void release_written(int64_t id) {
        if (batch_open) {
            if (!held_for_batch(id)) batch_locks.push_back(id);
            if (locked == id) locked = -1;
        } else if (locked == id) {
            release();
        }
    }
    // Commits the batch's transaction, if one is open, and gives back its locks; then lets
    // in a writer that waits for the database before the batch goes on.
    int16_t commit_batch();
    int16_t batch(bool on) override;
};

struct engine_state {
    std::vector<std::unique_ptr<open_file>> files;
    // How long a statement waits for another writer's lock on the database before status 85.
    int busy_limit_ms = BUSY_TIMEOUT_MS;
};
engine_state& state();
// The open files of this process.
inline std::vector<std::unique_ptr<open_file>>& open_files() { return state().files; }

// SQLite's companions of a database (write-ahead log, its index, a rollback journal).
void remove_companions(const std::string& path);

// The file a create builds before publishing it under the data file's name,
// ".<name>.<pid>.new" beside it: made here, never through a symlink, and claimed with a
// lock for as long as its process works on it. Gone with its companions when the object
// goes (close the SQLite connection on it first).
class temp_file {
public:
    explicit temp_file(const std::string& data_path);
    ~temp_file();
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    bool made() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};
std::string temp_name(const std::string& data_path, pid_t pid);
// Removes what creates of the data file left when their process died during them: the
// temporary files of a process that is gone and whose claim is free, with their companions.
void remove_leftovers(const std::string& data_path);

// SQLite's wait for another connection's lock on the database, kept by the engine: up to
// the busy limit, told to the wait hook once it has lasted half a second. The wait ends
// for the hook when the engine call that met it returns (busy_wait_end).
// `locks` (or null) is where the wait is announced to a batch writer (S7).
void wait_when_busy(sqlite3* db, record_lock_file* locks = nullptr);
struct busy_wait_end {
    busy_wait_end() = default;
    ~busy_wait_end();
    busy_wait_end(const busy_wait_end&) = delete;
    busy_wait_end& operator=(const busy_wait_end&) = delete;
};

int exec(sqlite3* db, const char* sql);

// One read snapshot over several statements (S3). The count's statement stays on its row,
// so the implicit read transaction it began lasts (and the statements stepped meanwhile
// read in it) until the scope ends and it is reset.
class snapshot {
public:
    explicit snapshot(open_file& f);
    ~snapshot();
    // -1 when it could not be read (the statements then read without a common snapshot).
    int64_t foreign_commits() const { return commits_; }
    snapshot(const snapshot&) = delete;
    snapshot& operator=(const snapshot&) = delete;

private:
    sqlite3_stmt* s_;
    int64_t commits_ = -1;
};

// One write: BEGIN IMMEDIATE, then COMMIT by commit(), or ROLLBACK when the scope ends
// without it.
class write_transaction {
public:
    explicit write_transaction(open_file& f);
    ~write_transaction();
    write_transaction(const write_transaction&) = delete;
    write_transaction& operator=(const write_transaction&) = delete;
    // BS_OK when the transaction began.
    int16_t status() const { return begun_; }
    // Commits when `status` is BS_OK (and sets it when the commit fails); otherwise, or
    // when the commit fails, rolls back.
    void finish(int16_t& status);

private:
    open_file& f_;
    int16_t begun_;
    bool in_savepoint_ = false;  // a write of a batch (S7)
};

// The lock a write of record `id` needs (S2): the one the open holds from its locked read,
// or one taken here without waiting and given back when the scope ends.
class write_lock {
public:
    write_lock(open_file& f, int64_t id);
    ~write_lock();
    write_lock(const write_lock&) = delete;
    write_lock& operator=(const write_lock&) = delete;
    // BS_OK, or BS_RECORD_IN_USE when another holds the record.
    int16_t status() const { return status_; }

private:
    open_file& f_;
    int64_t id_;
    bool temporary_ = false;
    int16_t status_ = BS_OK;
};

// True when another open of the same file in this process holds `id` locked.
bool held_elsewhere(const open_file& f, int64_t id);

class sqlite_engine_impl final : public record_engine {
public:
    int16_t open(const std::string& name, engine_file*& file) override;
    int16_t create(const std::string& name, const file_layout& layout,
                   const std::vector<uint8_t>& description) override;
    int16_t remove(const std::string& name) override;
    std::string exit_words() override;
    std::string take_failure_reason() override { return std::exchange(failure_, {}); }
    void failure_reason_told() override;

private:
    std::string failure_;  // why the open just made was refused, without the file's name
};

}  // namespace dz::sqlite
