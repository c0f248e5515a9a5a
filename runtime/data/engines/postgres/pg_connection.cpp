#include "runtime/data/engines/postgres/pg_connection.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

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
    {"fallback_application_name", "dialzone", nullptr},
};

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

bool connection::ensure() {
    if (connected() && PQstatus(conn_) == CONNECTION_OK) return true;
    close();
    const char* env = std::getenv("DZ_SERVER");
    const std::string info = env ? env : "";
    if (info.empty()) {
        reason_ = "DZ_SERVER is not set";
        return false;
    }
    std::string error;
    parsed_options opts = parse(info, &error);
    if (!opts) {
        reason_ = "DZ_SERVER: " + platform::shown_message(error, "");
        return false;
    }
    std::vector<const char*> keys, values;
    for (const auto& d : defaults) {
        if (d.env && std::getenv(d.env)) continue;
        keys.push_back(d.keyword);
        values.push_back(d.value);
    }
    keys.push_back("dbname");
    values.push_back(info.c_str());
    // Our schema unless the connection's options choose a search path.
    std::string options = value_of(opts.get(), "options");
    if (options.empty())
        if (const char* o = std::getenv("PGOPTIONS")) options = o;
    own_schema_.clear();
    if (options.find("search_path") == std::string::npos) {
        own_schema_ = OWN_SCHEMA;
        options += std::string(options.empty() ? "" : " ") + "-c search_path=" + OWN_SCHEMA;
        keys.push_back("options");
        values.push_back(options.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // The password (from the string, PGPASSWORD or a password file) will be in this
    // process's memory from here on.
    platform::keep_out_of_dumps();
    ++round_trips_;
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        reason_ =
            platform::shown_conninfo(info) + ": " +
            platform::shown_message(conn_ ? PQerrorMessage(conn_) : "out of memory", info);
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
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

std::string connection::identifier(const std::string& name) {
    if (!conn_) return {};
    char* q = PQescapeIdentifier(conn_, name.c_str(), name.size());
    std::string out = q ? q : "";
    PQfreemem(q);
    return out;
}

outcome connection::run(const std::string& sql, const std::vector<param>& params, bool tell_wait) {
    outcome o;
    if (!connected()) {
        o.lost = true;
        return o;
    }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params) {
        values.push_back(p.data);
        lengths.push_back(p.length);
        formats.push_back(p.binary ? 1 : 0);
    }
    ++round_trips_;
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                           lengths.data(), formats.data(), 0)) {
        o.lost = PQstatus(conn_) == CONNECTION_BAD;
        if (o.lost) close();
        return o;
    }
    return await(tell_wait);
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
    return await(false);
}

outcome connection::await(bool tell_wait) {
    outcome o;
    std::optional<engine_wait> wait;
    if (tell_wait) wait.emplace();
    result failed;  // the first error of a script, which is what it came to
    const int fd = PQsocket(conn_);
    for (;;) {
        if (!PQconsumeInput(conn_)) break;
        bool done = false;
        while (!PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r) {
                done = true;
                break;
            }
            const ExecStatusType st = PQresultStatus(r);
            if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && !failed)
                failed.reset(r);
            else
                o.rows.reset(r);
        }
        if (done) break;
        int timeout = -1;
        if (wait && !wait->check()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait->until_notice());
            timeout = static_cast<int>(left.count()) + 1;
        }
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, timeout);
        if (n < 0 && errno != EINTR) break;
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
        close();
    }
    return o;
}

}  // namespace dz::pg
