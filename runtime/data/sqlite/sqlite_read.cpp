#include "runtime/data/sqlite/sqlite_file.h"

namespace dz {

namespace sqlite {

namespace {

// Steps the read of `kind` by `key` from (search, search_s) once: BS_OK with `found` set
// and `out` filled, BS_OK with `found` clear at the end of the key, or the error.
int16_t read_one(open_file& f, read_kind kind, int16_t key, const key_bytes& search, int64_t search_s,
                 found_row& out, bool& found) {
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
    if (rc != SQLITE_ROW) return status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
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

}  // namespace

int16_t sqlite_engine_impl::get(open_file& f, read_kind kind, bool lock, void* data, int16_t* data_length,
                                void* key_buffer, int16_t key) {
    // Taken by this read or dropped: a read-ahead is only ever good for the very next read.
    const bool had_ahead = f.ahead.valid;
    f.ahead.valid = false;
    if (key < 0 || key >= f.key_count()) return BS_BAD_KEY_NUMBER;
    if (kind == READ_NEXT || kind == READ_PREV) {
        if (!f.positioned) return BS_NO_POSITION;
        if (key != f.pos_key) return BS_DIFFERENT_KEY;
    }
    if (!data || !data_length) return BS_BUFFER_SHORT;
    const auto& kd = f.layout.keys[static_cast<size_t>(key)];
    key_bytes search;
    if (kind == READ_EQUAL || kind == READ_GE) {
        if (!key_buffer) return BS_KEY_BUFFER_SHORT;
        encode_key(kd, static_cast<const uint8_t*>(key_buffer), search);
    } else if (kind == READ_NEXT || kind == READ_PREV) {
        search = f.pos_k;
    }
    const int64_t search_s = f.pos_s;
    const int16_t reclen = f.layout.record_length;
    const int16_t not_found = kind == READ_EQUAL ? BS_KEY_NOT_FOUND : BS_END_OF_FILE;
    found_row row;
    bool found = false;

    if (!lock) {
        if (int16_t st = read_one(f, kind, key, search, search_s, row, found); st != BS_OK) return st;
        if (!found) return not_found;
    } else {
        // The record found is locked, then judged in a read transaction begun under the
        // lock: writers change a record only under its lock, so when no other connection
        // committed since the snapshot the record was read in (a whole update can slip in
        // between read and lock, its writer may even have died since), what we read is
        // what is stored. Otherwise, or after a wait, it is read again in that transaction,
        // and a different record found there is locked in turn.
        // Foreign commits counted at or before the snapshot `row` was read in (earlier only
        // costs a needless second read); -1 when unknown.
        int64_t read_version = -1;
        bool have = false;
        if (had_ahead && f.ahead.kind == kind && f.ahead.key == key && f.ahead.from_s == search_s &&
            f.ahead.from_k.length == search.length &&
            std::memcmp(f.ahead.from_k.bytes, search.bytes, static_cast<size_t>(search.length)) == 0) {
            copy_row(row, f.ahead.row, reclen);
            read_version = f.ahead.version;
            have = true;
        }
        if (!have) {
            const snapshot t(f);
            read_version = t.foreign_commits();
            if (int16_t st = read_one(f, kind, key, search, search_s, row, found); st != BS_OK) return st;
            if (!found) return not_found;
        }
        for (;;) {
            // A record locked by this open since before it was read is fresh.
            if (row.id == f.locked) break;
            release(f);
            if (held_elsewhere(f, row.id)) return BS_RECORD_IN_USE;
            const bool at_once = f.locks.try_lock(row.id);
            if (!at_once && !f.locks.wait_lock(row.id)) return BS_IO_ERROR;
            f.locked = row.id;

            const snapshot t(f);
            const int64_t now = t.foreign_commits();
            if (!(at_once && read_version >= 0 && now == read_version)) {
                const int64_t locked_id = row.id;
                if (int16_t st = read_one(f, kind, key, search, search_s, row, found); st != BS_OK) return st;
                if (!found) {
                    release(f);
                    return not_found;
                }
                read_version = now;
                if (row.id != locked_id) continue;  // another record took its place
            }
            // Fresh under the lock; a walk's next step reads ahead in the same snapshot.
            if ((kind == READ_NEXT || kind == READ_PREV) && now >= 0) {
                bool next_found = false;
                if (read_one(f, kind, key, row.k, row.s, f.ahead.row, next_found) == BS_OK && next_found) {
                    f.ahead.valid = true;
                    f.ahead.kind = kind;
                    f.ahead.key = key;
                    f.ahead.from_k = row.k;
                    f.ahead.from_s = row.s;
                    f.ahead.version = now;
                }
            }
            break;
        }
    }

    const int16_t room = *data_length;
    const int16_t n = room < reclen ? room : reclen;
    std::memcpy(data, row.rec, static_cast<size_t>(n > 0 ? n : 0));
    *data_length = n > 0 ? n : 0;
    f.positioned = f.on_record = true;
    f.pos_key = key;
    f.pos_k = row.k;
    f.pos_s = row.s;
    f.pos_id = row.id;
    reply_key(f, key, row.rec, key_buffer);
    return room < reclen ? BS_BUFFER_SHORT : BS_OK;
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
