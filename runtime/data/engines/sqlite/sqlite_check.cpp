#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz::sqlite {

// SQLite's own check of pages and indexes, then what it cannot know: the counters, each
// record's length and its key columns against the record, all in one snapshot.
int16_t open_file::check(std::string& report) {
    const busy_wait_end busy_told;
    open_file* f = this;
    constexpr int MAX_FINDINGS = 20;
    std::vector<std::string> findings;
    int16_t status = BS_OK;
    auto note = [&](std::string what) {
        if (findings.size() < MAX_FINDINGS) findings.push_back(std::move(what));
    };
    {
        const sqlite::snapshot t(*f);
        sqlite3_stmt* s = nullptr;
        const std::string pragma = "PRAGMA integrity_check(" + std::to_string(MAX_FINDINGS) + ")";
        if (sqlite3_prepare_v2(f->db, pragma.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            note(sqlite3_errmsg(f->db));
        } else {
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                if (line && std::strcmp(line, "ok") != 0) note(line);
            }
            if (rc != SQLITE_DONE) note(sqlite3_errmsg(f->db));
        }
        sqlite3_finalize(s);

        int64_t seq = 0, count = 0;
        if (int16_t st = f->read_counters(seq, count); st != BS_OK) {
            note("the file's counters cannot be read");
            if (st != BS_IO_ERROR) status = st;
        }
        const int keys = f->key_count();
        const int16_t reclen = f->layout.record_length;
        const std::string sql = "SELECT id, data" + column_list(keys, "k", "s") + " FROM dz_records";
        s = nullptr;
        int64_t rows = 0, highest = 0;
        if (sqlite3_prepare_v2(f->db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            note(sqlite3_errmsg(f->db));
        } else {
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                ++rows;
                const int64_t id = sqlite3_column_int64(s, 0);
                if (id > highest) highest = id;
                const std::string which = "record " + std::to_string(id);
                if (sqlite3_column_bytes(s, 1) != reclen) {
                    note(which + ": " + std::to_string(sqlite3_column_bytes(s, 1)) +
                         " bytes, records of this file have " + std::to_string(reclen));
                    continue;
                }
                const auto* rec = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
                for (int k = 0; k < keys; ++k) {
                    const auto& kd = f->key(k);
                    key_bytes enc;
                    record_key(kd, rec, enc);
                    if (!same_key(enc, sqlite3_column_blob(s, 2 + 2 * k), sqlite3_column_bytes(s, 2 + 2 * k)))
                        note(which + ": key " + std::to_string(k + 1) + " does not match the record");
                    const int64_t dup = sqlite3_column_int64(s, 3 + 2 * k);
                    if (kd.duplicates ? (dup < 1 || dup > seq) : dup != 0)
                        note(which + ": key " + std::to_string(k + 1) + " has a sequence out of range");
                }
            }
            if (rc != SQLITE_DONE) note(sqlite3_errmsg(f->db));
        }
        sqlite3_finalize(s);
        if (rows != count)
            note(std::to_string(rows) + " records stored, the file counts " + std::to_string(count));
        if (highest > seq)
            note("record id " + std::to_string(highest) + " above the file's last id " + std::to_string(seq));
    }
    report.clear();
    for (const auto& w : findings) report += (report.empty() ? "" : "; ") + w;
    if (findings.empty()) return BS_OK;
    return status == BS_OK ? BS_IO_ERROR : status;
}

}  // namespace dz::sqlite
