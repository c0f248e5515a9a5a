#include "runtime/data/engines/sqlite/sqlite_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace dz::sqlite {

int16_t status_of(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW: return BS_OK;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return BS_FILE_IN_USE;
        case SQLITE_CONSTRAINT: return BS_DUPLICATE;
        case SQLITE_NOTADB: return BS_NOT_DATA_FILE;
        default: return BS_IO_ERROR;
    }
}

std::string column_list(int keys, const char* prefix_k, const char* prefix_s) {
    std::string out;
    for (int k = 0; k < keys; ++k) {
        out += ", ";
        out += prefix_k + std::to_string(k);
        out += ", ";
        out += prefix_s + std::to_string(k);
    }
    return out;
}

namespace {
// The WAL index header: its first copy, whose field isInit (byte 12) is 1 once it is valid.
constexpr size_t WAL_HEADER = 48;
}  // namespace

// The index as SQLite itself maps it for this connection: a descriptor of our own on the
// -shm, once closed, would drop every lock this process holds on that file, SQLite's own
// among them, and another process could then take itself for the index's first user and
// cut it under a writer here. The mapping is SQLite's, good until the connection closes.
void open_file::map_wal_index() {
    if (wal_index || read_only()) return;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return;
    volatile void* region = nullptr;
    // Region 0 only as it stands: never made or grown from here.
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) == SQLITE_OK && region)
        wal_index = static_cast<const unsigned char*>(const_cast<void*>(region));
}

int64_t open_file::wal_version() const {
    if (!wal_index) return -1;
    unsigned char h[WAL_HEADER];
    std::memcpy(h, wal_index, sizeof h);
    if (h[12] != 1) return -1;
    uint64_t v = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : h) v = (v ^ c) * 1099511628211ull;
    return static_cast<int64_t>((v & ((1ull << 62) - 1)) | (1ull << 62));
}

open_file::~open_file() {
    for (auto& per_key : reads)
        for (auto* s : per_key) sqlite3_finalize(s);
    for (auto& per_key : batch_reads)
        for (auto* s : per_key) sqlite3_finalize(s);
    for (auto* s :
         {by_id, insert_row, update_row, remove, meta_get, meta_put, in_use, begin, commit, rollback, data_version,
          history_there, savepoint, savepoint_release, savepoint_rollback})
        sqlite3_finalize(s);
    if (db) sqlite3_close_v2(db);
}

int16_t open_file::read_counters(int64_t& seq, int64_t& count) {
    auto* s = prepare(meta_get, "SELECT seq, count FROM dz_meta WHERE id = 1");
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return failure_of(rc);
    seq = sqlite3_column_int64(s, 0);
    count = sqlite3_column_int64(s, 1);
    return BS_OK;
}

int16_t open_file::write_counters(int64_t seq, int64_t count) {
    auto* s = prepare(meta_put, "UPDATE dz_meta SET seq = ?1, count = ?2 WHERE id = 1");
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    sqlite3_bind_int64(s, 1, seq);
    sqlite3_bind_int64(s, 2, count);
    return status_of(sqlite3_step(s));
}

int16_t open_file::counter_floor(int64_t& seq, const std::vector<key_bytes>& enc) {
    auto* s = prepare_built(in_use, [&] {
        std::string sql = "SELECT (SELECT max(id) FROM dz_records)";
        for (int k = 0; k < key_count(); ++k) {
            const std::string n = std::to_string(k);
            sql += ", (SELECT max(s" + n + ") FROM dz_records WHERE k" + n + " = ?" + std::to_string(k + 1) + ")";
        }
        return sql;
    });
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    for (int k = 0; k < key_count(); ++k) {
        const auto& e = enc[static_cast<size_t>(k)];
        sqlite3_bind_blob(s, k + 1, e.bytes, e.length, SQLITE_STATIC);
    }
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return failure_of(rc);
    for (int c = 0; c <= key_count(); ++c)
        seq = std::max<int64_t>(seq, sqlite3_column_int64(s, c));  // NULL reads 0
    return BS_OK;
}

