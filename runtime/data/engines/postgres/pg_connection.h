// The PostgreSQL engine's one connection to the server the engine was given: connected on
// first use with TCP keepalives on both ends, statements sent and their results awaited
// by polling the socket, every wait under a deadline (DZ_SERVER_TIMEOUT seconds, 15 by
// default) and told through the wait hook after half a second, so it can be left with
// Esc; a wait given up or a lost connection closes the session, and the next use
// connects anew. Counts its round trips.
#pragma once
#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dz::pg {

struct result_free {
    void operator()(PGresult* r) const { PQclear(r); }
};
using result = std::unique_ptr<PGresult, result_free>;

// One parameter of a statement: text, or bytes sent as binary (bytea).
struct param {
    const char* data;
    int length;
    bool binary;
    // The text must outlive the statement's run: a named string or a literal.
    static param text(const std::string& s) { return {s.c_str(), static_cast<int>(s.size()), false}; }
    static param text(const char* s) { return {s, static_cast<int>(std::strlen(s)), false}; }
    static param text(std::string&&) = delete;
    static param bytes(const void* p, int n) { return {static_cast<const char*>(p), n, true}; }
};

// What a statement waits for: the server's answer, for as long as the limit allows, or a
// record lock another session holds, for as long as it holds it.
enum class wait_for : uint8_t { answer, record };

// What became of a write whose answer did not come (see run_write).
enum class commit_fate : uint8_t {
    answered,    // the server answered: the outcome says what came of it
    stored,      // the answer was lost, but the server committed it
    not_stored,  // the answer was lost, and nothing of it was committed
    unknown,     // the answer was lost, and not even the server can tell
};

// The server's conditions the engine tells apart, by their SQLSTATE (one table, in
// pg_connection.cpp); every other code is `other`.
enum class condition : uint8_t {
    other,
    no_such_function,  // 42883: a function of ours missing from this database
    duplicate_key,     // 23505: a unique index refused the value
    no_such_table,     // 42P01
    no_such_schema,    // 3F000
    table_exists,      // 42P07
    no_rights,         // 42501: the role may not do it
};
condition condition_of(const std::string& sqlstate);

// What a statement came to.
struct outcome {
    result rows;            // the last result (null when the connection failed)
    bool ok = false;        // command or tuples
    bool lost = false;      // the connection is gone
    bool given_up = false;  // ... because the wait for the answer was given up:
    bool asked = false;     // by the user (Esc), else at the limit
    std::string sqlstate;   // five characters, or empty

    bool is(condition c) const { return condition_of(sqlstate) == c; }
};

// The server every connection reaches: a libpq connection string or URI, given once by
// whoever chose the engine.
void use_server(const std::string& info);
const std::string& server();

class connection {
public:
    connection() = default;
    ~connection() { close(); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Connects when not connected. False when the server cannot be reached or refuses;
    // reason() then says why, with any password removed.
    bool ensure();
    bool connected() const;
    // Counts up with every new session: locks of an older session are gone.
    uint64_t session() const { return session_; }
    const std::string& reason() const { return reason_; }
    // After ensure() failed: the server asked for ("host, database") and what it, or the
    // link, said, apart; "" for a place when none was asked (DZ_SERVER unset or malformed).
    const std::string& failure_place() const { return failure_place_; }
    const std::string& failure_words() const { return failure_words_; }
    // The schema our objects live in when the connection's options chose none ("" then:
    // the connection's own search path decides).
    const std::string& own_schema() const { return own_schema_; }

    // Sends one statement and waits for its result; `holder` names who holds the record
    // a wait_for::record statement waits for ("" unknown).
    outcome run(const std::string& sql, const std::vector<param>& params = {}, wait_for what = wait_for::answer,
                const std::string& holder = {});
    // A statement that writes, in a transaction of its own, one round trip; its result's
    // column `st` is its status, and a status other than 0 leaves nothing committed. When
    // the session is lost before the answer (a wait given up, a server process killed),
    // the server is asked on a new session whether the transaction committed, by the id
    // it took first; `fate` says what came of it.
    outcome run_write(const std::string& sql, const std::vector<param>& params, commit_fate& fate);
    // As run, through a statement prepared once per session under `name`: planned by the
    // server the first time a session runs it (one round trip more), never again.
    outcome run_prepared(const std::string& name, const std::string& sql, const std::vector<param>& params,
                         wait_for what = wait_for::answer, const std::string& holder = {});
    // Prepared statements run one after the other in one round trip (each prepared once per
    // session, in the same round trip); the outcome is the last one's. Each runs in a snapshot
    // of its own, begun after the one before it ended. The first one's error stops the rest.
    struct prepared_step {
        std::string name, sql;
        std::vector<param> params;
    };
    outcome run_prepared_steps(const std::vector<prepared_step>& steps);
    // Several statements in one string, one round trip, no parameters.
    outcome run_script(const std::string& sql);

    // Quotes a name as an SQL identifier ("" when it cannot be quoted).
    std::string identifier(const std::string& name);

    uint64_t round_trips() const { return round_trips_; }
    void close();
    // Why a session of this process was lost since the last call ("" when none was), and
    // forgets it.
    static std::string take_lost_reason() { return std::exchange(lost_reason_, {}); }

private:
    struct pipeline_state {
        int query = 0;         // the query whose results come now
        int kept = 1;          // the query whose result is the outcome
        bool synced = false;   // the sync's result came: every query was answered
        bool sent = false;     // every byte went out
        std::string txid;      // what the first query gave
        bool refused = false;  // the server refused the first query: nothing ran
        std::string refusal;   // its SQLSTATE
    };
    outcome await(wait_for what, const std::string& holder, pipeline_state* pl);
    // What a pipelined call comes to once answered (or not): a lost pipeline closes the
    // session, a refused first query is its SQLSTATE.
    outcome pipeline_end(bool queued, outcome o, const pipeline_state& pl);
    commit_fate settle(const std::string& txid, int old_backend);
    bool connect_wait();
    // Ends a wait that took too long or that the user left (`asked`): the session goes,
    // and with `tell` the reason is kept for take_lost_reason.
    void give_up(bool asked, bool tell);

    PGconn* conn_ = nullptr;
    std::set<std::string> prepared_;  // statements prepared in session prepared_session_
    uint64_t prepared_session_ = 0;
    int pid_ = 0;  // the process that connected
    uint64_t session_ = 0;
    uint64_t round_trips_ = 0;
    std::string reason_;
    std::string failure_place_;
    std::string failure_words_;
    // One for the process: a snapshot's own session lost is told as the main one is.
    static inline std::string lost_reason_;
    std::string own_schema_;
};

// How long a wait for the server's answer may last: DZ_SERVER_TIMEOUT seconds, else 15.
std::chrono::milliseconds answer_limit();

// Who holds a record, from the holder's session as the server shows it to us: the local
// user its program reported and its role when that differs, and its address when shown
// ("ann", "ann (team) at 10.0.0.7", "team" for a session that reported no user).
std::string holder_words(const std::string& role, const std::string& application, const std::string& address);

}  // namespace dz::pg
