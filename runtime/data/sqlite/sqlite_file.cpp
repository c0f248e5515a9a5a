#include "runtime/data/sqlite/sqlite_file.h"

#include <algorithm>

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

void copy_row(found_row& to, const found_row& from, int16_t reclen) {
    to.id = from.id;
    to.s = from.s;
    to.k.length = from.k.length;
    std::memcpy(to.k.bytes, from.k.bytes, static_cast<size_t>(from.k.length));
    std::memcpy(to.rec, from.rec, static_cast<size_t>(reclen));
}

open_file::~open_file() {
    for (auto& per_key : reads)
        for (auto* s : per_key) sqlite3_finalize(s);
    for (auto* s : {by_id, insert, update, remove, meta_get, meta_put, in_use, begin, commit, rollback, data_version})
        sqlite3_finalize(s);
    if (db) sqlite3_close_v2(db);
}

int16_t open_file::read_counters(int64_t& seq, int64_t& count) {
    auto* s = prepare(meta_get, "SELECT seq, count FROM dz_meta WHERE id = 1");
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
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
    if (rc != SQLITE_ROW) return status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
    for (int c = 0; c <= key_count(); ++c) seq = std::max<int64_t>(seq, sqlite3_column_int64(s, c));  // NULL reads 0
    return BS_OK;
}

engine_state& state() {
    static engine_state s;
    return s;
}

std::string bounded_name(const void* key_buffer) {
    if (!key_buffer) return {};
    const char* p = static_cast<const char*>(key_buffer);
    return std::string(p, strnlen(p, MAX_KEY_LENGTH));
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

snapshot::snapshot(open_file& f) : s_(f.prepare(f.data_version, "PRAGMA data_version")) {
    if (s_ && sqlite3_step(s_) == SQLITE_ROW) commits_ = sqlite3_column_int64(s_, 0);
}
snapshot::~snapshot() {
    if (s_) sqlite3_reset(s_);
}

}  // namespace dz::sqlite
