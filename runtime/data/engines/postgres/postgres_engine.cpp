#include "runtime/data/engines/postgres/postgres_engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/data/record/file_layout.h"
#include "runtime/data/record/key_encoding.h"
#include "runtime/data/record/position_block.h"
#include "runtime/data/engines/postgres/pg_connection.h"
#include "runtime/data/engines/postgres/pg_schema.h"
#include "runtime/data/record/read_rules.h"
#include "runtime/data/record/record_call.h"
#include "runtime/data/record/record_engine.h"
#include "runtime/platform/secrets.h"

// The record locks, on the server:
// (P1) A record's lock is the session-level advisory lock lock_key(file, id); the server
//      drops it when the session ends, however the client died.
// (P2) A writer changes a record only while it holds that lock for its transaction too, so
//      a reader that gets the lock after the writer let go still waits for its commit.
// (P3) A locked read takes the lock, then reads the record again in a snapshot begun after
//      it: what it returns is what is stored, and nobody changes it until it is given back.
// (P4) An open holds the lock of the record it returned last (`locked`) and, during a
//      walk, the locks of the records it read ahead; those go back at its next round trip,
//      and whenever the program waits for a key.
// (P5) Locks belong to one session: after a reconnect none is held, and an update or
//      delete of a record whose lock went with the old session is refused.
// (P6) Within this process two opens of one file never wait for each other: what one
//      returned refuses the other (84), what it only read ahead it gives back at once.

namespace dz {

namespace {

using pg::outcome;
using pg::param;

// A walk's first step reads a few records ahead under their locks (a user who looks at
// the next record or two holds little), each step after it up to the bound.
constexpr int WALK_FIRST = POSTGRES_READ_AHEAD_FIRST;
constexpr int WALK_BATCH = POSTGRES_READ_AHEAD_MAX;
constexpr size_t MAX_NAME = 63;  // the server's longest identifier

struct open_file final : engine_file {
    int fid = 0;
    std::string name;  // as the catalog holds it: upper case

    int64_t locked = -1;        // the record returned last, locked
    std::vector<int64_t> held;  // every record lock held on the server, `locked` among them
    int64_t lost = -1;          // a record whose lock went with a lost connection

    // The records a locked walk read ahead, in order, each locked: the walk's next steps
    // return them without a round trip.
    struct read_ahead {
        bool valid = false;
        read_kind kind = READ_NEXT;
        int16_t key = 0;
        std::vector<found_record> rows;
        size_t next = 0;
        int steps = 0;  // round trips of the walk going on: the first reads ahead less
        bool at_end = false;  // nothing followed the last of `rows` when they were read
    } ahead;

    // While snapshot reads are on: a session of the open's own, in one read-only
    // repeatable-read transaction, so other opens of this process write as before.
    std::unique_ptr<pg::connection> snapshot_link;

    int key_count() const { return static_cast<int>(layout.keys.size()); }
    bool holds_extra() const { return held.size() > (locked >= 0 ? 1u : 0u); }

    int16_t find(const read_request& read, bool lock, found_record& row) override;
    int16_t insert(const uint8_t* record, const std::vector<key_bytes>& keys, stored_record& out) override;
    int16_t insert_many(const std::vector<const uint8_t*>& records, const std::vector<std::vector<key_bytes>>& keys,
                        std::vector<int16_t>& statuses) override;
    int16_t update(int64_t id, const uint8_t* record, const std::vector<key_bytes>& keys,
                   stored_record& out) override;
    int16_t erase(int64_t id) override;
    int16_t unlock() override;
    int16_t count(int64_t& records) override;
    int16_t snapshot(bool on) override;
    int16_t check(std::string& report) override;
    int16_t close() override;
    int16_t history_state(bool& on) override;
    int16_t history_list(const std::string& since, std::vector<history_entry>& entries) override;
    int16_t history_prune(const std::string& before, int64_t& removed) override;
    int16_t publish_view(const record_view& view) override;

