#include "runtime/data/engines/sqlite/sqlite_history.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz::sqlite {

// clang-format off
const char* const HISTORY_SCHEMA_SQL =
    "CREATE TABLE IF NOT EXISTS dz_history(id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL,"
    " who TEXT NOT NULL, op TEXT NOT NULL CHECK (op = 'add' OR op = 'change' OR op = 'delete'),"
    " before BLOB, after BLOB);"
    "CREATE INDEX IF NOT EXISTS dz_history_at ON dz_history(at);"
    "CREATE TRIGGER IF NOT EXISTS dz_history_add AFTER INSERT ON dz_records BEGIN"
    " INSERT INTO dz_history(at, who, op, before, after)"
    " VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), dz_who(), 'add', NULL, NEW.data); END;"
    "CREATE TRIGGER IF NOT EXISTS dz_history_change AFTER UPDATE OF data ON dz_records"
    " WHEN OLD.data IS NOT NEW.data BEGIN"
    " INSERT INTO dz_history(at, who, op, before, after)"
    " VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), dz_who(), 'change', OLD.data, NEW.data); END;"
    "CREATE TRIGGER IF NOT EXISTS dz_history_delete AFTER DELETE ON dz_records BEGIN"
    " INSERT INTO dz_history(at, who, op, before, after)"
    " VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), dz_who(), 'delete', OLD.data, NULL); END;";
// clang-format on

namespace {

const std::string& writer_name() {
    static const std::string name = [] {
        std::string user;
        char buf[4096];
        passwd pw{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
            user = found->pw_name;
        else
            user = "uid " + std::to_string(::geteuid());
        char host[HOST_NAME_MAX + 1] = {};
        if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return user;
        return user + "@" + host;
    }();
    return name;
}

void who(sqlite3_context* ctx, int, sqlite3_value**) {
    const std::string& w = writer_name();
    sqlite3_result_text(ctx, w.c_str(), static_cast<int>(w.size()), SQLITE_STATIC);
}

// (H2): true when the file has its triggers already.
int16_t has_history(open_file& f, bool& on) {
    auto* s = f.prepare(f.history_there,
                        "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'dz_history_delete'");
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return failure_of(rc);
    on = sqlite3_column_int(s, 0) == 1;
    return BS_OK;
}

void blob_of(sqlite3_stmt* s, int col, bool& has, std::vector<uint8_t>& out) {
    has = sqlite3_column_type(s, col) != SQLITE_NULL;
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, col));
    out.assign(p, p + (p ? sqlite3_column_bytes(s, col) : 0));
}

}  // namespace

void give_history_writer(sqlite3* db) {
    sqlite3_create_function(db, "dz_who", 0, SQLITE_UTF8, nullptr, who, nullptr, nullptr);
}

int16_t open_file::ensure_history() {
    bool on = false;
    int16_t st = has_history(*this, on);
    if (st == BS_OK && !on) st = status_of(exec(db, HISTORY_SCHEMA_SQL));
    return st;
}

int16_t open_file::history_state(bool& on) {
    const busy_wait_end busy_told;
    on = false;
    return has_history(*this, on);
}

int16_t open_file::history_list(const std::string& since, std::vector<history_entry>& entries) {
    const busy_wait_end busy_told;
    entries.clear();
    bool on = false;
    if (int16_t st = has_history(*this, on); st != BS_OK || !on) return st;
    // Not cached: the table may have come with another connection's write since the open.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT id, at, who, op, before, after FROM dz_history WHERE at >= ?1 ORDER BY id DESC",
                           -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return BS_IO_ERROR;
    }
    sqlite3_bind_text(s, 1, since.c_str(), static_cast<int>(since.size()), SQLITE_STATIC);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        history_entry e;
        e.id = sqlite3_column_int64(s, 0);
        const auto text = [&](int c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            return std::string(t ? t : "");
        };
        e.time = text(1);
        e.who = text(2);
        const std::string op = text(3);
        e.op = op == "add" ? history_op::add : op == "change" ? history_op::change : history_op::remove;
        blob_of(s, 4, e.has_before, e.before);
        blob_of(s, 5, e.has_after, e.after);
        entries.push_back(std::move(e));
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? BS_OK : failure_of(rc);
}

int16_t open_file::history_prune(const std::string& before, int64_t& removed) {
    const busy_wait_end busy_told;
    removed = 0;
    bool on = false;
    if (int16_t st = has_history(*this, on); st != BS_OK || !on) return st;
    write_transaction tx(*this);
    int16_t status = tx.status();
    if (status != BS_OK) return status;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "DELETE FROM dz_history WHERE at < ?1", -1, &s, nullptr) != SQLITE_OK) {
        status = BS_IO_ERROR;
    } else {
        sqlite3_bind_text(s, 1, before.c_str(), static_cast<int>(before.size()), SQLITE_STATIC);
        status = status_of(sqlite3_step(s));
        if (status == BS_OK) removed = sqlite3_changes(db);
    }
    sqlite3_finalize(s);
    tx.finish(status);
    return status;
}

}  // namespace dz::sqlite
