// The PostgreSQL engine's one connection to the server named by DZ_SERVER: connected on
// first use with a connect timeout and TCP keepalives, statements sent and their results
// awaited by polling the socket (so a long wait can be told through the wait hook), a
// lost connection noticed and replaced on the next use, and a count of round trips.
#pragma once
#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

// What a statement came to.
struct outcome {
    result rows;           // the last result (null when the connection failed)
    bool ok = false;       // command or tuples
    bool lost = false;     // the connection is gone
    std::string sqlstate;  // five characters, or empty
};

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
    // The schema our objects live in when the connection's options chose none ("" then:
    // the connection's own search path decides).
    const std::string& own_schema() const { return own_schema_; }

    // Sends one statement and waits for its result. With `tell_wait`, a wait longer than
    // half a second is told through the wait hook.
    outcome run(const std::string& sql, const std::vector<param>& params = {}, bool tell_wait = false);
    // Several statements in one string, one round trip, no parameters.
    outcome run_script(const std::string& sql);

    // Quotes a name as an SQL identifier ("" when it cannot be quoted).
    std::string identifier(const std::string& name);

    uint64_t round_trips() const { return round_trips_; }
    void close();

private:
    outcome await(bool tell_wait);

    PGconn* conn_ = nullptr;
    int pid_ = 0;  // the process that connected
    uint64_t session_ = 0;
    uint64_t round_trips_ = 0;
    std::string reason_;
    std::string own_schema_;
};

}  // namespace dz::pg