    // The records table has its history trigger (made by the first write if need be).
    bool history_ready = false;
    // The registry has no read function for the file and this role may not make one there:
    // each session reads through one of its own (pg_temp), made when it first reads.
    bool session_read = false;

private:
    // One read on the server (see find).
    int16_t fetch(const read_request& read, bool lock, found_record& row);
};

struct engine_state {
    pg::connection link;
    bool write_in_doubt = false;  // the last write's fate could not be learnt
    uint64_t session = 0;  // the link's session the locks below belong to
    uint64_t installed = 0;  // the session in which our functions were last seen installed
    std::vector<std::unique_ptr<open_file>> files;
    std::string reason;  // why the call being made failed (take_failure_reason)
};

// What is told at exit, kept apart from the state above: the program's exit words are asked
// for after every static object of the engine is gone, so this one never goes.
struct exit_news {
    std::string failure;  // why the server could not be reached
    std::string lost;     // why a session was lost on the way, told even after a reconnect
};
exit_news& news() {
    static exit_news* n = new exit_news;
    return *n;
}
engine_state& state() {
    static engine_state s;
    return s;
}

// Runs `fn` on every open file.
template <typename Fn>
void each_file(Fn fn) {
    for (const auto& f : state().files) fn(*f);
}

// Told after the program has given the terminal back (exit_words), so the user sees it at
// the shell.
void tell_at_exit(const std::string& why) { news().failure = why; }
void tell_lost_at_exit(const std::string& why) { news().lost = why; }

// The server's words on one line, as a tool's message is one line: without the severity
// before them, nor the statement they were about (our SQL, not the user's).
std::string one_line(std::string words) {
    for (const char* severity : {"ERROR:", "FATAL:"})
        if (words.starts_with(severity)) words.erase(0, std::strlen(severity));
    for (const char* statement : {"\nLINE ", " LINE "}) {
        const size_t at = words.find(statement);
        if (at != std::string::npos && at + 6 < words.size() && std::isdigit(static_cast<unsigned char>(words[at + 6])))
            words.resize(at);
    }
    std::string out;
    bool blank = false;
    for (const char c : words) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The server's words of a refusal, on one line and without secrets.
std::string refusal_words(const outcome& o) {
    const char* words = o.rows ? PQresultErrorField(o.rows.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return platform::shown_message(words ? words : "permission denied", pg::server());
}

// The first reason of a call is the one that says why it failed.
void note_reason(const std::string& why) {
    if (state().reason.empty()) state().reason = one_line(why);
}

// A session lost in a call (a wait given up, a server gone) is said at the shell: kept for
// the length of each call of the seam that may lose it.
struct call_scope {
    call_scope() = default;
    ~call_scope() {
        if (std::string why = state().link.take_lost_reason(); !why.empty()) {
            tell_lost_at_exit(why);
            note_reason(why);
        }
    }
    call_scope(const call_scope&) = delete;
    call_scope& operator=(const call_scope&) = delete;
};

// Connects when needed. A new session holds none of the old one's locks.
bool reach() {
    auto& s = state();
    if (!s.link.ensure()) {
        tell_at_exit(s.link.reason());
        const std::string& place = s.link.failure_place();
        note_reason(place.empty() ? s.link.failure_words()
                                  : "cannot reach the server (" + place + "): " + s.link.failure_words());
        return false;
    }
    news().failure.clear();
    if (s.link.session() != s.session) {
        each_file([](open_file& f) {
            if (f.locked >= 0) f.lost = f.locked;
            f.locked = -1;
            f.held.clear();
            f.ahead.valid = false;
        });
        s.session = s.link.session();
    }
    return true;
}

bool install_now() {
    auto& link = state().link;
    const bool ok = pg::install(link, true).empty();
    if (!link.connected()) return false;
    if (!(link.run_script(ok ? "COMMIT" : "ROLLBACK").ok && ok)) return false;
    state().installed = link.session();
    return true;
}

// A call of a server function; functions missing from this database are installed once.
outcome run_function(pg::connection& link, const std::string& sql, const std::vector<param>& params) {
    outcome o = link.run(sql, params);
    if (!o.ok && o.is(pg::condition::no_such_function) && &link == &state().link && install_now()) o = link.run(sql, params);
    return o;
}
// A write through a server function (its first column the status): its answer, or, when
// the session was lost before the answer came, what the server says became of it.
outcome run_write_function(const std::string& sql, const std::vector<param>& params, pg::commit_fate& fate) {
    auto& link = state().link;
    outcome o = link.run_write(sql, params, fate);
    if (fate == pg::commit_fate::answered && !o.ok && o.is(pg::condition::no_such_function) && install_now())
        o = link.run_write(sql, params, fate);
    if (fate == pg::commit_fate::unknown) state().write_in_doubt = true;
    return o;
}

int16_t status_of(const outcome& o) {
    if (o.ok) return BS_OK;
    if (o.is(pg::condition::duplicate_key)) return BS_DUPLICATE;
    return BS_IO_ERROR;
}

std::string text_of(int64_t v) { return std::to_string(v); }

std::string id_array(const std::vector<int64_t>& ids) {
    std::string out = "{";
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
    return out + "}";
}

std::string bool_array(const file_layout& l, bool key_layout_def::*flag) {
    std::string out = "{";
    for (size_t i = 0; i < l.keys.size(); ++i) out += std::string(i ? "," : "") + (l.keys[i].*flag ? "t" : "f");
    return out + "}";
}

int64_t int_at(const PGresult* r, int row, int col) {
    return PQgetisnull(r, row, col) ? 0 : std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
}

// A bytea in the server's hex output ("\x0a1b..."); false when it is not or is too long.
bool bytes_at(const PGresult* r, int row, int col, uint8_t* out, int room, int& n) {
    const char* v = PQgetvalue(r, row, col);
    const int len = PQgetlength(r, row, col);
    if (len < 2 || v[0] != '\\' || v[1] != 'x' || (len - 2) % 2 != 0 || (len - 2) / 2 > room) return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    n = (len - 2) / 2;
    for (int i = 0; i < n; ++i) {
        const int hi = nibble(v[2 + 2 * i]), lo = nibble(v[3 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// The catalog's form of a file name: matched without regard to case.
std::string catalog_name(const void* key_buffer) {
    std::string name = file_name_of(key_buffer);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// `first`, then one placeholder per key: "ARRAY[$5::bytea, $6::bytea]".
std::string key_array_sql(int first, int keys) {
    std::string out = "ARRAY[";
    for (int k = 0; k < keys; ++k) out += (k ? ", $" : "$") + std::to_string(first + k) + "::bytea";
    return out + "]";
}

// Who holds the record lock `key`, as the server shows it to us ("" when it cannot tell:
// the lock went meanwhile, or the server keeps it from us).
std::string holder_of(pg::connection& link, int64_t key) {
    const std::string classid = text_of(static_cast<int64_t>(static_cast<uint64_t>(key) >> 32));
    const std::string objid = text_of(static_cast<int64_t>(static_cast<uint64_t>(key) & 0xffffffffu));
    outcome o = link.run(
        "SELECT a.usename, a.application_name, host(a.client_addr) FROM pg_locks l "
        "JOIN pg_stat_activity a ON a.pid = l.pid "
        "WHERE l.locktype = 'advisory' AND l.granted AND l.classid = $1::oid AND l.objid = $2::oid "
        "AND l.objsubid = 1 AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
        "AND l.pid <> pg_backend_pid() LIMIT 1",
        {param::text(classid), param::text(objid)});
    if (!o.ok || PQntuples(o.rows.get()) != 1) return {};
    auto at = [&](int col) { return std::string(PQgetvalue(o.rows.get(), 0, col)); };
    return pg::holder_words(at(0), at(1), at(2));
}

// The integrity check's reads, on `link` in one snapshot; says the first fault found.
int16_t check_rows(pg::connection& link, open_file& f, const std::function<void(const std::string&)>& say);

class postgres_engine_impl final : public record_engine {
public:
    int16_t open(const std::string& name, engine_file*& file) override;
    int16_t create(const std::string& name, const file_layout& layout,
                   const std::vector<uint8_t>& description) override;
    int16_t remove(const std::string& name) override;
    void idle() override;
    bool take_write_in_doubt() override { return std::exchange(state().write_in_doubt, false); }
    // "dialzone", or "" when the connection's own options set the search path; known once
    // the engine has connected.
    std::string schema() override { return state().link.own_schema(); }
    std::string exit_words() override {
        const exit_news& s = news();
        const std::string me = program_invocation_short_name;
        std::string words;
        if (!s.lost.empty()) words += me + ": the PostgreSQL server: " + s.lost + "\n";
        if (!s.failure.empty())
            words += me + ": the PostgreSQL server cannot be used: " + platform::escaped_text(s.failure) + "\n";
        return words;
    }
    std::string take_failure_reason() override { return std::exchange(state().reason, {}); }
    void failure_reason_told() override {
        news().failure.clear();
        news().lost.clear();
    }
};

// Gives back the locks of `ids` of file `fid`; BS_OK or the status of the failure.
int16_t unlock_records(int fid, const std::vector<int64_t>& ids) {
    if (ids.empty()) return BS_OK;
    std::vector<int64_t> keys;
    for (int64_t id : ids) keys.push_back(pg::lock_key(fid, id));
    const std::string arr = id_array(keys);
    return status_of(
        state().link.run("SELECT count(pg_advisory_unlock(x)) FROM unnest($1::bigint[]) x", {param::text(arr)}));
}

// Gives back every lock held beyond the record each open returned last (P4).
void postgres_engine_impl::idle() {
    auto& s = state();
    if (!s.link.connected()) return;
    std::vector<int64_t> keys;
    each_file([&](open_file& f) {
        f.ahead.steps = 0;  // a user reading at their own pace: the walk starts small again
        if (!f.holds_extra()) return;
        for (int64_t id : f.held)
            if (id != f.locked) keys.push_back(pg::lock_key(f.fid, id));
        f.held.assign(f.locked >= 0 ? 1 : 0, f.locked);
        f.ahead.valid = false;
    });
    if (keys.empty()) return;
    const std::string arr = id_array(keys);
    s.link.run("SELECT count(pg_advisory_unlock(x)) FROM unnest($1::bigint[]) x", {param::text(arr)});
}

// What a write or a locked read of `f` must not meet: the records other opens of the
// same file in this process returned. What they only read ahead goes back first.
std::vector<int64_t> settle_others(open_file& f) {
    std::vector<int64_t> returned;
    each_file([&](open_file& other) {
        if (&other == &f || other.fid != f.fid) return;
        if (other.holds_extra()) {
            std::vector<int64_t> extra;
            for (int64_t id : other.held)
                if (id != other.locked) extra.push_back(id);
            if (unlock_records(other.fid, extra) == BS_OK)
                other.held.assign(other.locked >= 0 ? 1 : 0, other.locked);
            other.ahead.valid = false;
        }
        if (other.locked >= 0) returned.push_back(other.locked);
    });
    return returned;
}

// What an update or delete of record `id` (at the position) meets first: 2 when its lock
// went with a lost session (someone may have changed it since), 84 when another open
// of this process returned it.
int16_t may_write(open_file& f, int64_t id) {
    if (!reach()) return BS_IO_ERROR;
    if (f.lost == id) return BS_IO_ERROR;
    const std::vector<int64_t> others = settle_others(f);
    if (f.locked != id)
        for (int64_t o : others)
            if (o == id) return BS_RECORD_IN_USE;
    return BS_OK;
}

// Every write drops the read-aheads of the file: they no longer show what is stored.
void drop_read_aheads(int fid) {
    each_file([&](open_file& other) {
        if (other.fid == fid) other.ahead.valid = false;
    });
}

int16_t postgres_engine_impl::open(const std::string& file_name, engine_file*& file) {
    const call_scope told;
    const std::string name = catalog_name(file_name.c_str());
    if (name.empty() || name.size() > MAX_NAME) return BS_BAD_FILE_NAME;
    if (!reach()) return BS_NOT_STARTED;
    auto& link = state().link;
    // Whether its history triggers are there comes with it: no round trip more for a write.
    outcome o = link.run(
        "SELECT fid, format, fspec, (SELECT count(*) = 2 FROM pg_trigger"
        " WHERE tgrelid = to_regclass(quote_ident($1)) AND tgname IN ('dz_history', 'dz_history_truncate'))"
        " FROM dz_files WHERE name = $1",
        {param::text(name)});
    // No catalog yet (no schema, no table): no file of ours either.
    if (!o.ok && (o.is(pg::condition::no_such_table) || o.is(pg::condition::no_such_schema))) {
        // A schema this role may not use is left out of its search path, and its catalog
        // looks absent: asked for by name, the server says what keeps the role out. The
        // registry is there, only not for this role: refused, not missing, so no caller
        // tries to make it anew (and hears the database's refusal instead).
        if (!link.own_schema().empty()) {
            outcome probe = link.run("SELECT 1 FROM " + link.identifier(link.own_schema()) + ".dz_files LIMIT 0");
            if (!probe.ok && probe.is(pg::condition::no_rights) && probe.rows) {
                const char* words = PQresultErrorField(probe.rows.get(), PG_DIAG_MESSAGE_PRIMARY);
                const std::string why = platform::shown_message(words ? words : "permission denied", pg::server());
                tell_at_exit(why);
                note_reason(why);
                return BS_ACCESS_DENIED;
            }
        }
        return BS_FILE_NOT_FOUND;
    }
    if (!o.ok) return BS_IO_ERROR;
    if (PQntuples(o.rows.get()) != 1) return BS_FILE_NOT_FOUND;

    auto f = std::make_unique<open_file>();
    f->name = name;
    f->fid = static_cast<int>(int_at(o.rows.get(), 0, 0));
    f->history_ready = PQgetvalue(o.rows.get(), 0, 3)[0] == 't';
    uint8_t fspec[FILE_SPEC_LENGTH];
    int n = 0;
    if (!bytes_at(o.rows.get(), 0, 2, fspec, FILE_SPEC_LENGTH, n) ||
        read_description(PQgetvalue(o.rows.get(), 0, 1), fspec, n, f->layout, f->fspec) != BS_OK)
        return BS_NOT_DATA_FILE;

    file = f.get();
    state().files.push_back(std::move(f));
    return BS_OK;
}

int16_t postgres_engine_impl::create(const std::string& file_name, const file_layout& layout,
                                     const std::vector<uint8_t>& kept) {
    const call_scope told;
    const std::string name = catalog_name(file_name.c_str());
    if (name.empty() || name.size() > MAX_NAME) return BS_BAD_FILE_NAME;
    if (!reach()) return BS_NOT_STARTED;
    auto& link = state().link;

    // One transaction under the creators' lock: a second creator waits, then finds the file.
    // Nothing is ever replaced: a file of ours stays as it is, a table of another's is refused.
    // What the server said when it refused (a role without the rights on the schema, say):
    // the status alone would leave the user guessing.
    int16_t status = BS_OK;
    std::string refusal = pg::install(link, true);
    if (!refusal.empty()) status = BS_IO_ERROR;
    bool exists = false;
    if (status == BS_OK) {
        outcome o = link.run("SELECT format, fspec FROM dz_files WHERE name = $1", {param::text(name)});
        if (!o.ok) {
            status = BS_IO_ERROR;
        } else if (PQntuples(o.rows.get()) == 1) {
            exists = true;
            uint8_t stored[FILE_SPEC_LENGTH];
            int n = 0;
            file_layout existing;
            std::vector<uint8_t> description;
            status = bytes_at(o.rows.get(), 0, 1, stored, FILE_SPEC_LENGTH, n)
                         ? read_description(PQgetvalue(o.rows.get(), 0, 0), stored, n, existing, description)
                         : BS_NOT_DATA_FILE;
        }
    }
    if (status == BS_OK && !exists) {
        bool dups[MAX_SEGMENTS] = {};
        for (size_t k = 0; k < layout.keys.size(); ++k) dups[k] = layout.keys[k].duplicates;
        const std::string table = link.identifier(name);
        outcome made = link.run_script(pg::records_table_sql(table, static_cast<int>(layout.keys.size()), dups));
        if (!made.ok) {
            status = made.is(pg::condition::table_exists) ? BS_NOT_DATA_FILE : BS_IO_ERROR;
            if (made.rows) refusal = PQresultErrorMessage(made.rows.get());
        }
        if (status == BS_OK) {
            outcome added =
                link.run("INSERT INTO dz_files (name, format, fspec) VALUES ($1, $2, $3::bytea) RETURNING fid",
                         {param::text(name), param::text(FORMAT_TAG),
                          param::bytes(kept.data(), static_cast<int>(kept.size()))});
            // A new file keeps its history from its first record on.
            const std::string fid =
                added.ok && PQntuples(added.rows.get()) == 1 ? PQgetvalue(added.rows.get(), 0, 0) : "";
            outcome history = fid.empty() ? outcome{}
                                          : link.run("SELECT dz_history_on_v2($1::text, $2::int)",
                                                     {param::text(name), param::text(fid)});
            if (!history.ok) {
                status = BS_IO_ERROR;
                if (history.rows) refusal = PQresultErrorMessage(history.rows.get());
            }
            // Its read function too, so that no user's first read has to make it.
            if (status == BS_OK &&
                !link.run_script(pg::read_function_sql(std::atoi(fid.c_str()), table,
                                                       static_cast<int>(layout.keys.size())))
                     .ok)
                status = BS_IO_ERROR;
        }
    }
    if (!link.connected()) return BS_IO_ERROR;
    if (status == BS_IO_ERROR && !refusal.empty()) {
        tell_at_exit(one_line(platform::shown_message(refusal, pg::server())));
        note_reason(platform::shown_message(refusal, pg::server()));
    }
    if (!link.run_script(status == BS_OK ? "COMMIT" : "ROLLBACK").ok && status == BS_OK) status = BS_IO_ERROR;
    // The install went with that commit: a create's first writer need not make it again.
    if (status == BS_OK) state().installed = link.session();
    return status;
}

int16_t postgres_engine_impl::remove(const std::string& file_name) {
    const call_scope told;
    const std::string name = catalog_name(file_name.c_str());
    if (name.empty() || name.size() > MAX_NAME) return BS_BAD_FILE_NAME;
    if (!reach()) return BS_NOT_STARTED;
    auto& link = state().link;
    if (!link.run_script("BEGIN").ok) return BS_IO_ERROR;
    int16_t status = link.run_script(pg::CREATE_LOCK_SQL).ok ? BS_OK : BS_IO_ERROR;
    if (status == BS_OK) {
        outcome o = link.run("SELECT fid FROM dz_files WHERE name = $1", {param::text(name)});
        if (!o.ok) {
            // No catalog: the file was never there.
            link.run_script("ROLLBACK");
            return o.is(pg::condition::no_such_table) || o.is(pg::condition::no_such_schema) ? BS_OK : BS_IO_ERROR;
        }
        // Only a table the catalog calls ours is ever dropped, with what we made of it: its
        // read function and the views marked as its own, each by name. Never CASCADE: a view
        // of somebody else's on the table keeps it, and the server's words say so.
        if (PQntuples(o.rows.get()) == 1) {
            const int fid = static_cast<int>(int_at(o.rows.get(), 0, 0));
            const std::string mark = pg::view_mark(fid);
            outcome views = link.run(
                "SELECT c.relname FROM pg_class c JOIN pg_description d ON d.objoid = c.oid"
                " AND d.classoid = 'pg_class'::regclass AND d.objsubid = 0"
                " WHERE c.relkind = 'v' AND c.relnamespace = to_regnamespace(current_schema()) AND d.description = $1",
                {param::text(mark)});
            std::string script = "DROP FUNCTION IF EXISTS " + pg::read_function_name(fid) +
                                 "; DROP FUNCTION IF EXISTS " + pg::old_read_function_name(fid) + ";";
            for (int i = 0; views.ok && i < PQntuples(views.rows.get()); ++i)
                script += "DROP VIEW IF EXISTS " + link.identifier(PQgetvalue(views.rows.get(), i, 0)) + ";";
            script += "DROP TABLE IF EXISTS " + link.identifier(name);
            outcome dropped = views.ok ? link.run_script(script) : std::move(views);
            if (!dropped.ok) {
                status = BS_IO_ERROR;
                if (dropped.rows) {
                    std::string why = refusal_words(dropped);
                    if (const char* detail = PQresultErrorField(dropped.rows.get(), PG_DIAG_MESSAGE_DETAIL))
                        why += ": " + platform::shown_message(detail, pg::server());
                    if (dropped.is(pg::condition::no_rights)) status = BS_ACCESS_DENIED;
                    tell_at_exit(why);
                    note_reason(why);
                }
            } else if (!link.run("DELETE FROM dz_files WHERE name = $1", {param::text(name)}).ok) {
                status = BS_IO_ERROR;
            }
        }
    }
    if (!link.connected()) return BS_IO_ERROR;
    if (!link.run_script(status == BS_OK ? "COMMIT" : "ROLLBACK").ok && status == BS_OK) status = BS_IO_ERROR;
    return status;
}

int16_t open_file::close() {
    const call_scope told;
    if (!held.empty() && state().link.connected()) unlock_records(fid, held);
    auto& files = state().files;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->get() == this) {
            files.erase(it);  // `this` is gone
            break;
        }
    return BS_OK;
}

int16_t open_file::count(int64_t& records) {
    const call_scope told;
    ahead.valid = false;
    if (!snapshot_link && !reach()) return BS_IO_ERROR;
    const std::string fid_text = text_of(fid);
    pg::connection& link = snapshot_link ? *snapshot_link : state().link;
    outcome o = link.run("SELECT count FROM dz_files WHERE fid = $1::int", {param::text(fid_text)});
    if (!o.ok || PQntuples(o.rows.get()) != 1) return BS_IO_ERROR;
    records = static_cast<uint32_t>(int_at(o.rows.get(), 0, 0));
    return BS_OK;
}

int16_t open_file::unlock() {
    const call_scope told;
    open_file& f = *this;
    f.ahead.valid = false;
    if (f.held.empty()) return BS_OK;
    if (!reach()) return BS_IO_ERROR;
    if (f.held.empty()) return BS_OK;  // the reconnect took them
    const int16_t st = unlock_records(f.fid, f.held);
    if (st == BS_OK) {
        f.held.clear();
        f.locked = -1;
    }
    return st;
}

// Where a write stored whose answer was lost put the record: record `id`, or (0) the
// newest one with these bytes. As good a place as can be had when the server cannot be
// asked: the id unknown, every sequence 0.
void stored_place(open_file& f, const uint8_t* rec, int64_t id, stored_record& out) {
    out.id = id;
    out.seqs.assign(f.layout.keys.size(), 0);
    std::string cols = "id";
    for (size_t k = 0; k < f.layout.keys.size(); ++k) cols += ", s" + std::to_string(k);
    const std::string table = state().link.identifier(f.name), rid = text_of(id);
    if (table.empty()) return;
    outcome o =
        id > 0
            ? state().link.run("SELECT " + cols + " FROM " + table + " WHERE id = $1::bigint", {param::text(rid)})
            : state().link.run(
                  "SELECT " + cols + " FROM " + table + " WHERE data = $1::bytea ORDER BY id DESC LIMIT 1",
                  {param::bytes(rec, f.layout.record_length)});
    if (!o.ok || PQntuples(o.rows.get()) != 1) return;
    out.id = int_at(o.rows.get(), 0, 0);
    for (size_t k = 0; k < f.layout.keys.size(); ++k)
        out.seqs[k] = int_at(o.rows.get(), 0, static_cast<int>(k) + 1);
}

// A file made before history gets its trigger before its first change here: no change of
// this program goes unrecorded. A role that may not make it (not the tables' owner) has its
// writes refused, with the server's reason told at exit.
int16_t ensure_history(open_file& f) {
    if (f.history_ready) return BS_OK;
    const std::string fid = text_of(f.fid);
    outcome o = run_function(state().link, "SELECT dz_history_on_v2($1::text, $2::int)",
                             {param::text(f.name), param::text(fid)});
    if (!o.ok) {
        if (o.rows) {
            tell_at_exit(platform::shown_message(PQresultErrorMessage(o.rows.get()), pg::server()));
        }
        return BS_IO_ERROR;
    }
    f.history_ready = true;
    return BS_OK;
}

int16_t open_file::insert(const uint8_t* rec, const std::vector<key_bytes>& enc, stored_record& out) {
    const call_scope told;
    open_file& f = *this;
    f.ahead.valid = false;
    const int16_t reclen = f.layout.record_length;
    if (!reach()) return BS_IO_ERROR;
    if (int16_t st = ensure_history(f); st != BS_OK) return st;
    const int keys = f.key_count();
    const std::string fid = text_of(f.fid), dups = bool_array(f.layout, &key_layout_def::duplicates);
    std::vector<param> p = {param::text(f.name), param::text(fid), param::bytes(rec, reclen)};
    for (const auto& e : enc) p.push_back(param::bytes(e.bytes, e.length));
    p.push_back(param::text(dups));
    pg::commit_fate fate;
    outcome o = run_write_function("SELECT st, rid FROM dz_insert_v1($1::text, $2::int, $3::bytea, " +
                                       key_array_sql(4, keys) + ", $" + std::to_string(4 + keys) + "::boolean[])",
                                   p, fate);
    if (fate == pg::commit_fate::stored) {
        // Stored, but its id went with the answer: the newest record with its bytes is it.
        drop_read_aheads(f.fid);
        stored_place(f, rec, 0, out);
        return BS_OK;
    }
    if (!o.ok || PQntuples(o.rows.get()) != 1) return o.ok ? BS_IO_ERROR : status_of(o);
    if (int16_t st = static_cast<int16_t>(int_at(o.rows.get(), 0, 0)); st != BS_OK) return st;
    const int64_t id = int_at(o.rows.get(), 0, 1);
    drop_read_aheads(f.fid);

    out.id = id;
    out.seqs.clear();
    for (const auto& k : f.layout.keys) out.seqs.push_back(k.duplicates ? id : 0);
    return BS_OK;
}

namespace {
// A bytea[] as text: {"\\x0a1b",...}.
void append_bytea(std::string& out, const uint8_t* bytes, int length) {
    static const char hex[] = "0123456789abcdef";
    out += out.size() > 1 ? ",\"\\\\x" : "\"\\\\x";
    for (int i = 0; i < length; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    out += '"';
}
}  // namespace

// All of them in one round trip and one transaction: a bulk import over a slow link.
int16_t open_file::insert_many(const std::vector<const uint8_t*>& records,
                               const std::vector<std::vector<key_bytes>>& keys, std::vector<int16_t>& statuses) {
    const call_scope told;
    open_file& f = *this;
    f.ahead.valid = false;
    statuses.assign(records.size(), BS_IO_ERROR);
    if (records.empty()) return BS_OK;
    if (!reach()) return BS_IO_ERROR;
    if (int16_t st = ensure_history(f); st != BS_OK) return st;
    std::string recs = "{", ks = "{";
    for (size_t i = 0; i < records.size(); ++i) {
        append_bytea(recs, records[i], f.layout.record_length);
        for (const auto& k : keys[i]) append_bytea(ks, k.bytes, k.length);
    }
    recs += "}";
    ks += "}";
    const std::string fid = text_of(f.fid), dups = bool_array(f.layout, &key_layout_def::duplicates);
    pg::commit_fate fate;
    outcome o = run_write_function(
        "SELECT st, row_st, rid FROM dz_insert_many_v1($1::text, $2::int, $3::bytea[], $4::bytea[], $5::boolean[])",
        {param::text(f.name), param::text(fid), param::text(recs), param::text(ks), param::text(dups)}, fate);
    drop_read_aheads(f.fid);
    if (fate == pg::commit_fate::stored) {
        // Stored, but the answer went: every row was, or was a duplicate; ask anew row by row.
        for (size_t i = 0; i < records.size(); ++i) statuses[i] = BS_OK;
        return BS_OK;
    }
    if (!o.ok) return status_of(o);
    const PGresult* r = o.rows.get();
    if (PQntuples(r) != static_cast<int>(records.size())) return BS_IO_ERROR;
    for (int i = 0; i < PQntuples(r); ++i) statuses[static_cast<size_t>(i)] = static_cast<int16_t>(int_at(r, i, 1));
    return BS_OK;
}

int16_t open_file::update(int64_t id, const uint8_t* rec, const std::vector<key_bytes>& enc, stored_record& out) {
    const call_scope told;
    open_file& f = *this;
    f.ahead.valid = false;
    const int16_t reclen = f.layout.record_length;
    if (int16_t st = may_write(f, id); st != BS_OK) return st;
    if (int16_t st = ensure_history(f); st != BS_OK) return st;

    const int keys = f.key_count();
    const std::string fid = text_of(f.fid), rid = text_of(id), rel = id_array(f.held);
    const std::string dups = bool_array(f.layout, &key_layout_def::duplicates);
    const std::string mods = bool_array(f.layout, &key_layout_def::modifiable);
    std::vector<param> p = {param::text(f.name), param::text(fid), param::text(rid),
                            param::text(f.locked == id ? "t" : "f"), param::bytes(rec, reclen)};
    for (const auto& e : enc) p.push_back(param::bytes(e.bytes, e.length));
    p.push_back(param::text(dups));
    p.push_back(param::text(mods));
    p.push_back(param::text(rel));
    const int next = 6 + keys;
    pg::commit_fate fate;
    outcome o = run_write_function(
        "SELECT st, seqs FROM dz_update_v1($1::text, $2::int, $3::bigint, $4::boolean, "
        "$5::bytea, " +
            key_array_sql(6, keys) + ", $" + std::to_string(next) + "::boolean[], $" + std::to_string(next + 1) +
            "::boolean[], $" + std::to_string(next + 2) + "::bigint[])",
        p, fate);
    if (fate == pg::commit_fate::stored) {
        // Stored, but its new sequences went with the answer: read back.
        f.held.clear();
        f.locked = -1;
        drop_read_aheads(f.fid);
        stored_place(f, rec, id, out);
        return BS_OK;
    }
    if (!o.ok || PQntuples(o.rows.get()) != 1) return o.ok ? BS_IO_ERROR : status_of(o);
    if (int16_t st = static_cast<int16_t>(int_at(o.rows.get(), 0, 0)); st != BS_OK) return st;
    // The new sequences, "{0,12,0}": the one of the key positioned on.
    std::vector<int64_t> seqs;
    for (const char* p2 = PQgetvalue(o.rows.get(), 0, 1); *p2;) {
        if (*p2 == '{' || *p2 == ',' || *p2 == '}') {
            ++p2;
            continue;
        }
        char* end = nullptr;
        seqs.push_back(std::strtoll(p2, &end, 10));
        if (end == p2) break;
        p2 = end;
    }
    if (seqs.size() != static_cast<size_t>(keys)) return BS_IO_ERROR;
    f.held.clear();
    f.locked = -1;
    drop_read_aheads(f.fid);
    out.id = id;
    out.seqs = std::move(seqs);
    return BS_OK;
}

int16_t open_file::erase(int64_t id) {
    const call_scope told;
    open_file& f = *this;
    f.ahead.valid = false;
    if (int16_t st = may_write(f, id); st != BS_OK) return st;
    if (int16_t st = ensure_history(f); st != BS_OK) return st;
    const std::string fid = text_of(f.fid), rid = text_of(id), rel = id_array(f.held);
    pg::commit_fate fate;
    outcome o =
        run_write_function("SELECT dz_delete_v1($1::text, $2::int, $3::bigint, $4::boolean, $5::bigint[]) AS st",
                           {param::text(f.name), param::text(fid), param::text(rid),
                            param::text(f.locked == id ? "t" : "f"), param::text(rel)},
                           fate);
    const bool stored = fate == pg::commit_fate::stored;
    if (!stored && (!o.ok || PQntuples(o.rows.get()) != 1)) return o.ok ? BS_IO_ERROR : status_of(o);
    if (int16_t st = stored ? BS_OK : static_cast<int16_t>(int_at(o.rows.get(), 0, 0)); st != BS_OK) return st;
    f.held.clear();
    f.locked = -1;
    drop_read_aheads(f.fid);
    return BS_OK;
}

// The file's read function (pg_schema.h), made once for every user of the database. A
// role that may not make it there (SELECT alone, on a registry made before read
// functions) makes one for `link`'s session alone, which needs no right on the schema and
// writes nothing of the registry; when even that is refused, the server's words say why.
bool make_read_function(open_file& f, pg::connection& link) {
    if (&link == &state().link && !reach()) return false;
    const std::string table = link.identifier(f.name);
    if (table.empty()) return false;
    std::string refused;
    if (!f.session_read) {
        outcome made = link.run_script("BEGIN; " + std::string(pg::CREATE_LOCK_SQL) + "; " +
                                       pg::read_function_sql(f.fid, table, f.key_count()) + "; COMMIT");
        if (made.ok) return true;
        if (link.connected()) (void)link.run_script("ROLLBACK");
        if (!made.is(pg::condition::no_rights)) return false;
        refused = refusal_words(made);
    }
    outcome own = link.run_script(pg::session_read_function_sql(f.fid, table, f.key_count()));
    if (own.ok) {
        f.session_read = true;
        return true;
    }
    if (own.is(pg::condition::no_rights)) {
        const std::string why = "the registry has no read function for " + f.name +
                                " and this role may not make one: " + (refused.empty() ? "" : refused + "; ") +
                                refusal_words(own);
        tell_at_exit(why);
        note_reason(why);
    }
    return false;
}

// Before a snapshot begins (an error inside its transaction would end it): the read
// function is there, or this role reads through one of each session's own.
bool ensure_read_function(open_file& f) {
    if (f.session_read) return true;
    auto& link = state().link;
    const std::string signature =
        pg::read_function_name(f.fid) + "(int, int, bytea, bigint, int, boolean, bigint[], bigint[], bigint, bigint)";
    outcome o = link.run("SELECT to_regprocedure($1) IS NOT NULL", {param::text(signature)});
    if (!o.ok || PQntuples(o.rows.get()) != 1) return false;
    return std::strcmp(PQgetvalue(o.rows.get(), 0, 0), "t") == 0 || make_read_function(f, link);
}

// The call of the file's read function, the registry's or the session's own.
outcome run_read(pg::connection& link, const open_file& f, const std::vector<param>& params) {
    if (f.session_read)
        return link.run_prepared("pg_temp." + pg::read_function_name(f.fid), pg::session_read_call_sql(f.fid), params);
    return link.run_prepared(pg::read_function_name(f.fid), pg::read_call_sql(f.fid), params);
}

// What exact_locked gives when the read function must settle the read.
constexpr int16_t EXACT_UNSETTLED = -1000;

// A locked exact read in one round trip of two prepared statements (pg_schema.h), the
// rules kept as the read function keeps them: the lock first, then the record read again
// in a snapshot begun after it (P3); what is held beyond the record returned last goes
// back, and that record's lock goes back once another is returned (P4); a record another
// open of this process returned is not met here (P6). Settles a record returned or none
// there; anything else (the record held by another, another open's, or the first of the key
// changed between the lock and the re-read) is left to the read function, with `f.held`
// saying what the session holds: EXACT_UNSETTLED.
int16_t exact_locked(open_file& f, const read_request& read, const std::string& others, found_record& row) {
    auto& link = state().link;
    const std::string table = link.identifier(f.name);
    if (table.empty() || read.key < 0 || read.key >= f.key_count()) return EXACT_UNSETTLED;
    const std::string prefix = "dz_exact_" + std::to_string(f.fid) + "_" + std::to_string(read.key);
    // The record returned last counts as held only when its lock is (as in the read function).
    const bool keeps = f.locked >= 0 && std::find(f.held.begin(), f.held.end(), f.locked) != f.held.end();
    const std::string held = id_array(f.held), keep = text_of(keeps ? f.locked : -1);
    const param k = param::bytes(read.search.bytes, read.search.length);
    outcome o = link.run_prepared_steps(
        {{prefix + "_a", pg::exact_lock_sql(f.fid, table, read.key),
          {k, param::text(held), param::text(others), param::text(keep)}},
         {prefix + "_b", pg::exact_reread_sql(f.fid, table, read.key), {k, param::text(keep)}}});
    if (!o.ok) return status_of(o);
    const PGresult* r = o.rows.get();
    if (PQntuples(r) != 1 || PQgetisnull(r, 0, 0)) return BS_IO_ERROR;
    const std::string outcome_text = PQgetvalue(r, 0, 0);
    // The first statement gave back all but the record returned last.
    f.held.assign(keeps ? 1 : 0, f.locked);
    if (outcome_text == "missing") return BS_KEY_NOT_FOUND;
    if (outcome_text == "busy" || outcome_text == "other") return EXACT_UNSETTLED;
    char* end = nullptr;
    const long long id = std::strtoll(outcome_text.c_str(), &end, 10);
    if (!end || *end != '\0' || id < 0) return BS_IO_ERROR;
    if (PQgetisnull(r, 0, 1)) {
        // Locked, but no longer the first of the key: the read function takes it from here.
        if (!keeps || id != f.locked) f.held.push_back(id);
        return EXACT_UNSETTLED;
    }
    found_record x;
    x.id = int_at(r, 0, 1);
    int got = 0;
    const int16_t reclen = f.layout.record_length;
    if (x.id != id || !bytes_at(r, 0, 2, x.rec, reclen, got) || got != reclen ||
        !bytes_at(r, 0, 3, x.k.bytes, MAX_KEY_LENGTH, x.k.length)) {
        if (!keeps || id != f.locked) f.held.push_back(id);
        return BS_IO_ERROR;
    }
    x.s = int_at(r, 0, 4);
    copy_record(row, x, reclen);
    // The second statement gave back the record returned before.
    f.held = {id};
    f.locked = id;
    return BS_OK;
}

// One read on the server: `row` is the record; a locked walk's step also fills the
// read-ahead. Waits (asynchronously, told after half a second) for a record another
// session holds.
int16_t open_file::fetch(const read_request& read, bool lock, found_record& row) {
    open_file& f = *this;
    if (!f.snapshot_link && !reach()) return BS_IO_ERROR;
    pg::connection& link = f.snapshot_link ? *f.snapshot_link : state().link;
    const bool walk = read.kind == READ_NEXT || read.kind == READ_PREV;
    // A snapshot's walk reads ahead too: nothing it read can change under it.
    const bool ahead = lock || f.snapshot_link;
    // A partial read is where a list's walk begins (DZVIEW's): it reads ahead as a walk's
    // first step does, in the walk's order.
    const bool starts_walk = read.kind == READ_GE;
    if (!walk) f.ahead.steps = starts_walk ? 1 : 0;
    const int want = !ahead                ? 1
                     : walk                ? (f.ahead.steps++ == 0 ? WALK_FIRST : WALK_BATCH) + 1
                     : starts_walk         ? WALK_FIRST + 1
                                           : 1;
    std::vector<int64_t> others;
    if (lock) others = settle_others(f);
    const std::string kind_text = text_of(read.kind), key_text = text_of(read.key), s_text = text_of(read.search_s),
                      want_text = text_of(want), others_text = id_array(others);
    const int16_t reclen = f.layout.record_length;
    bool waited = false;
    if (lock && read.kind == READ_EQUAL && want == 1 && !f.snapshot_link) {
        if (int16_t st = exact_locked(f, read, others_text, row); st != EXACT_UNSETTLED) return st;
    }
    for (;;) {
        const std::string held = lock ? id_array(f.held) : "{}";
        const std::string keep = text_of(lock && !waited ? f.locked : -1);
        const std::string waited_for = text_of(lock && waited ? f.locked : -1);
        const std::vector<param> params = {param::text(kind_text),
                                           param::text(key_text),
                                           param::bytes(read.search.bytes, read.search.length),
                                           param::text(s_text),
                                           param::text(want_text),
                                           param::text(lock ? "t" : "f"),
                                           param::text(held),
                                           param::text(others_text),
                                           param::text(keep),
                                           param::text(waited_for)};
        // Inside a snapshot's transaction a refusal has ended it: no second try there.
        outcome o = run_read(link, f, params);
        if (!o.ok && o.is(pg::condition::no_such_function) && !f.snapshot_link && make_read_function(f, link))
            o = run_read(link, f, params);
        if (!o.ok) return status_of(o);
        const PGresult* r = o.rows.get();
        int n = PQntuples(r);
        if (n < 1) return BS_IO_ERROR;
        // A batch that reached the end says so last, after its records.
        const bool at_end = n > 1 && int_at(r, n - 1, 0) == BS_END_OF_FILE;
        if (at_end) --n;
        const int st = static_cast<int>(int_at(r, 0, 0));
        if (st == pg::SERVER_WAIT) {
            // The function gave back all it held; wait for the record, then ask again.
            f.held.clear();
            f.locked = -1;
            const int64_t id = int_at(r, 0, 1);
            const int64_t lock_id = pg::lock_key(f.fid, id);
            const std::string key = text_of(lock_id);
            outcome w = link.run("SELECT pg_advisory_lock($1::bigint)", {param::text(key)}, pg::wait_for::record,
                                 holder_of(link, lock_id));
            // Left with Esc: the session went with the wait, and nothing is held.
            if (w.given_up) return BS_RECORD_IN_USE;
            if (!w.ok) return status_of(w);
            f.held = {id};
            f.locked = id;
            waited = true;
            continue;
        }
        if (st == BS_RECORD_IN_USE) {
            f.held.clear();
            f.locked = -1;
            return BS_RECORD_IN_USE;
        }
        if (st != BS_OK) {
            // Nothing found: the lock held goes only when it came from this read's wait.
            if (lock) {
                const int64_t kept = waited ? -1 : f.locked;
                f.held.assign(kept >= 0 ? 1 : 0, kept);
                f.locked = kept;
            }
            return static_cast<int16_t>(st);
        }
        std::vector<found_record> rows(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto& x = rows[static_cast<size_t>(i)];
            x.id = int_at(r, i, 1);
            int got = 0;
            if (!bytes_at(r, i, 2, x.rec, reclen, got) || got != reclen ||
                !bytes_at(r, i, 3, x.k.bytes, MAX_KEY_LENGTH, x.k.length))
                return BS_IO_ERROR;
            x.s = int_at(r, i, 4);
        }
        copy_record(row, rows[0], reclen);
        if (lock) {
            f.held.clear();
            for (const auto& x : rows) f.held.push_back(x.id);
            f.locked = row.id;
        }
        if (ahead && (rows.size() > 1 || at_end)) {
            f.ahead.valid = true;
            f.ahead.kind = starts_walk ? READ_NEXT : read.kind;
            f.ahead.key = read.key;
            f.ahead.next = 1;
            f.ahead.rows = std::move(rows);
            f.ahead.at_end = at_end;
        }
        return BS_OK;
    }
}

int16_t open_file::find(const read_request& read, bool lock, found_record& row) {
    const call_scope told;
    open_file& f = *this;
    // Good only for the very next read of the walk.
    const bool had_ahead = f.ahead.valid;
    f.ahead.valid = false;
    const bool from_ahead = (lock || f.snapshot_link) && had_ahead && f.ahead.kind == read.kind &&
                            f.ahead.key == read.key;
    if (from_ahead && f.ahead.next < f.ahead.rows.size()) {
        // Locked since it was read (or read in the snapshot); the record returned before
        // stays held until the next round trip gives it back.
        copy_record(row, f.ahead.rows[f.ahead.next++], f.layout.record_length);
        if (lock) f.locked = row.id;
        f.ahead.valid = f.ahead.next < f.ahead.rows.size() || f.ahead.at_end;
    } else if (from_ahead && f.ahead.at_end) {
        // Nothing followed when the batch was read. The record returned last stays held,
        // as when the server says so; what is held beyond it goes at the next round trip.
        return read.not_found;
    } else if (int16_t st = fetch(read, lock, row); st != BS_OK) {
        return st;
    }
    f.lost = -1;
    return BS_OK;
}

int16_t open_file::snapshot(bool on) {
    open_file* f = this;
    if (on == static_cast<bool>(f->snapshot_link)) return BS_OK;
    f->ahead.valid = false;
    if (!on) {
        const bool ended = f->snapshot_link->run_script("COMMIT").ok;
        f->snapshot_link.reset();
        return ended ? BS_OK : BS_IO_ERROR;
    }
    if (!reach()) return BS_IO_ERROR;
    if (!f->held.empty() && unlock_records(f->fid, f->held) == BS_OK) {
        f->held.clear();
        f->locked = -1;
    }
    // An error inside the snapshot's transaction would end it: its read function is made first.
    if (!ensure_read_function(*f)) return BS_IO_ERROR;
    auto snap = std::make_unique<pg::connection>();
    const std::string fid = text_of(f->fid);
    // The first statement after BEGIN fixes the snapshot: the file as it stands now.
    if (!snap->ensure() || (f->session_read && !make_read_function(*f, *snap)) || !snap->run_script("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").ok ||
        !snap->run("SELECT count FROM dz_files WHERE fid = $1::int", {param::text(fid)}).ok)
        return BS_IO_ERROR;
    f->snapshot_link = std::move(snap);
    return BS_OK;
}

int16_t open_file::check(std::string& report) {
    auto say = [&](const std::string& text) { report = text; };
    open_file* f = this;
    f->ahead.valid = false;
    // The count and the rows in one snapshot, or writers at work between them look like a
    // fault: the open's own snapshot when its reads have one, else a transaction of its own.
    if (f->snapshot_link) return check_rows(*f->snapshot_link, *f, say);
    if (!reach()) return BS_IO_ERROR;
    auto& link = state().link;
    if (!link.run_script("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").ok) return BS_IO_ERROR;
    const int16_t st = check_rows(link, *f, say);
    if (link.connected()) (void)link.run_script("COMMIT");  // read only: nothing to keep or lose
    return st;
}

int16_t check_rows(pg::connection& link, open_file& f_, const std::function<void(const std::string&)>& say) {
    open_file* f = &f_;
    const std::string fid = text_of(f->fid);
    outcome counters = link.run("SELECT seq, count FROM dz_files WHERE fid = $1::int", {param::text(fid)});
    if (!counters.ok || PQntuples(counters.rows.get()) != 1) {
        say("the catalog has no entry for this file");
        return BS_IO_ERROR;
    }
    const int64_t seq = int_at(counters.rows.get(), 0, 0), count = int_at(counters.rows.get(), 0, 1);
    const int keys = f->key_count();
    std::string cols = "id, data";
    for (int k = 0; k < keys; ++k) cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    outcome all = link.run("SELECT " + cols + " FROM " + link.identifier(f->name) + " ORDER BY id");
    if (!all.ok) {
        say("the records table cannot be read");
        return BS_IO_ERROR;
    }
    const PGresult* r = all.rows.get();
    const int n = PQntuples(r);
    if (n != count) {
        say("record count " + std::to_string(count) + " in the catalog, " + std::to_string(n) + " records stored");
        return BS_IO_ERROR;
    }
    const int16_t reclen = f->layout.record_length;
    std::vector<uint8_t> rec(static_cast<size_t>(reclen));
    std::vector<key_bytes> enc;
    for (int i = 0; i < n; ++i) {
        const int64_t id = int_at(r, i, 0);
        const std::string which = "record " + std::to_string(id) + ": ";
        int got = 0;
        if (id < 1 || id > seq) {
            say(which + "id beyond the file's last id " + std::to_string(seq));
            return BS_IO_ERROR;
        }
        if (!bytes_at(r, i, 1, rec.data(), reclen, got) || got != reclen) {
            say(which + "not " + std::to_string(reclen) + " bytes long");
            return BS_IO_ERROR;
        }
        enc.resize(f->layout.keys.size());
        for (size_t k = 0; k < enc.size(); ++k) record_key(f->layout.keys[k], rec.data(), enc[k]);
        for (int k = 0; k < keys; ++k) {
            key_bytes stored;
            const auto& want = enc[static_cast<size_t>(k)];
            if (!bytes_at(r, i, 2 + 2 * k, stored.bytes, MAX_KEY_LENGTH, stored.length) ||
                stored.length != want.length ||
                std::memcmp(stored.bytes, want.bytes, static_cast<size_t>(want.length)) != 0) {
                say(which + "key " + std::to_string(k + 1) + " does not match the record");
                return BS_IO_ERROR;
            }
            const int64_t s = int_at(r, i, 3 + 2 * k);
            const bool dup = f->layout.keys[static_cast<size_t>(k)].duplicates;
            if (dup ? (s < 1 || s > seq) : s != 0) {
                say(which + "key " + std::to_string(k + 1) + " has a sequence out of range");
                return BS_IO_ERROR;
            }
        }
    }
    return BS_OK;
}

}  // namespace

int16_t open_file::history_state(bool& on) {
    const call_scope told;
    on = false;
    if (!reach()) return BS_IO_ERROR;
    outcome o = state().link.run(
        "SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(quote_ident($1)) AND tgname = 'dz_history'",
        {param::text(name)});
    if (!o.ok || PQntuples(o.rows.get()) != 1) return BS_IO_ERROR;
    on = int_at(o.rows.get(), 0, 0) == 1;
    return BS_OK;
}

int16_t open_file::history_list(const std::string& since, std::vector<history_entry>& entries) {
    const call_scope told;
    entries.clear();
    bool on = false;
    if (int16_t st = history_state(on); st != BS_OK || !on) return st;
    const std::string fid_text = text_of(fid);
    const std::string from = since.empty() ? "-infinity" : since;
    outcome o = state().link.run(
        "SELECT id, to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), who,"
        " coalesce(host(client), '[local]'), reported, op, before, after FROM dz_history"
        " WHERE fid = $1::int AND at >= $2::timestamptz ORDER BY id DESC",
        {param::text(fid_text), param::text(from)});
    if (!o.ok) return BS_IO_ERROR;
    const PGresult* r = o.rows.get();
    for (int i = 0; i < PQntuples(r); ++i) {
        history_entry e;
        e.id = int_at(r, i, 0);
        e.time = PQgetvalue(r, i, 1);
        // The server's role and the client's address; the local user only as the client reported it.
        e.who = std::string(PQgetvalue(r, i, 2)) + "@" + PQgetvalue(r, i, 3);
        if (!PQgetisnull(r, i, 4)) e.who += " (reported: " + std::string(PQgetvalue(r, i, 4)) + ")";
        const std::string op = PQgetvalue(r, i, 5);
        e.op = op == "add" ? history_op::add : op == "change" ? history_op::change : history_op::remove;
        uint8_t bytes[MAX_RECORD_LENGTH];
        int n = 0;
        e.has_before = !PQgetisnull(r, i, 6) && bytes_at(r, i, 6, bytes, MAX_RECORD_LENGTH, n);
        if (e.has_before) e.before.assign(bytes, bytes + n);
        e.has_after = !PQgetisnull(r, i, 7) && bytes_at(r, i, 7, bytes, MAX_RECORD_LENGTH, n);
        if (e.has_after) e.after.assign(bytes, bytes + n);
        entries.push_back(std::move(e));
    }
    return BS_OK;
}

int16_t open_file::history_prune(const std::string& before, int64_t& removed) {
    const call_scope told;
    removed = 0;
    bool on = false;
    if (int16_t st = history_state(on); st != BS_OK || !on) return st;
    const std::string fid_text = text_of(fid);
    outcome o = state().link.run("DELETE FROM dz_history WHERE fid = $1::int AND at < $2::timestamptz",
                                 {param::text(fid_text), param::text(before)});
    if (!o.ok) {
        // Only a role that owns the registry may remove its history: said in the server's words.
        if (o.is(pg::condition::no_rights)) {
            const char* words = o.rows ? PQresultErrorField(o.rows.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            note_reason(platform::shown_message(words ? words : "permission denied", pg::server()));
            return BS_ACCESS_DENIED;
        }
        return BS_IO_ERROR;
    }
    removed = std::strtoll(PQcmdTuples(o.rows.get()), nullptr, 10);
    return BS_OK;
}

int16_t open_file::publish_view(const record_view& view) {
    const call_scope told;
    if (!reach()) return BS_IO_ERROR;
    auto& link = state().link;
    const std::string records = view.records, history = view.history;
    outcome have =
        link.run("SELECT to_regclass(quote_ident($1)) IS NOT NULL AND to_regclass(quote_ident($2)) IS NOT NULL",
                 {param::text(records), param::text(history)});
    if (!have.ok || PQntuples(have.rows.get()) != 1) return BS_IO_ERROR;
    if (PQgetvalue(have.rows.get(), 0, 0)[0] == 't') return BS_OK;
    // The views read through our functions: installed in this session already (a create
    // just made the file), or now; and again should they have gone since.
    const std::string script =
        "BEGIN;" + std::string(pg::CREATE_LOCK_SQL) + ";" + pg::views_sql(link, name, fid, view) + "COMMIT";
    const bool installed = state().installed == link.session() && link.session() != 0;
    if (!installed && !install_now()) return BS_IO_ERROR;
    outcome made = link.run_script(script);
    if (!made.ok && installed && made.is(pg::condition::no_such_function)) {
        (void)link.run_script("ROLLBACK");
        if (!install_now()) return BS_IO_ERROR;
        made = link.run_script(script);
    }
    if (!made.ok) {
        (void)link.run_script("ROLLBACK");
        // A role that may not make views in the schema still edits; the views wait for one that may.
        return made.is(pg::condition::no_rights) ? BS_ACCESS_DENIED : BS_IO_ERROR;
    }
    return BS_OK;
}

record_engine& postgres_engine(const std::string& server) {
    // Never destroyed: its exit words are asked for once every static object is gone.
    static auto* engine = new postgres_engine_impl;
    // Pointed at another server (a process that runs many tests, each on a database of its
    // own): the session on the old one goes, with every lock it held.
    if (server != pg::server()) state().link.close();
    pg::use_server(server);
    return *engine;
}


uint64_t postgres_round_trips() { return state().link.round_trips(); }


}  // namespace dz
