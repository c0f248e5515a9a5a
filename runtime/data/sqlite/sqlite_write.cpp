#include "runtime/data/sqlite/sqlite_file.h"

namespace dz::sqlite {

namespace {
// A write's status: a constraint is a duplicate only when a key's unique index refused it
// (anything else, such as an id in use, is the file's fault, not the caller's value).
int16_t write_status(sqlite3* db, int rc) {
    if ((rc & 0xFF) == SQLITE_CONSTRAINT && sqlite3_extended_errcode(db) != SQLITE_CONSTRAINT_UNIQUE)
        return BS_IO_ERROR;
    return status_of(rc);
}
}  // namespace

int16_t sqlite_engine_impl::lock_for_write(open_file& f, int64_t id, bool& temporary) {
    temporary = false;
    if (f.locked == id) return BS_OK;
    // Waiting on a lock that this same process holds through another open would never end.
    if (held_elsewhere(f, id) || !f.locks.try_lock(id)) return BS_RECORD_IN_USE;
    temporary = true;
    return BS_OK;
}

int16_t sqlite_engine_impl::begin(open_file& f) {
    auto* s = f.prepare(f.begin, "BEGIN IMMEDIATE");
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    return status_of(sqlite3_step(s));
}

void sqlite_engine_impl::end(open_file& f, bool commit_it, int16_t& status) {
    if (commit_it) {
        auto* s = f.prepare(f.commit, "COMMIT");
        stmt_use u(s);
        const int rc = s ? sqlite3_step(s) : SQLITE_ERROR;
        if (rc == SQLITE_DONE) return;
        status = status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
    }
    if (sqlite3_get_autocommit(f.db)) return;
    auto* s = f.prepare(f.rollback, "ROLLBACK");
    stmt_use u(s);
    if (s) sqlite3_step(s);
}

int16_t sqlite_engine_impl::insert(open_file& f, void* data, int16_t* data_length, void* key_buffer,
                                   int16_t key) {
    f.ahead.valid = false;
    const int16_t reclen = f.layout.record_length;
    if (!data || !data_length || *data_length < reclen) return BS_BUFFER_SHORT;
    if (key < 0 || key >= f.key_count()) return BS_BAD_KEY_NUMBER;
    const auto* rec = static_cast<const uint8_t*>(data);
    const int keys = f.key_count();
    std::vector<key_bytes> enc(static_cast<size_t>(keys));
    for (int k = 0; k < keys; ++k) {
        key_bytes raw;
        key_value(f.layout.keys[static_cast<size_t>(k)], rec, raw);
        encode_key(f.layout.keys[static_cast<size_t>(k)], raw.bytes, enc[static_cast<size_t>(k)]);
    }
    auto* ins = f.prepare_built(f.insert, [&] {
        std::string sql = "INSERT INTO dz_records(id, data" + column_list(keys, "k", "s") + ") VALUES (?1, ?2";
        for (int k = 0; k < keys; ++k) sql += ", ?" + std::to_string(3 + 2 * k) + ", ?" + std::to_string(4 + 2 * k);
        return sql + ")";
    });
    if (!ins) return BS_IO_ERROR;

    int16_t status = begin(f);
    if (status != BS_OK) return status;
    int64_t seq = 0, count = 0;
    status = f.read_counters(seq, count);
    if (status == BS_OK) status = f.counter_floor(seq, enc);
    ++seq;
    ++count;
    if (status == BS_OK) {
        stmt_use u(ins);
        sqlite3_bind_int64(ins, 1, seq);
        sqlite3_bind_blob(ins, 2, rec, reclen, SQLITE_STATIC);
        for (int k = 0; k < keys; ++k) {
            const auto& e = enc[static_cast<size_t>(k)];
            sqlite3_bind_blob(ins, 3 + 2 * k, e.bytes, e.length, SQLITE_STATIC);
            sqlite3_bind_int64(ins, 4 + 2 * k, f.layout.keys[static_cast<size_t>(k)].duplicates ? seq : 0);
        }
        status = write_status(f.db, sqlite3_step(ins));
    }
    if (status == BS_OK) status = f.write_counters(seq, count);
    end(f, status == BS_OK, status);
    if (status != BS_OK) return status;

    const auto& kd = f.layout.keys[static_cast<size_t>(key)];
    f.positioned = f.on_record = true;
    f.pos_key = key;
    f.pos_k = enc[static_cast<size_t>(key)];
    f.pos_s = kd.duplicates ? seq : 0;
    f.pos_id = seq;
    reply_key(f, key, rec, key_buffer);
    return BS_OK;
}

int16_t sqlite_engine_impl::update(open_file& f, void* data, int16_t* data_length, void* key_buffer,
                                   int16_t key) {
    f.ahead.valid = false;
    const int16_t reclen = f.layout.record_length;
    if (!f.on_record) return BS_NO_POSITION;
    if (!data || !data_length || *data_length < reclen) return BS_BUFFER_SHORT;
    if (key < 0 || key >= f.key_count()) return BS_BAD_KEY_NUMBER;
    const int keys = f.key_count();
    const int64_t id = f.pos_id;
    bool temporary = false;
    if (int16_t s = lock_for_write(f, id, temporary); s != BS_OK) return s;

    const auto* rec = static_cast<const uint8_t*>(data);
    auto* old = f.prepare_built(
        f.by_id, [&] { return "SELECT data" + column_list(keys, "k", "s") + " FROM dz_records WHERE id = ?1"; });
    auto* upd = f.prepare_built(f.update, [&] {
        std::string set = "UPDATE dz_records SET data = ?2";
        for (int k = 0; k < keys; ++k)
            set += ", k" + std::to_string(k) + " = ?" + std::to_string(3 + 2 * k) + ", s" + std::to_string(k) +
                   " = ?" + std::to_string(4 + 2 * k);
        return set + " WHERE id = ?1";
    });
    int16_t status = (old && upd) ? begin(f) : BS_IO_ERROR;

    std::vector<key_bytes> enc(static_cast<size_t>(keys));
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
            status = status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
        } else {
            for (int k = 0; k < keys && status == BS_OK; ++k) {
                const auto& kd = f.layout.keys[static_cast<size_t>(k)];
                key_bytes raw;
                key_value(kd, rec, raw);
                auto& e = enc[static_cast<size_t>(k)];
                encode_key(kd, raw.bytes, e);
                const void* was = sqlite3_column_blob(old, 1 + 2 * k);
                const int was_n = sqlite3_column_bytes(old, 1 + 2 * k);
                const bool same = was_n == e.length && (e.length == 0 || std::memcmp(was, e.bytes, static_cast<size_t>(e.length)) == 0);
                if (same) {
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
    if (status == BS_OK) {
        stmt_use u(upd);
        sqlite3_bind_int64(upd, 1, id);
        sqlite3_bind_blob(upd, 2, rec, reclen, SQLITE_STATIC);
        for (int k = 0; k < keys; ++k) {
            const auto& e = enc[static_cast<size_t>(k)];
            sqlite3_bind_blob(upd, 3 + 2 * k, e.bytes, e.length, SQLITE_STATIC);
            sqlite3_bind_int64(upd, 4 + 2 * k, seqs[static_cast<size_t>(k)]);
        }
        status = write_status(f.db, sqlite3_step(upd));
    }
    if (status == BS_OK) status = f.write_counters(seq, count);
    end(f, status == BS_OK, status);
    if (status != BS_OK) {
        if (temporary) f.locks.unlock(id);
        return status;
    }
    if (temporary) f.locks.unlock(id);
    release(f);
    f.positioned = f.on_record = true;
    f.pos_key = key;
    f.pos_k = enc[static_cast<size_t>(key)];
    f.pos_s = seqs[static_cast<size_t>(key)];
    reply_key(f, key, rec, key_buffer);
    return BS_OK;
}

int16_t sqlite_engine_impl::remove(open_file& f) {
    f.ahead.valid = false;
    if (!f.on_record) return BS_NO_POSITION;
    const int64_t id = f.pos_id;
    bool temporary = false;
    if (int16_t s = lock_for_write(f, id, temporary); s != BS_OK) return s;
    auto* del = f.prepare(f.remove, "DELETE FROM dz_records WHERE id = ?1");
    int16_t status = del ? begin(f) : BS_IO_ERROR;
    int64_t seq = 0, count = 0;
    if (status == BS_OK) status = f.read_counters(seq, count);
    if (status == BS_OK) {
        stmt_use u(del);
        sqlite3_bind_int64(del, 1, id);
        status = status_of(sqlite3_step(del));
        if (status == BS_OK && sqlite3_changes(f.db) == 0) status = BS_NO_POSITION;
    }
    if (status == BS_OK) status = f.write_counters(seq, count > 0 ? count - 1 : 0);
    end(f, status == BS_OK, status);
    if (temporary) f.locks.unlock(id);
    if (status != BS_OK) return status;
    release(f);
    f.on_record = false;  // the position stays: next and previous go on from here
    return BS_OK;
}

}  // namespace dz::sqlite
