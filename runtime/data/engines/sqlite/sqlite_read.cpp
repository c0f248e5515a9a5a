#include <optional>
#include <string>
#include <vector>

#include "runtime/data/record/locked_read.h"
#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz {

namespace sqlite {

namespace {

// Steps the read of `kind` by `key` from (search, search_s) once: BS_OK with `found` set
// and `out` filled, BS_OK with `found` clear at the end of the key, or the error.
int16_t read_one(open_file& f, read_kind kind, int16_t key, const key_bytes& search, int64_t search_s,
                 found_record& out, bool& found) {
    found = false;
    auto& slot = f.reads[static_cast<size_t>(key)][kind];
    auto* s = f.prepare_built(slot, [&] { return read_sql(kind, key); });
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    if (kind != READ_FIRST && kind != READ_LAST)
        sqlite3_bind_blob(s, 1, search.bytes, search.length, SQLITE_STATIC);
    if (kind == READ_NEXT || kind == READ_PREV) sqlite3_bind_int64(s, 2, search_s);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return BS_OK;
    if (rc != SQLITE_ROW) return failure_of(rc);
    const int16_t reclen = f.layout.record_length;
    out.id = sqlite3_column_int64(s, 0);
    if (sqlite3_column_bytes(s, 1) != reclen) return BS_IO_ERROR;
    std::memcpy(out.rec, sqlite3_column_blob(s, 1), static_cast<size_t>(reclen));
    out.k.length = sqlite3_column_bytes(s, 2);
    if (out.k.length > MAX_KEY_LENGTH) return BS_IO_ERROR;
    std::memcpy(out.k.bytes, sqlite3_column_blob(s, 2), static_cast<size_t>(out.k.length));
    out.s = sqlite3_column_int64(s, 3);
    found = true;
    return BS_OK;
}

// Up to open_file::READ_AHEAD records after (from, from_s) in the order of `kind`, in one
// statement (one read transaction).
int16_t read_batch(open_file& f, read_kind kind, int16_t key, const key_bytes& from, int64_t from_s,
                   std::vector<found_record>& rows) {
    rows.clear();
    auto& slot = f.batch_reads[static_cast<size_t>(key)][kind];
    auto* s = f.prepare_built(slot, [&] {
        std::string sql = read_sql(kind, key);
        return sql.substr(0, sql.size() - 1) + std::to_string(open_file::READ_AHEAD);  // for "LIMIT 1"
    });
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    sqlite3_bind_blob(s, 1, from.bytes, from.length, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, from_s);
    const int16_t reclen = f.layout.record_length;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        found_record& out = rows.emplace_back();
        out.id = sqlite3_column_int64(s, 0);
        out.k.length = sqlite3_column_bytes(s, 2);
        if (sqlite3_column_bytes(s, 1) != reclen || out.k.length > MAX_KEY_LENGTH) return BS_IO_ERROR;
        std::memcpy(out.rec, sqlite3_column_blob(s, 1), static_cast<size_t>(reclen));
        std::memcpy(out.k.bytes, sqlite3_column_blob(s, 2), static_cast<size_t>(out.k.length));
        out.s = sqlite3_column_int64(s, 3);
    }
    return rc == SQLITE_DONE ? BS_OK : failure_of(rc);
}

// The steps of locked_read.h on this engine: record locks of the lock file, snapshots
// of SQLite read transactions, and a walk's read-ahead in the snapshot that proved it.
class sqlite_locked_read final : public locked_read_steps {
public:
    sqlite_locked_read(open_file& f, const read_request& r) : f_(f), r_(r) {}

