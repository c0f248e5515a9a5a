// The SQLite engine's inside, shared by its files: an open data file with its connection
// and cached statements, the read snapshot, and the engine whose operations are defined
// by concern: open, create and schema (sqlite_open), reads with lock and snapshot
// (sqlite_read), writes (sqlite_write), the integrity check (sqlite_check).
#pragma once
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/data/btrv.h"
#include "runtime/data/file_layout.h"
#include "runtime/data/sqlite/record_lock.h"
#include "runtime/data/sqlite/record_sql.h"

namespace dz::sqlite {

constexpr const char* FORMAT_TAG = "DIALZONE KEYED FILE 1";
// Writers hold the database for microseconds; a long wait means something is wrong.
constexpr int BUSY_TIMEOUT_MS = 15000;
constexpr uint8_t PB_MAGIC[4] = {'D', 'Z', 'P', 'B'};
constexpr int16_t BS_BAD_OPERATION = 1;
constexpr int16_t BS_KEY_BUFFER_SHORT = 21;

// The status for an SQLite result code.
int16_t status_of(int rc);

// Resets a cached statement when the call that used it ends: no statement stays open
// between calls (an open read would pin an old snapshot and hold back checkpoints).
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

// A record as a read statement returned it.
struct found_row {
    int64_t id = 0;
    key_bytes k;
    int64_t s = 0;
    uint8_t rec[MAX_RECORD_LENGTH];
};

void copy_row(found_row& to, const found_row& from, int16_t reclen);

struct open_file {
    uint32_t generation = 0;
    sqlite3* db = nullptr;
    std::string path;
    file_layout layout;
    std::vector<uint8_t> fspec;
    record_lock_file locks;
    std::vector<std::array<sqlite3_stmt*, READ_KINDS>> reads;
    sqlite3_stmt* by_id = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* meta_get = nullptr;
    sqlite3_stmt* meta_put = nullptr;
    sqlite3_stmt* in_use = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* data_version = nullptr;

    // A locked next or previous read also reads the record after the one it returns, in the
    // snapshot it checked under the lock. The following read of the walk takes that record
    // as its candidate (no read before its lock) when it goes on from the same place and
    // nothing was committed since that snapshot: by another connection (the count of
    // foreign commits then is `version`) or by this one (every write drops it).
    struct read_ahead {
        bool valid = false;
        read_kind kind = READ_NEXT;
        int16_t key = 0;
        key_bytes from_k;
        int64_t from_s = 0;
        int64_t version = -1;
        found_row row;
    } ahead;

    // Position: the key and its (value, sequence) stay valid after the record is gone,
    // so next and previous go on from where it stood.
    bool positioned = false;
    bool on_record = false;
    int16_t pos_key = 0;
    key_bytes pos_k;
    int64_t pos_s = 0;
    int64_t pos_id = 0;
    int64_t locked = -1;

    ~open_file();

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

    // The per-file counters in dz_meta: the last record id (also the last duplicate
    // sequence) and the number of records.
    int16_t read_counters(int64_t& seq, int64_t& count);
    int16_t write_counters(int64_t seq, int64_t count);
    // The counter as a write must take it: the largest of the stored counter, the highest
    // record id and the highest sequence under each key's value in `enc` (the record as
    // it will be stored). A counter behind them (a damaged or hand-edited file) would
    // hand out an id in use or put a duplicate before older ones.
    int16_t counter_floor(int64_t& seq, const std::vector<key_bytes>& enc);
};

struct engine_state {
    std::vector<std::unique_ptr<open_file>> files;
    uint32_t next_generation = 1;
    // How long a statement waits for another writer's lock on the database before status 85.
    int busy_limit_ms = BUSY_TIMEOUT_MS;
};
engine_state& state();

// SQLite's wait for another connection's lock on the database, kept by the engine: up to
// the busy limit, told to the wait hook once it has lasted half a second. The wait ends
// for the hook when the engine call that met it returns (busy_wait_end).
void wait_when_busy(sqlite3* db);
struct busy_wait_end {
    busy_wait_end() = default;
    ~busy_wait_end();
    busy_wait_end(const busy_wait_end&) = delete;
    busy_wait_end& operator=(const busy_wait_end&) = delete;
};

// The file name a caller passed as key buffer, bounded by the longest key.
std::string bounded_name(const void* key_buffer);
int exec(sqlite3* db, const char* sql);

// One read snapshot over several statements, begun by reading SQLite's own count of commits
// by other connections: the count moves for every such commit, also one by a process that
// died right after it. The count's statement stays on its row, so the implicit read
// transaction it began lasts (and the statements stepped meanwhile read in it) until the
// scope ends and it is reset: nothing stays open beyond the call.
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

class sqlite_engine_impl final : public record_engine {
public:
    int16_t call(int16_t operation, void* position_block, void* data, int16_t* data_length,
                 void* key_buffer, int16_t key_number) override;
    int16_t remove_file(const char* name) override;
    int16_t integrity_check(void* position_block, char* report, size_t report_size) override;

private:
    int16_t open(uint8_t* pb, void* key_buffer);
    int16_t create(void* data, int16_t* data_length, void* key_buffer);
    int16_t close(uint8_t* pb, open_file& f);
    int16_t stat(open_file& f, void* data, int16_t* data_length);
    int16_t insert(open_file& f, void* data, int16_t* data_length, void* key_buffer, int16_t key);
    int16_t update(open_file& f, void* data, int16_t* data_length, void* key_buffer, int16_t key);
    int16_t remove(open_file& f);
    int16_t get(open_file& f, read_kind kind, bool lock, void* data, int16_t* data_length,
                void* key_buffer, int16_t key);

    open_file* lookup(const uint8_t* pb);
    bool held_elsewhere(const open_file& f, int64_t id) const;
    void release(open_file& f) {
        if (f.locked >= 0) f.locks.unlock(f.locked);
        f.locked = -1;
    }
    // Takes the lock a write needs when the read did not: 0, or 84 when another holds it.
    int16_t lock_for_write(open_file& f, int64_t id, bool& temporary);
    int16_t begin(open_file& f);
    void end(open_file& f, bool commit_it, int16_t& status);
    void reply_key(open_file& f, int key, const uint8_t* record, void* key_buffer);
};

}  // namespace dz::sqlite
