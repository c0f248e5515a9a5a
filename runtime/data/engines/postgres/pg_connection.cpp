#include "runtime/data/engines/postgres/pg_connection.h"

#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "runtime/data/record/engine_wait.h"
#include "runtime/platform/secrets.h"

namespace dz::pg {

namespace {

constexpr const char* OWN_SCHEMA = "dialzone";

// Our defaults where the connection string says nothing: a dead server or network must
// end a connect or a wait, never hang the program (keepalives: about 25 s to notice).
struct default_setting {
    const char* keyword;
    const char* value;
    const char* env;  // the libpq variable that would set it instead, if any
};
constexpr default_setting defaults[] = {
    {"connect_timeout", "10", "PGCONNECT_TIMEOUT"},
    {"keepalives", "1", nullptr},
    {"keepalives_idle", "10", nullptr},
    {"keepalives_interval", "5", nullptr},
    {"keepalives_count", "3", nullptr},
    {"tcp_user_timeout", "30000", nullptr},
    {"fallback_application_name", "dialzone:<local user>", nullptr},
};

// The same watch on the server's end of the link, as settings of our session there; and
// each statement sees what was committed before it began, whatever the database's or the
// role's default isolation says: a locked read's call on the server reads the record again
// after it took its lock (P3), which a snapshot from the call's start would not show.
constexpr default_setting server_side[] = {
    {"tcp_keepalives_idle", "10", nullptr},
    {"tcp_keepalives_interval", "5", nullptr},
    {"tcp_keepalives_count", "3", nullptr},
    {"tcp_user_timeout", "30000", nullptr},
    {"default_transaction_isolation", "read\\ committed", nullptr},
};

constexpr double DEFAULT_ANSWER_LIMIT_S = 15;

constexpr const char* APPLICATION = "dialzone";

// The local user's login name, as the server's application name may hold it: printable
// ASCII only, cut to leave room in the server's 63 bytes.
std::string local_user() {
    std::string name;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) name = pw->pw_name;
    if (name.empty())
        if (const char* v = std::getenv("LOGNAME")) name = v;
    std::string out;
    for (char c : name)
        if (c > ' ' && c < 127 && out.size() < 40) out += c;
    return out.empty() ? "?" : out;
}

struct options_free {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using parsed_options = std::unique_ptr<PQconninfoOption, options_free>;

parsed_options parse(const std::string& conninfo, std::string* error) {
    char* err = nullptr;
    parsed_options opts(PQconninfoParse(conninfo.c_str(), &err));
    if (!opts && error) *error = err ? err : "not a connection string";
    PQfreemem(err);
    return opts;
}

std::string value_of(const PQconninfoOption* opts, const char* keyword) {
    for (const auto* o = opts; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val) return o->val;
    return {};
}

}  // namespace

std::string holder_words(const std::string& role, const std::string& application, const std::string& address) {
    auto printable = [](const std::string& v) {
        std::string out;
        for (char c : v) out += c >= ' ' && c < 127 ? c : '?';
        return out;
    };
    const std::string prefix = std::string(APPLICATION) + ":";
    const std::string user = application.rfind(prefix, 0) == 0 ? printable(application.substr(prefix.size())) : "";
    std::string words = user.empty() ? printable(role) : user;
    if (!user.empty() && !role.empty() && user != role) words += " (" + printable(role) + ")";
    if (!address.empty()) words += " at " + printable(address);
    return words;
}

condition condition_of(const std::string& sqlstate) {
    static constexpr struct {
        const char* code;
        condition c;
    } table[] = {
        {"42883", condition::no_such_function}, {"23505", condition::duplicate_key},
        {"42P01", condition::no_such_table},    {"3F000", condition::no_such_schema},
        {"42P07", condition::table_exists},     {"42501", condition::no_rights},
    };
    for (const auto& row : table)
        if (sqlstate == row.code) return row.c;
    return condition::other;
}

namespace {
std::string& server_info() {
    static std::string info;
    return info;
}

// The library's words on a string it cannot read quote that string, and a URI's quoted
// piece may be its password however malformed: the secrets it names are masked, and for a
// URI every quoted piece of it too.
std::string unreadable_words(const std::string& error, const std::string& info) {
    std::string words = error;
    const bool uri = info.rfind("postgresql://", 0) == 0 || info.rfind("postgres://", 0) == 0;
    for (size_t open = words.find('"'); uri && open != std::string::npos; open = words.find('"', open + 1)) {
        const size_t close = words.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string piece = words.substr(open + 1, close - open - 1);
        if (piece.size() > 1 && info.find(piece) != std::string::npos) {
            words.replace(open + 1, piece.size(), "...");
            open += 4;
        } else {
            open = close;
        }
    }
    return platform::shown_message(words, info);
}

// A statement's parameters as libpq takes them, in three arrays.
struct libpq_params {
    explicit libpq_params(const std::vector<param>& params) {
        for (const auto& p : params) {
            values.push_back(p.data);
            lengths.push_back(p.length);
            formats.push_back(p.binary ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(values.size()); }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
};
}  // namespace

void use_server(const std::string& info) { server_info() = info; }
const std::string& server() { return server_info(); }

bool connection::ensure() {
    if (connected() && PQstatus(conn_) == CONNECTION_OK) return true;
    close();
    const std::string& info = server();
    failure_place_.clear();
    if (info.empty()) {
        reason_ = failure_words_ = "DZ_SERVER is not set";
        return false;
    }
    std::string error;
    parsed_options opts = parse(info, &error);
    if (!opts) {
        reason_ = failure_words_ = "DZ_SERVER: " + unreadable_words(error, info);
        return false;
    }
    std::vector<const char*> keys, values;
    // Who is at this end, for the notice of another user who waits on our record.
    const std::string app = std::string(APPLICATION) + ":" + local_user();
    for (const auto& d : defaults) {
        if (d.env && std::getenv(d.env)) continue;
        keys.push_back(d.keyword);
        values.push_back(std::strcmp(d.keyword, "fallback_application_name") == 0 ? app.c_str() : d.value);
    }
    keys.push_back("dbname");
    values.push_back(info.c_str());
    // Our schema unless the connection's options choose a search path.
    std::string options = value_of(opts.get(), "options");
    if (options.empty())
        if (const char* o = std::getenv("PGOPTIONS")) options = o;
    own_schema_.clear();
    const std::string given_options = options;
    if (options.find("search_path") == std::string::npos) {
        own_schema_ = OWN_SCHEMA;
        options += std::string(options.empty() ? "" : " ") + "-c search_path=" + OWN_SCHEMA;
    }
    // The server's side of the link watched as ours is: a session whose client vanished
    // (and its record locks) goes within about a minute, not the system's two hours.
    for (const auto& d : server_side)
        if (given_options.find(d.keyword) == std::string::npos)
            options += std::string(options.empty() ? "" : " ") + "-c " + d.keyword + "=" + d.value;
    keys.push_back("options");
    values.push_back(options.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // The password (from the string, PGPASSWORD or a password file) will be in this
    // process's memory from here on.
    platform::keep_out_of_dumps();
    ++round_trips_;
    reason_.clear();
    conn_ = PQconnectStartParams(keys.data(), values.data(), 1);
    // Where it went, taken now: a wait given up closes the link, and with it these names.
    const auto place_of = [](PGconn* c) {
        const char* host = c ? PQhost(c) : nullptr;
        const char* db = c ? PQdb(c) : nullptr;
        return platform::escaped_text(host && *host ? host : "local socket") + ", " +
               platform::escaped_text(db && *db ? db : "?");
    };
    failure_place_ = place_of(conn_);
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD || !connect_wait()) {
        failure_words_ = reason_.empty()
                             ? platform::shown_message(conn_ ? PQerrorMessage(conn_) : "out of memory", info)
                             : reason_;
        if (reason_.empty()) reason_ = platform::shown_conninfo(info) + ": " + failure_words_;
        if (conn_) failure_place_ = place_of(conn_);
        close();
        return false;
    }
    failure_place_.clear();
    // Sends never block: a link that stops taking data is a wait like any other.
    if (PQsetnonblocking(conn_, 1) != 0) {
        reason_ = platform::shown_conninfo(info) + ": " + platform::shown_message(PQerrorMessage(conn_), info);
        close();
        return false;
    }
    // Notices (an unlock of a lock no longer held, a table that was already there) are
    // nobody's business on a text screen.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    pid_ = ::getpid();
    reason_.clear();
    ++session_;
    return true;
}

bool connection::connected() const { return conn_ && pid_ == ::getpid(); }

void connection::close() {
    // A forked child shares its parent's socket: it must say nothing on it (a goodbye
    // would end the parent's session), only let go of its copy.
    if (conn_ && pid_ != ::getpid()) ::close(PQsocket(conn_));
    // The goodbye must not wait on a link that takes nothing.
    if (conn_) (void)PQsetnonblocking(conn_, 1);
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

std::chrono::milliseconds answer_limit() {
    double seconds = DEFAULT_ANSWER_LIMIT_S;
    if (const char* v = std::getenv("DZ_SERVER_TIMEOUT"); v && *v) {
        char* end = nullptr;
        const double given = std::strtod(v, &end);
        // Nonsense keeps the default: a typo must not make every wait endless or instant.
        if (end && *end == '\0' && given >= 0.1 && given <= 86400) seconds = given;
    }
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

void connection::give_up(bool asked, bool tell) {
    const long long limit_s = (answer_limit().count() + 999) / 1000;
    reason_ = asked ? "the wait for the server was given up"
                    : "the server did not answer within " + std::to_string(limit_s) + " s";
    if (tell) lost_reason_ = reason_;
    close();
}

bool connection::connect_wait() {
    engine_wait wait(wait_cause::server);
    const auto limit = answer_limit();
    for (;;) {
        const PostgresPollingStatusType st = PQconnectPoll(conn_);
        if (st == PGRES_POLLING_OK) return true;
        if (st == PGRES_POLLING_FAILED) return false;
        if (!wait.go_on()) {
            give_up(true, false);
            return false;
        }
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(wait.elapsed());
        if (spent >= limit) {
            give_up(false, false);
            return false;
        }
        const auto ask = std::chrono::duration_cast<std::chrono::milliseconds>(wait.until_ask());
        const int timeout = static_cast<int>(std::min(ask, limit - spent).count()) + 1;
        pollfd p{PQsocket(conn_), static_cast<short>(st == PGRES_POLLING_WRITING ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR) return false;
    }
}

std::string connection::identifier(const std::string& name) {
    if (!conn_) return {};
    char* q = PQescapeIdentifier(conn_, name.c_str(), name.size());
    std::string out = q ? q : "";
    PQfreemem(q);
    return out;
}

outcome connection::run(const std::string& sql, const std::vector<param>& params, wait_for what,
                        const std::string& holder) {
    outcome o;
    if (!connected()) {
        o.lost = true;
        return o;
    }
    const libpq_params lp(params);
    ++round_trips_;
    if (!PQsendQueryParams(conn_, sql.c_str(), lp.count(), nullptr, lp.values.data(), lp.lengths.data(),
                           lp.formats.data(), 0)) {
        o.lost = PQstatus(conn_) == CONNECTION_BAD;
        if (o.lost) close();
        return o;
    }
    return await(what, holder, nullptr);
}

outcome connection::pipeline_end(bool queued, outcome o, const pipeline_state& pl) {
    if (!queued || o.lost || !pl.synced) {
        if (!o.lost && conn_) close();  // a pipeline left half read cannot be used again
        o.ok = false;
        o.lost = true;
        return o;
    }
    (void)PQexitPipelineMode(conn_);
    if (pl.refused) {
        o.ok = false;
        o.sqlstate = pl.refusal;
    }
    return o;
}

outcome connection::run_prepared(const std::string& name, const std::string& sql, const std::vector<param>& params,
                                 wait_for what, const std::string& holder) {
    outcome o;
    if (!connected()) {
        o.lost = true;
        return o;
    }
    if (prepared_session_ != session_) {
        prepared_.clear();
        prepared_session_ = session_;
    }
    const libpq_params lp(params);
    ++round_trips_;
    if (prepared_.count(name) == 0) {
        // Prepared and run in one round trip: the first query of the pipeline prepares.
        pipeline_state pl;
        const bool queued =
            PQenterPipelineMode(conn_) &&
            PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(params.size()), nullptr) &&
            PQsendQueryPrepared(conn_, name.c_str(), lp.count(), lp.values.data(), lp.lengths.data(),
                                lp.formats.data(), 0) &&
            PQpipelineSync(conn_);
        if (queued) o = await(what, holder, &pl);
        o = pipeline_end(queued, std::move(o), pl);
        if (o.ok) prepared_.insert(name);
        return o;
    }
    if (!PQsendQueryPrepared(conn_, name.c_str(), lp.count(), lp.values.data(), lp.lengths.data(),
                             lp.formats.data(), 0)) {
        o.lost = PQstatus(conn_) == CONNECTION_BAD;
        if (o.lost) close();
        return o;
    }
    return await(what, holder, nullptr);
}

outcome connection::run_prepared_steps(const std::vector<prepared_step>& steps) {
    outcome o;
    if (!connected()) {
        o.lost = true;
        return o;
    }
    if (prepared_session_ != session_) {
        prepared_.clear();
        prepared_session_ = session_;
    }
    ++round_trips_;
    pipeline_state pl;
    bool queued = PQenterPipelineMode(conn_) != 0;
    int queries = 0;
    std::vector<std::string> made;
    for (const auto& s : steps) {
        if (!queued || prepared_.count(s.name)) continue;
        queued = PQsendPrepare(conn_, s.name.c_str(), s.sql.c_str(), static_cast<int>(s.params.size()), nullptr);
        made.push_back(s.name);
        ++queries;
    }
    for (const auto& s : steps) {
        if (!queued) break;
        const libpq_params lp(s.params);
        queued = PQsendQueryPrepared(conn_, s.name.c_str(), lp.count(), lp.values.data(), lp.lengths.data(),
                                     lp.formats.data(), 0);
        ++queries;
    }
    queued = queued && PQpipelineSync(conn_);
    pl.kept = queries - 1;
    if (queued) o = await(wait_for::answer, {}, &pl);
    o = pipeline_end(queued, std::move(o), pl);
    if (o.ok)
        for (const auto& name : made) prepared_.insert(name);
    return o;
}

outcome connection::run_script(const std::string& sql) {
    outcome o;
    if (!connected()) {
        o.lost = true;
        return o;
    }
    ++round_trips_;
    if (!PQsendQuery(conn_, sql.c_str())) {
        o.lost = PQstatus(conn_) == CONNECTION_BAD;
        if (o.lost) close();
        return o;
    }
    return await(wait_for::answer, {}, nullptr);
}

outcome connection::run_write(const std::string& sql, const std::vector<param>& params, commit_fate& fate) {
    // A write the function refused (its status not 0) is rolled back by the guard, so that
    // a committed transaction always means a change stored. Not a constant: the planner
    // would fold one and fail every write.
    static const char* const GUARD = "SELECT 1 / (current_setting('dialzone.write_status')::int = 0)::int";
    const std::string wrapped =
        "SELECT w.*, set_config('dialzone.write_status', w.st::text, true) FROM (" + sql + ") w";
    fate = commit_fate::answered;
    outcome o;
    if (!connected()) {
        o.lost = true;
        fate = commit_fate::not_stored;
        return o;
    }
    const libpq_params lp(params);
    ++round_trips_;
    // One implicit transaction, committed at the sync: its id first, flushed back at once,
    // so that a session lost before the answer leaves the server something to ask about.
    const int backend = PQbackendPID(conn_);
    pipeline_state pl;
    const bool queued =
        PQenterPipelineMode(conn_) &&
        PQsendQueryParams(conn_, "SELECT txid_current()", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQsendFlushRequest(conn_) &&
        PQsendQueryParams(conn_, wrapped.c_str(), lp.count(), nullptr, lp.values.data(), lp.lengths.data(),
                          lp.formats.data(), 0) &&
        PQsendQueryParams(conn_, GUARD, 0, nullptr, nullptr, nullptr, nullptr, 0) && PQpipelineSync(conn_);
    if (queued) o = await(wait_for::answer, {}, &pl);
    if (queued && !o.lost && pl.synced) {
        (void)PQexitPipelineMode(conn_);
        return o;
    }
    // The sync never left, or the server refused the first query: nothing was committed.
    if (!queued || !pl.sent || pl.refused) {
        fate = commit_fate::not_stored;
    } else if (pl.txid.empty()) {
        fate = commit_fate::unknown;
    } else {
        fate = settle(pl.txid, backend);
    }
    if (connected() && conn_ && PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) close();
    o.ok = false;
    o.lost = true;
    o.rows.reset();
    return o;
}

commit_fate connection::settle(const std::string& txid, int old_backend) {
    const std::string lost_why = lost_reason_;
    // A session of its own: the old one is gone or will be made to go.
    close();
    if (!ensure()) {
        lost_reason_ = lost_why;
        return commit_fate::unknown;
    }
    const std::string pid = std::to_string(old_backend);
    commit_fate fate = commit_fate::unknown;
    // The old session may still be at work on it (a server process stopped or slow): it
    // is given a moment, then ended, so that its transaction cannot commit behind our back.
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (attempt == 20) (void)run("SELECT pg_terminate_backend($1::int)", {param::text(pid)});
        outcome st = run("SELECT txid_status($1::bigint)", {param::text(txid)});
        if (!st.ok || PQntuples(st.rows.get()) != 1 || PQgetisnull(st.rows.get(), 0, 0)) break;
        const std::string v = PQgetvalue(st.rows.get(), 0, 0);
        if (v == "committed") {
            fate = commit_fate::stored;
            break;
        }
        if (v == "aborted") {
            fate = commit_fate::not_stored;
            break;
        }
        ::usleep(100000);
    }
    const char* words = fate == commit_fate::stored       ? "; the change was stored"
                        : fate == commit_fate::not_stored ? "; the change was not stored"
                                                          : "; the change may or may not have been stored";
    lost_reason_ = (lost_why.empty() ? std::string("the connection to the server was lost") : lost_why) + words;
    return fate;
}

outcome connection::await(wait_for what, const std::string& holder, pipeline_state* pl) {
    outcome o;
    engine_wait wait(what == wait_for::record ? wait_cause::record : wait_cause::server);
    wait.set_holder(holder);
    // A record another user holds is waited for as long as he keeps it; the server's
    // answer only as long as the limit allows.
    const bool limited = what == wait_for::answer;
    const auto limit = answer_limit();
    result failed;  // the first error of a script, which is what it came to
    const int fd = PQsocket(conn_);
    for (;;) {
        const int unsent = PQflush(conn_);
        if (unsent == 0 && pl) pl->sent = true;
        if (unsent < 0 || !PQconsumeInput(conn_)) break;
        bool done = false;
        while (!PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r) {
                // In a pipeline the end of one query's results; the sync's ends them all.
                if (pl) {
                    ++pl->query;
                    continue;
                }
                done = true;
                break;
            }
            const ExecStatusType st = PQresultStatus(r);
            if (pl && st == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                pl->synced = true;
                done = true;
                break;
            }
            if (pl && pl->query != pl->kept) {
                // The transaction's id first; last the guard, whose error a refusal makes.
                if (pl->query == 0 && st == PGRES_TUPLES_OK && PQntuples(r) == 1) pl->txid = PQgetvalue(r, 0, 0);
                // The server's own error for the first query (a session it is ending, say):
                // nothing after it ran. One made up by the client when the link broke says
                // nothing of the server, and has no SQLSTATE.
                if (pl->query == 0 && st == PGRES_FATAL_ERROR && PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
                    pl->refused = true;
                    pl->refusal = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                }
                PQclear(r);
                continue;
            }
            if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && !failed)
                failed.reset(r);
            else
                o.rows.reset(r);
        }
        if (done) break;
        if (!wait.go_on() || (limited && wait.elapsed() >= limit)) {
            o.given_up = true;
            o.asked = wait.stopped();
            break;
        }
        const auto ask = std::chrono::duration_cast<std::chrono::milliseconds>(wait.until_ask());
        auto timeout = ask;
        if (limited)
            timeout = std::min(ask, limit - std::chrono::duration_cast<std::chrono::milliseconds>(wait.elapsed()));
        pollfd p{fd, static_cast<short>(POLLIN | (unsent == 1 ? POLLOUT : 0)), 0};
        const int n = ::poll(&p, 1, static_cast<int>(timeout.count()) + 1);
        if (n < 0 && errno != EINTR) break;
    }
    if (o.given_up) {
        // The statement's fate is the server's now; the session goes, as a lost one would.
        give_up(o.asked, what == wait_for::answer);
        o.rows.reset();
        o.lost = true;
        return o;
    }
    if (failed) o.rows = std::move(failed);
    if (o.rows) {
        const ExecStatusType st = PQresultStatus(o.rows.get());
        o.ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
        if (const char* code = PQresultErrorField(o.rows.get(), PG_DIAG_SQLSTATE)) o.sqlstate = code;
    }
    if (PQstatus(conn_) == CONNECTION_BAD) {
        o.ok = false;
        o.lost = true;
        lost_reason_ =
            "the connection to the server was lost: " + platform::shown_message(PQerrorMessage(conn_), server());
        close();
    }
    return o;
}

}  // namespace dz::pg