    int64_t held() const override { return f_.locked; }
    void release() override { f_.release(); }
    int16_t lock(int64_t id, bool& at_once) override {
        if (held_elsewhere(f_, id)) return BS_RECORD_IN_USE;
        at_once = f_.locks.try_lock(id);
        if (!at_once) {
            // Never wait holding a batch: the holder may be waiting for it (S7).
            if (const int16_t st = f_.commit_batch(); st != BS_OK) return st;
            if (const int16_t st = f_.locks.wait_lock(id); st != BS_OK) return st;
        }
        f_.locked = id;
        return BS_OK;
    }
    // With the WAL index mapped (S8) the version is its header now, and the reads that
    // follow see that state or a later one: a later commit moves the header, so nothing
    // they read is ever taken for fresher than it is.
    int64_t begin_snapshot() override {
        if (const int64_t v = f_.wal_version(); v >= 0) return v;
        return snap_.emplace(f_).foreign_commits();
    }
    void end_snapshot() override { snap_.reset(); }
    int16_t read(found_record& row, bool& found) override {
        return read_one(f_, r_.kind, r_.key, r_.search, r_.search_s, row, found);
    }
    void fresh(const found_record& row, int64_t version) override {
        if ((r_.kind != READ_NEXT && r_.kind != READ_PREV) || version < 0) return;
        auto& a = f_.ahead;
        // The walk goes on through what it read ahead in this same state.
        const bool same_walk = a.kind == r_.kind && a.key == r_.key && a.version == version;
        if (same_walk && a.next < a.rows.size() && a.rows[a.next].id == row.id && ++a.next < a.rows.size()) {
            a.valid = true;
            a.from_k = row.k;
            a.from_s = row.s;
            return;
        }
        f_.map_wal_index();
        if (read_batch(f_, r_.kind, r_.key, row.k, row.s, a.rows) != BS_OK || a.rows.empty()) return;
        a.valid = true;
        a.kind = r_.kind;
        a.key = r_.key;
        a.from_k = row.k;
        a.from_s = row.s;
        a.version = version;
        a.next = 0;
    }

private:
    open_file& f_;
    const read_request& r_;
    std::optional<snapshot> snap_;
};

// The record the last locked walk step read ahead, when this read goes on from there.
bool take_read_ahead(open_file& f, const read_request& r, found_record& row, int64_t& version) {
    const auto& a = f.ahead;
    if (a.kind != r.kind || a.key != r.key || a.from_s != r.search_s || a.next >= a.rows.size() ||
        !same_key(a.from_k, r.search.bytes, r.search.length))
        return false;
    copy_record(row, a.rows[a.next], f.layout.record_length);
    version = a.version;
    return true;
}

}  // namespace

int16_t open_file::find(const read_request& r, bool lock, found_record& row) {
    const busy_wait_end busy_told;
    open_file& f = *this;
    // Taken by this read or dropped: a read-ahead is only ever good for the very next read (S5).
    const bool had_ahead = f.ahead.valid;
    f.ahead.valid = false;
    bool found = false;

    if (!lock) {
        if (int16_t st = read_one(f, r.kind, r.key, r.search, r.search_s, row, found); st != BS_OK) return st;
        if (!found) return r.not_found;
    } else {
        // Foreign commits counted at or before the snapshot `row` was read in; -1 when unknown.
        int64_t read_version = -1;
        if (!(had_ahead && take_read_ahead(f, r, row, read_version))) {
            // The version before the read: what the read sees is that state or a later one (S8).
            const int64_t wal = f.wal_version();
            const sqlite::snapshot t(f);
            read_version = wal >= 0 ? wal : t.foreign_commits();
            if (int16_t st = read_one(f, r.kind, r.key, r.search, r.search_s, row, found); st != BS_OK) return st;
            if (!found) return r.not_found;
        }
        sqlite_locked_read steps(f, r);
        if (int16_t st = lock_then_recheck(steps, row, read_version, r.not_found); st != BS_OK) return st;
    }
    return BS_OK;
}

}  // namespace sqlite

std::string read_sql(read_kind kind, int key) {
    const std::string k = "k" + std::to_string(key), s = "s" + std::to_string(key);
    std::string sql = "SELECT id, data, " + k + ", " + s + " FROM dz_records";
    switch (kind) {
        case READ_FIRST: sql += " ORDER BY " + k + ", " + s; break;
        case READ_LAST: sql += " ORDER BY " + k + " DESC, " + s + " DESC"; break;
        case READ_EQUAL: sql += " WHERE " + k + " = ?1 ORDER BY " + s; break;
        case READ_GE: sql += " WHERE " + k + " >= ?1 ORDER BY " + k + ", " + s; break;
        case READ_NEXT: sql += " WHERE (" + k + ", " + s + ") > (?1, ?2) ORDER BY " + k + ", " + s; break;
        case READ_PREV:
            sql += " WHERE (" + k + ", " + s + ") < (?1, ?2) ORDER BY " + k + " DESC, " + s + " DESC";
            break;
        default: break;
    }
    return sql + " LIMIT 1";
}

}  // namespace dz
