// What users feel over a network link: the server engine reached through a delaying TCP
// proxy (no delay, a 1 ms and a 5 ms round trip, half each way) against a peer that
// speaks to the same server over the same proxy, and the local engine against SQLite's
// own tools, all in one run:
//   - DZVIEW's list of 1 099 area codes, the real program in a pseudo-terminal, from the
//     Enter of the empty partial search to the last row of its first page drawn, with
//     the round trips the proxy saw;
//   - an exact read against a prepared read that takes its advisory lock;
//   - `dzfile import` of the shipped sample against `psql \copy` and `sqlite3 .import`;
//   - a locked db_get_next on SQLite against stepping the same seek in one read transaction.
// Each goal is printed as met or not met; the exit status is 1 when one is not met.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "apps/common/area_file/area_code.h"
#include "bench/pty_screen.h"
#include "runtime/data/access/db.h"
#include "runtime/data/engines/postgres/postgres_engine.h"
#include "runtime/data/engines/sqlite/record_sql.h"
#include "runtime/data/record/btrv.h"
#include "tests/toolkit/delay_proxy.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace {

using clock_type = std::chrono::steady_clock;
using dz::test::delay_proxy;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

constexpr int LINKS_US[] = {0, 1000, 5000};
constexpr int LINK_COUNT = 3;
constexpr int VIEW_CODES = 1099;  // every 3-character area code, -99 to 999
constexpr int VIEW_RUNS = 7;
constexpr int EXACT_READS = 1000;
constexpr int EXACT_BLOCK = 20;
constexpr int IMPORT_RUNS = 7;
constexpr int WALK_PASSES = 50;

std::string program_path(const char* name) { return std::string(DZ_BIN_DIR) + "/" + name; }

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The cluster's loopback listener, as make bench names it in DZ_TEST_PG_TCP.
struct server {
    std::string host, user, password, admin;
    int port = 0;
    std::string passfile;  // ours, for any port of the host: the proxy's too

    std::string conninfo(int at_port, const std::string& db) const {
        return "host=" + host + " port=" + std::to_string(at_port) + " user=" + user + " dbname=" + db +
               " passfile=" + passfile + " connect_timeout=10";
    }
};

bool parse_server(const char* conninfo, const std::string& scratch, server& out) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo, &err);
    if (!opts) {
        std::fprintf(stderr, "DZ_TEST_PG_TCP: %s\n", err ? err : "cannot be parsed");
        PQfreemem(err);
        return false;
    }
    std::string pass;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val) continue;
        const std::string k = o->keyword;
        if (k == "host") out.host = o->val;
        if (k == "port") out.port = std::atoi(o->val);
        if (k == "user") out.user = o->val;
        if (k == "passfile") pass = o->val;
    }
    PQconninfoFree(opts);
    // The cluster's passfile names its own port; the proxy listens on another.
    std::ifstream in(pass);
    std::string line;
    std::getline(in, line);
    out.password = line.substr(line.rfind(':') + 1);
    out.passfile = scratch + "/pgpass";
    {
        std::ofstream pf(out.passfile);
        pf << out.host << ":*:*:" << out.user << ":" << out.password << "\n";
    }
    std::filesystem::permissions(out.passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    out.admin = out.conninfo(out.port, "postgres");
    return !out.host.empty() && out.port > 0 && !out.password.empty();
}

bool run_sql(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    if (ok) {
        PGresult* r = PQexec(c, sql.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok) std::fprintf(stderr, "%s: %s", sql.c_str(), PQresultErrorMessage(r));
        PQclear(r);
    } else {
        std::fprintf(stderr, "%s", PQerrorMessage(c));
    }
    PQfinish(c);
    return ok;
}

bool fresh_database(const server& s, const std::string& name) {
    return run_sql(s.admin, "DROP DATABASE IF EXISTS " + name) && run_sql(s.admin, "CREATE DATABASE " + name);
}

