#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz::sqlite {

namespace {
// A write's status: a constraint is a duplicate only when a key's unique index refused it
// (anything else, such as an id in use, is the file's fault, not the caller's value).
int16_t write_status(sqlite3* db, int rc) {
    if ((rc & 0xFF) == SQLITE_CONSTRAINT && sqlite3_extended_errcode(db) != SQLITE_CONSTRAINT_UNIQUE)
        return BS_IO_ERROR;
    return status_of(rc);
}

// Runs the insert or update `s` of one record: ?1 id, ?2 data, then each key's encoding
// and sequence: ?3 k0, ?4 s0, ?5 k1, ...
int16_t write_row(const open_file& f, sqlite3_stmt* s, int64_t id, const uint8_t* rec,
                  const std::vector<key_bytes>& enc, const std::vector<int64_t>& seqs) {
    stmt_use u(s);
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_blob(s, 2, rec, f.layout.record_length, SQLITE_STATIC);
    for (size_t k = 0; k < enc.size(); ++k) {
        const int at = 3 + 2 * static_cast<int>(k);
        sqlite3_bind_blob(s, at, enc[k].bytes, enc[k].length, SQLITE_STATIC);
        sqlite3_bind_int64(s, at + 1, seqs[k]);
    }
    return write_status(f.db, sqlite3_step(s));
}

}  // namespace

int16_t open_file::insert(const uint8_t* rec, const std::vector<key_bytes>& enc, stored_record& out) {
    const busy_wait_end busy_told;
    open_file& f = *this;
    f.ahead.valid = false;
    const int keys = f.key_count();
    // clang-format off
    auto* ins = f.prepare_built(f.insert_row, [&] {
        std::string sql = "INSERT INTO dz_records(id, data" + column_list(keys, "k", "s") + ") VALUES (?1, ?2";
        for (int k = 0; k < keys; ++k) sql += ", ?" + std::to_string(3 + 2 * k) + ", ?" + std::to_string(4 + 2 * k);
        return sql + ")";
    });
    // clang-format on
    if (!ins) return BS_IO_ERROR;

    write_transaction tx(f);
    int16_t status = tx.status();
    if (status != BS_OK) return status;
    status = f.ensure_history();
    int64_t seq = 0, count = 0;
    if (status == BS_OK) status = f.read_counters(seq, count);
    if (status == BS_OK) status = f.counter_floor(seq, enc);
    ++seq;
    ++count;
    std::vector<int64_t> seqs(static_cast<size_t>(keys));
    for (int k = 0; k < keys; ++k) seqs[static_cast<size_t>(k)] = f.key(k).duplicates ? seq : 0;
    if (status == BS_OK) status = write_row(f, ins, seq, rec, enc, seqs);
    if (status == BS_OK) status = f.write_counters(seq, count);
    tx.finish(status);
    if (status != BS_OK) return status;
    out.id = seq;
    out.seqs = std::move(seqs);
    return BS_OK;
}

int16_t open_file::update(int64_t id, const uint8_t* rec, const std::vector<key_bytes>& enc,
                          stored_record& out) {
    const busy_wait_end busy_told;
    open_file& f = *this;
    f.ahead.valid = false;
    const int keys = f.key_count();
    const write_lock lock(f, id);
    if (lock.status() != BS_OK) return lock.status();

    auto* old = f.prepare_built(
        f.by_id, [&] { return "SELECT data" + column_list(keys, "k", "s") + " FROM dz_records WHERE id = ?1"; });
    auto* upd = f.prepare_built(f.update_row, [&] {
        std::string set = "UPDATE dz_records SET data = ?2";
        for (int k = 0; k < keys; ++k)
            set += ", k" + std::to_string(k) + " = ?" + std::to_string(3 + 2 * k) + ", s" + std::to_string(k) +
                   " = ?" + std::to_string(4 + 2 * k);
        return set + " WHERE id = ?1";
    });
    if (!old || !upd) return BS_IO_ERROR;
    write_transaction tx(f);
    int16_t status = tx.status();

    if (status == BS_OK) status = f.ensure_history();
    std::vector<int64_t> seqs(static_cast<size_t>(keys));
    int64_t seq = 0, count = 0;
    if (status == BS_OK) status = f.read_counters(seq, count);
    if (status == BS_OK) {
        stmt_use u(old);
        sqlite3_bind_int64(old, 1, id);
        const int rc = sqlite3_step(old);
        if (rc == SQLITE_DONE) {
            status = BS_NO_POSITION;  // deleted by another user meanwhile
        } else if (rc != SQLITE_ROW) {
            status = failure_of(rc);
        } else {
            for (int k = 0; k < keys && status == BS_OK; ++k) {
                const auto& kd = f.key(k);
                if (same_key(enc[static_cast<size_t>(k)], sqlite3_column_blob(old, 1 + 2 * k),
                             sqlite3_column_bytes(old, 1 + 2 * k))) {
                    seqs[static_cast<size_t>(k)] = sqlite3_column_int64(old, 2 + 2 * k);
                } else if (!kd.modifiable) {
                    status = BS_NOT_MODIFIABLE;
                } else {
                    seqs[static_cast<size_t>(k)] = -1;  // changed: numbered below
                }
            }
        }
    }
    // A changed key goes behind the records that already have the new value.
    if (status == BS_OK) status = f.counter_floor(seq, enc);
    for (int k = 0; k < keys && status == BS_OK; ++k) {
        auto& sk = seqs[static_cast<size_t>(k)];
        if (sk < 0) sk = f.layout.keys[static_cast<size_t>(k)].duplicates ? ++seq : 0;
    }
    if (status == BS_OK) status = write_row(f, upd, id, rec, enc, seqs);
    if (status == BS_OK) status = f.write_counters(seq, count);
    tx.finish(status);
    if (status != BS_OK) return status;
    f.release_written(id);
    out.id = id;
    out.seqs = std::move(seqs);
    return BS_OK;
}

int16_t open_file::erase(int64_t id) {
    const busy_wait_end busy_told;
    open_file& f = *this;
    f.ahead.valid = false;
    const write_lock lock(f, id);
    if (lock.status() != BS_OK) return lock.status();
    auto* del = f.prepare(f.remove, "DELETE FROM dz_records WHERE id = ?1");
    if (!del) return BS_IO_ERROR;
    write_transaction tx(f);
    int16_t status = tx.status();
    if (status == BS_OK) status = f.ensure_history();
    int64_t seq = 0, count = 0;
    if (status == BS_OK) status = f.read_counters(seq, count);
    if (status == BS_OK) {
        stmt_use u(del);
        sqlite3_bind_int64(del, 1, id);
        status = status_of(sqlite3_step(del));
        if (status == BS_OK && sqlite3_changes(f.db) == 0) status = BS_NO_POSITION;
    }
    if (status == BS_OK) status = f.write_counters(seq, count > 0 ? count - 1 : 0);
    tx.finish(status);
    if (status != BS_OK) return status;
    f.release_written(id);
    return BS_OK;
}

}  // namespace dz::sqlite