engine_state& state() {
    static engine_state s;
    return s;
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

snapshot::snapshot(open_file& f) : s_(f.prepare(f.data_version, "PRAGMA data_version")) {
    if (s_ && sqlite3_step(s_) == SQLITE_ROW) commits_ = sqlite3_column_int64(s_, 0);
}

snapshot::~snapshot() {
    if (s_) sqlite3_reset(s_);
}

namespace {
int16_t run_once(open_file& f, sqlite3_stmt*& slot, const char* sql) {
    auto* s = f.prepare(slot, sql);
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    const int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? BS_OK : failure_of(rc);
}
}  // namespace

write_transaction::write_transaction(open_file& f) : f_(f) {
    if (f.batching) {
        if (!f.batch_open) {
            begun_ = run_once(f, f.begin, "BEGIN IMMEDIATE");
            if (begun_ != BS_OK) return;
            f.batch_open = true;
        }
        begun_ = run_once(f, f.savepoint, "SAVEPOINT dz_write");
        in_savepoint_ = begun_ == BS_OK;
        return;
    }
    auto* s = f.prepare(f.begin, "BEGIN IMMEDIATE");
    if (!s) {
        begun_ = BS_IO_ERROR;
        return;
    }
    stmt_use u(s);
    begun_ = status_of(sqlite3_step(s));
}

void write_transaction::finish(int16_t& status) {
    if (in_savepoint_) {
        in_savepoint_ = false;
        if (status != BS_OK) (void)run_once(f_, f_.savepoint_rollback, "ROLLBACK TO dz_write");
        const int16_t st = run_once(f_, f_.savepoint_release, "RELEASE dz_write");
        if (status == BS_OK) status = st;
        return;
    }
    if (begun_ != BS_OK && f_.batching) return;
    if (status == BS_OK) {
        auto* s = f_.prepare(f_.commit, "COMMIT");
        stmt_use u(s);
        const int rc = s ? sqlite3_step(s) : SQLITE_ERROR;
        if (rc == SQLITE_DONE) return;
        status = failure_of(rc);
    }
    if (sqlite3_get_autocommit(f_.db)) return;
    auto* s = f_.prepare(f_.rollback, "ROLLBACK");
    stmt_use u(s);
    if (s) sqlite3_step(s);
}

write_transaction::~write_transaction() {
    if (in_savepoint_) {
        int16_t abandon = BS_IO_ERROR;
        finish(abandon);
        return;
    }
    if (f_.batching) return;
    // A write that returned early without finishing leaves nothing half-done.
    if (begun_ == BS_OK && !sqlite3_get_autocommit(f_.db)) {
        int16_t abandon = BS_IO_ERROR;
        finish(abandon);
    }
}

bool held_elsewhere(const open_file& f, int64_t id) {
    for (const auto& other : open_files())
        if (other.get() != &f && other->locked == id && other->locks.device() == f.locks.device() &&
            other->locks.inode() == f.locks.inode())
            return true;
    return false;
}

write_lock::write_lock(open_file& f, int64_t id) : f_(f), id_(id) {
    if (f.locked == id) return;
    // Waiting on a lock that this same process holds through another open would never end.
    if (held_elsewhere(f, id) || !f.locks.try_lock(id)) {
        status_ = BS_RECORD_IN_USE;
        return;
    }
    temporary_ = true;
}

write_lock::~write_lock() {
    if (!temporary_) return;
    if (f_.batch_open) {
        if (!f_.held_for_batch(id_)) f_.batch_locks.push_back(id_);  // (S7)
    } else {
        f_.locks.unlock(id_);
    }
}

int16_t open_file::commit_batch() {
    if (!batch_open) return BS_OK;
    batch_open = false;
    int16_t st = run_once(*this, commit, "COMMIT");
    if (st != BS_OK && !sqlite3_get_autocommit(db)) (void)run_once(*this, rollback, "ROLLBACK");
    for (int64_t id : batch_locks)
        if (id != locked) locks.unlock(id);
    batch_locks.clear();
    // A writer that waits (its busy handler announced it) goes before the next batch; not
    // for long, though: its own call may be stopped (Ctrl-Z) while it waits.
    for (int i = 0; st == BS_OK && i < 200 && locks.writer_waiting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return st;
}

int16_t open_file::batch(bool on) {
    const busy_wait_end busy_told;
    if (on) {
        batching = true;
        return BS_OK;
    }
    const int16_t st = commit_batch();
    batching = false;
    return st;
}

}  // namespace dz::sqlite