// Runs `fn` in a child process of its own (the engine is chosen once per process) with
// DZ_SERVER set (or unset for ""), in `dir`; what it wrote into `out` comes back.
template <typename T, typename Fn>
bool in_child(const std::string& dz_server, const std::string& dir, T& out, Fn fn) {
    int p[2];
    if (::pipe(p) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(1);
        if (dz_server.empty())
            ::unsetenv("DZ_SERVER");
        else
            ::setenv("DZ_SERVER", dz_server.c_str(), 1);
        dz::platform::use_memory_display();
        dz::platform::use_scripted_keys();
        T result{};
        const bool ok = fn(result);
        if (ok) (void)!::write(p[1], &result, sizeof result);
        ::_exit(ok ? 0 : 1);
    }
    ::close(p[1]);
    const bool got = ::read(p[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The 1 099-code registry, written through the engine of the process.
bool fill_registry() {
    const int16_t slot = dz::db_open("DZFILE", dz::DZFILE_RECORD_LENGTH, dz::DB_OPEN_REPLACE, dz::dzfile_keys);
    if (slot < 0) return false;
    uint8_t r[dz::DZFILE_RECORD_LENGTH];
    for (int ac = -99; ac <= 999; ++ac) {
        std::memset(r, 0, sizeof r);
        dz::ac_set(r, static_cast<int16_t>(ac));
        std::memcpy(r + dz::STATE_POS, "ZZ", 2);
        const std::string city = "CITY " + std::to_string(ac);
        std::memcpy(r + dz::CITY_POS, city.data(), city.size());
        if (dz::db_add(slot, r) != 0) return false;
    }
    dz::db_close(slot);
    return true;
}

// DZVIEW's empty partial search by area code: ms from the Enter to the first page's last
// row ("-85", the 15th code), and the round trips the proxy saw meanwhile.
bool view_list(const std::string& dz_server, const std::string& dir, delay_proxy* proxy, double& ms,
               double& trips) {
    dz::bench::pty_screen s(program_path("dzview"), dir, {{"DZ_SERVER", dz_server}});
    if (!s.wait_for(0, "Key Selection", 20000)) return false;
    s.send("a");
    if (!s.wait_for(0, "Type of Key Match", 20000)) return false;
    s.send("p");
    s.settle(100, 5000);
    s.send("-99");  // from the lowest code: the whole registry
    s.settle(100, 5000);
    if (proxy) proxy->reset_counts();
    const auto start = clock_type::now();
    s.send("\r");
    if (!s.wait_for(19, " -85 ", 30000)) {
        std::fprintf(stderr, "dzview's list did not show:\n%s\n", s.dump().c_str());
        return false;
    }
    ms = ms_since(start);
    trips = proxy ? static_cast<double>(proxy->round_trips()) : -1;
    s.send("\x1b");
    return s.wait_exit(10000) == 0;
}

struct exact_figures {
    double engine_us = 0, engine_trips = 0, peer_us = 0;
};

int16_t random_code(std::mt19937& rng) {
    return static_cast<int16_t>(static_cast<int>(rng() % VIEW_CODES) - 99);
}

// Exact reads through the engine and the peer's prepared read with its advisory lock over
// the same link (one statement that gives back the lock before and takes the next), timed
// in alternating blocks: what else the machine does falls on both alike. Each figure is
// the median of its blocks.
bool exact_reads(const std::string& conninfo, exact_figures& out) {
    // The engine linked in, not the module a program loads: its round trips are counted here.
    dz::btrv_use_engine(&dz::postgres_engine(conninfo));
    std::mt19937 rng(99);
    const int16_t slot = dz::db_open("DZFILE", dz::DZFILE_RECORD_LENGTH, dz::DB_OPEN_EXISTING, dz::dzfile_keys);
    if (slot < 0) return false;
    dz::db_set_key(slot, dz::BY_AREA_CODE);

    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) return false;
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    // The stored keys, so the peer reads by the same index the engine does.
    PGresult* keys = PQexecParams(c, "SELECT k0 FROM dialzone.\"DZFILE.DAT\" ORDER BY k0", 0, nullptr, nullptr, nullptr,
                                  nullptr, 1);
    if (PQresultStatus(keys) != PGRES_TUPLES_OK || PQntuples(keys) != VIEW_CODES) {
        std::fprintf(stderr, "the stored keys: %s\n", PQresultErrorMessage(keys));
        return false;
    }
    PGresult* prep = PQprepare(c, "peer_read",
                               "SELECT pg_advisory_unlock($2::bigint), r.id, r.data, pg_advisory_lock(r.id) "
                               "FROM dialzone.\"DZFILE.DAT\" r WHERE r.k0 = $1",
                               2, nullptr);
    const bool prepared = PQresultStatus(prep) == PGRES_COMMAND_OK;
    PQclear(prep);
    if (!prepared) return false;

    uint8_t r[dz::DZFILE_RECORD_LENGTH];
    const auto engine_block = [&] {
        for (int i = 0; i < EXACT_BLOCK; ++i) {
            std::memset(r, 0, sizeof r);
            dz::ac_set(r, random_code(rng));
            if (dz::db_get_exact(slot, r) != 0) return false;
        }
        return true;
    };
    std::string last = "-1";
    const auto peer_block = [&] {
        for (int i = 0; i < EXACT_BLOCK; ++i) {
            const int row = static_cast<int>(rng() % VIEW_CODES);
            const char* values[2] = {PQgetvalue(keys, row, 0), last.c_str()};
            const int lengths[2] = {PQgetlength(keys, row, 0), 0};
            const int formats[2] = {1, 0};
            PGresult* res = PQexecPrepared(c, "peer_read", 2, values, lengths, formats, 0);
            const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1;
            if (ok) last = PQgetvalue(res, 0, 1);
            PQclear(res);
            if (!ok) return false;
        }
        return true;
    };
    // Each side's first calls (a statement prepared, a plan cached) are not what a user waits on.
    bool ok = engine_block() && peer_block();
    std::vector<double> engine_us, peer_us;
    const uint64_t t0 = dz::postgres_round_trips();
    for (int b = 0; b < EXACT_READS / EXACT_BLOCK && ok; ++b) {
        // Which goes first alternates too.
        for (int side = 0; side < 2 && ok; ++side) {
            const bool engine = (side == 0) == (b % 2 == 0);
            const auto start = clock_type::now();
            ok = engine ? engine_block() : peer_block();
            (engine ? engine_us : peer_us).push_back(ms_since(start) * 1000 / EXACT_BLOCK);
        }
    }
    out.engine_trips = static_cast<double>(dz::postgres_round_trips() - t0) / EXACT_READS;
    out.engine_us = median(engine_us);
    out.peer_us = median(peer_us);
    dz::db_unlock(slot);
    dz::db_close(slot);
    PQclear(keys);
    PQfinish(c);
    return ok;
}

// Runs a program to its end, its output discarded: ms, or -1 when it failed.
double timed_run(const std::vector<std::string>& argv, const std::string& dir, const std::string& dz_server) {
    const auto start = clock_type::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        if (dz_server.empty())
            ::unsetenv("DZ_SERVER");
        else
            ::setenv("DZ_SERVER", dz_server.c_str(), 1);
        // dzfile says what it did on standard error; a failure shows in the status.
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = ms_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        return -1;
    }
    return ms;
}

struct walk_figures {
    double locked_us = 0, seek_us = 0;
};

// Locked walks of the whole registry by area code, and the same seeks stepped by one
// prepared statement in one read transaction, a pass of each in turn (which goes first
// alternates): what else the machine does falls on both alike. Each figure is the median
// of its passes, a record's cost.
bool local_walk(walk_figures& out) {
    if (!fill_registry()) return false;
    const int16_t slot = dz::db_open("DZFILE", dz::DZFILE_RECORD_LENGTH, dz::DB_OPEN_EXISTING, dz::dzfile_keys);
    if (slot < 0) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* first = nullptr;
    sqlite3_stmt* next = nullptr;
    sqlite3_prepare_v2(db, dz::read_sql(dz::READ_FIRST, 0).c_str(), -1, &first, nullptr);
    sqlite3_prepare_v2(db, dz::read_sql(dz::READ_NEXT, 0).c_str(), -1, &next, nullptr);
    if (!first || !next) return false;

    uint8_t r[dz::DZFILE_RECORD_LENGTH];
    const auto locked_pass = [&]() -> long {
        long n = 0;
        dz::db_set_key(slot, dz::BY_AREA_CODE);
        std::memset(r, 0, sizeof r);
        dz::ac_set(r, -32768);
        if (dz::db_get_partial(slot, r) != 0) return -1;
        while (dz::db_get_next(slot, r) == 0) ++n;
        return n;
    };
    uint8_t sink[dz::DZFILE_RECORD_LENGTH];
    uint8_t k[256];
    const auto seek_pass = [&]() -> long {
        long m = 0;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        if (sqlite3_step(first) != SQLITE_ROW) return -1;
        int klen = sqlite3_column_bytes(first, 2);
        std::memcpy(k, sqlite3_column_blob(first, 2), static_cast<size_t>(klen));
        sqlite3_int64 s = sqlite3_column_int64(first, 3);
        sqlite3_reset(first);
        for (;;) {
            sqlite3_bind_blob(next, 1, k, klen, SQLITE_STATIC);
            sqlite3_bind_int64(next, 2, s);
            if (sqlite3_step(next) != SQLITE_ROW) break;
            std::memcpy(sink, sqlite3_column_blob(next, 1), sizeof sink);
            klen = sqlite3_column_bytes(next, 2);
            std::memcpy(k, sqlite3_column_blob(next, 2), static_cast<size_t>(klen));
            s = sqlite3_column_int64(next, 3);
            sqlite3_reset(next);
            ++m;
        }
        sqlite3_reset(next);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return m;
    };
    const long whole = VIEW_CODES - 1;
    bool ok = locked_pass() == whole && seek_pass() == whole;  // first passes warm the caches
    std::vector<double> locked_us, seek_us;
    for (int pass = 0; pass < WALK_PASSES && ok; ++pass)
        for (int side = 0; side < 2 && ok; ++side) {
            const bool locked = (side == 0) == (pass % 2 == 0);
            const auto start = clock_type::now();
            const long n = locked ? locked_pass() : seek_pass();
            (locked ? locked_us : seek_us).push_back(ms_since(start) * 1000 / static_cast<double>(whole));
            if (n != whole) {
                std::fprintf(stderr, "the %s saw %ld records of %ld\n", locked ? "locked walk" : "seeks", n, whole);
                ok = false;
            }
        }
    out.locked_us = median(locked_us);
    out.seek_us = median(seek_us);
    dz::db_unlock(slot);
    dz::db_close(slot);
    sqlite3_finalize(first);
    sqlite3_finalize(next);
    sqlite3_close(db);
    return ok;
}

std::string scratch_dir(const std::string& parent, const std::string& name) {
    const std::string d = parent + "/" + name;
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

std::string cell(double v, int decimals) {
    if (v < 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

struct link_figures {
    double view_ms = -1, view_trips = -1;
    exact_figures exact{-1, -1, -1};
    double import_ms = -1, copy_ms = -1;
};

int sample_rows() {
    std::ifstream in(DZ_SAMPLE_CSV);
    std::string line;
    int n = -1;  // the header
    while (std::getline(in, line))
        if (!line.empty()) ++n;
    return n;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/dz_link_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string scratch = tmpl;
    const std::string dzfile = program_path("dzfile");
    const std::string sample = DZ_SAMPLE_CSV;
    bool failed = false;

    // The local engine: import and walk.
    std::vector<double> imports, peers;
    for (int i = 0; i < IMPORT_RUNS; ++i) {
        const std::string d = scratch_dir(scratch, "sqlite_import");
        imports.push_back(timed_run({dzfile, "import", sample}, d, ""));
        peers.push_back(timed_run({"sqlite3", "peer.db", ".import --csv " + sample + " peer"}, d, ""));
    }
    const double local_import = median(imports), local_copy = median(peers);
    walk_figures walk{-1, -1};
    if (!in_child("", scratch_dir(scratch, "sqlite_walk"), walk, local_walk)) {
        std::fprintf(stderr, "the local walk failed\n");
        failed = true;
    }
    double local_view = -1, dummy = -1;
    {
        int ok = 0;
        const std::string d = scratch_dir(scratch, "sqlite_view");
        in_child("", d, ok, [](int& r) { return (r = fill_registry()); });
        if (!ok || !view_list("", d, nullptr, local_view, dummy)) failed = true;
    }

    // The server engine over each link.
    link_figures links[LINK_COUNT];
    const char* tcp = std::getenv("DZ_TEST_PG_TCP");
    server srv;
    bool have_server = tcp && parse_server(tcp, scratch, srv);
    if (!tcp) std::printf("(no PostgreSQL cluster: run through make bench for the server figures)\n");
    if (have_server && fresh_database(srv, "dz_link_view")) {
        int ok = 0;
        in_child(srv.conninfo(srv.port, "dz_link_view"), scratch, ok, [](int& r) { return (r = fill_registry()); });
        if (!ok) {
            std::fprintf(stderr, "the server registry could not be written\n");
            have_server = false;
            failed = true;
        }
    }
    for (int l = 0; have_server && l < LINK_COUNT; ++l) {
        delay_proxy proxy(srv.host, srv.port, std::chrono::microseconds(LINKS_US[l]));
        if (!proxy.started()) {
            failed = true;
            break;
        }
        link_figures& f = links[l];
        // No delay is the server's own loopback listener: the proxy's hops would hide what a
        // call costs. Its round trips are counted through the proxy in a run of their own.
        const bool direct = LINKS_US[l] == 0;
        const int port = direct ? srv.port : proxy.port();
        const std::string view_server = srv.conninfo(port, "dz_link_view");
        std::vector<double> ms, trips;
        for (int i = 0; i < VIEW_RUNS; ++i) {
            double m = 0, t = 0;
            if (!view_list(view_server, scratch, direct ? nullptr : &proxy, m, t)) {
                failed = true;
                break;
            }
            ms.push_back(m);
            trips.push_back(t);
        }
        f.view_ms = median(ms);
        f.view_trips = median(trips);
        if (direct) {
            double m = 0;
            if (!view_list(srv.conninfo(proxy.port(), "dz_link_view"), scratch, &proxy, m, f.view_trips))
                failed = true;
        }
        if (!in_child(view_server, scratch, f.exact,
                      [&](exact_figures& e) { return exact_reads(view_server, e); })) {
            std::fprintf(stderr, "exact reads failed\n");
            failed = true;
        }
        imports.clear();
        peers.clear();
        for (int i = 0; i < IMPORT_RUNS; ++i) {
            if (!fresh_database(srv, "dz_link_import")) break;
            const std::string at = srv.conninfo(port, "dz_link_import");
            imports.push_back(timed_run({dzfile, "import", sample}, scratch, at));
            peers.push_back(timed_run({"psql", "-q", "-X", at, "-c",
                                       "CREATE TABLE peer (area_code int, state text, major_city text)", "-c",
                                       "\\copy peer FROM '" + sample + "' CSV HEADER"},
                                      scratch, ""));
        }
        f.import_ms = median(imports);
        f.copy_ms = median(peers);
        failed = failed || f.import_ms < 0 || f.copy_ms < 0;
    }
    if (have_server) run_sql(srv.admin, "DROP DATABASE IF EXISTS dz_link_import");
    if (have_server) run_sql(srv.admin, "DROP DATABASE IF EXISTS dz_link_view");

    const int bound = dz::POSTGRES_READ_AHEAD_MAX;
    const int rows = sample_rows();
    std::printf("\nthe server over a delaying proxy (round trip; half each way; no delay: the server's loopback"
                " listener), %d area codes, sample of %d rows\n",
                VIEW_CODES, rows);
    std::printf("%-40s%12s%12s%12s\n", "", "no delay", "1 ms", "5 ms");
    struct line {
        const char* label;
        double link_figures::*value;
        double exact_figures::*exact;
        int decimals;
    };
    const line lines[] = {
        {"dzview list from the Enter (ms)", &link_figures::view_ms, nullptr, 1},
        {"dzview list round trips", &link_figures::view_trips, nullptr, 0},
        {"exact read (us)", nullptr, &exact_figures::engine_us, 1},
        {"  peer: prepared read + lock (us)", nullptr, &exact_figures::peer_us, 1},
        {"  round trips per exact read", nullptr, &exact_figures::engine_trips, 2},
        {"dzfile import of the sample (ms)", &link_figures::import_ms, nullptr, 0},
        {"  peer: psql \\copy (ms)", &link_figures::copy_ms, nullptr, 0},
    };
    for (const auto& ln : lines) {
        std::printf("%-40s", ln.label);
        for (const auto& f : links)
            std::printf("%12s", cell(ln.value ? f.*ln.value : f.exact.*ln.exact, ln.decimals).c_str());
        std::printf("\n");
    }
    std::printf("\nthe local engine (SQLite)\n");
    std::printf("%-40s%12s\n", "dzview list from the Enter (ms)", cell(local_view, 1).c_str());
    std::printf("%-40s%12s\n", "dzfile import of the sample (ms)", cell(local_import, 1).c_str());
    std::printf("%-40s%12s\n", "  peer: sqlite3 .import (ms)", cell(local_copy, 1).c_str());
    std::printf("%-40s%12s\n", "locked db_get_next (us a record)", cell(walk.locked_us, 2).c_str());
    std::printf("%-40s%12s\n", "  peer: the seek in one read transaction", cell(walk.seek_us, 2).c_str());

    const int trip_goal = (VIEW_CODES + bound - 1) / bound + 3;
    std::printf("\ngoals (read-ahead bound B = %d)\n", bound);
    bool all = !failed;
    auto goal = [&](bool measured, bool met, const std::string& text) {
        std::printf("  %-66s %s\n", text.c_str(), !measured ? "not measured" : met ? "met" : "NOT met");
        all = all && measured && met;
    };
    if (have_server) {
        for (int l = 0; l < LINK_COUNT; ++l)
            goal(links[l].view_trips >= 0, links[l].view_trips <= trip_goal,
                 "dzview list at " + cell(LINKS_US[l] / 1000.0, 0) + " ms: " + cell(links[l].view_trips, 0) +
                     " round trips, at most " + std::to_string(trip_goal));
        goal(links[2].view_ms >= 0, links[2].view_ms <= 90,
             "dzview list over 5 ms: " + cell(links[2].view_ms, 1) + " ms, at most 90");
        goal(links[1].view_ms >= 0, links[1].view_ms <= 30,
             "dzview list over 1 ms: " + cell(links[1].view_ms, 1) + " ms, at most 30");
        const exact_figures& e = links[0].exact;
        goal(e.engine_us > 0 && e.peer_us > 0, e.engine_us <= 1.5 * e.peer_us,
             "exact read, no delay: " + cell(e.peer_us > 0 ? e.engine_us / e.peer_us : -1, 2) +
                 "x of the prepared read, at most 1.5x");
        const link_figures& w = links[2];
        goal(w.import_ms > 0 && w.copy_ms > 0, w.import_ms <= 3 * w.copy_ms,
             "import over 5 ms: " + cell(w.copy_ms > 0 ? w.import_ms / w.copy_ms : -1, 1) +
                 "x of psql \\copy, at most 3x");
    }
    goal(local_import > 0 && local_copy > 0, local_import <= 3 * local_copy,
         "import on SQLite: " + cell(local_copy > 0 ? local_import / local_copy : -1, 1) +
             "x of sqlite3 .import, at most 3x");
    goal(walk.locked_us > 0 && walk.seek_us > 0, walk.locked_us <= 2.5 * walk.seek_us,
         "locked db_get_next on SQLite: " + cell(walk.seek_us > 0 ? walk.locked_us / walk.seek_us : -1, 1) +
             "x of the seek in one read transaction, at most 2.5x");
    std::filesystem::remove_all(scratch);
    return all ? 0 : 1;
}
