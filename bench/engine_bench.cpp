// The record manager on each engine side by side: SQLite in a scratch directory, and
// PostgreSQL on the Unix socket and over loopback TCP of the private cluster `make bench`
// starts (DZ_TEST_PG, DZ_TEST_PG_TCP): inserts per second, db_get_next per record, exact
// read, open, and round trips per operation; then the goal check of DZVIEW's empty
// partial search over 1 000 area codes, timed from the Enter that starts it.
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apps/common/area_file/area_code.h"
#include "apps/inquiry/view.h"
#include "runtime/data/access/db.h"
#include "runtime/data/engines/postgres/postgres_engine.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace {

using clock_type = std::chrono::steady_clock;

double micros_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

constexpr int RECORDS = 5000;
constexpr int READS = 1000;
constexpr int OPENS = 20;
constexpr int VIEW_RECORDS = 1000;
constexpr int16_t bench_keys[] = {0, 2, 0, 1, 0, 2, 2, 1, 0, 0, 4, 15, 1, 0, 0, -1};
const char* const states[] = {"AK", "AL", "AZ", "CA", "CO", "FL", "GA", "IL", "MA", "NJ", "NY", "TX", "WA"};
const char* const syllables[] = {"NEW", "SAN", "PORT", "FORT", "LAKE", "ARK", "BURG", "VILLE", "TON", "DALE"};

struct engine_run {
    const char* name;
    std::string server;  // DZ_SERVER's database part; "" for SQLite
};

// What one engine measured; round trips are -1 where the engine has none.
struct figures {
    bool ok = false;
    double inserts_per_s = 0, next_us = 0, exact_us = 0, open_us = 0;
    double insert_trips = -1, next_trips = -1, exact_trips = -1, open_trips = -1;
    double view_ms = 0, view_trips = -1;
};

void make_record(uint8_t* r, int ac, std::mt19937& rng) {
    std::memset(r, 0, dz::DZFILE_RECORD_LENGTH);
    dz::ac_set(r, static_cast<int16_t>(ac));
    std::memcpy(r + dz::STATE_POS, states[rng() % 13], 2);
    std::string city;
    while (city.size() < 10) city += syllables[rng() % 10];
    std::memcpy(r + dz::CITY_POS, city.data(), std::min<size_t>(city.size(), dz::CITY_LEN));
}

bool server_engine() { return std::getenv("DZ_SERVER") != nullptr; }
double trips() { return server_engine() ? static_cast<double>(dz::postgres_round_trips()) : 0; }
double per(double trips_done, int n) { return server_engine() ? trips_done / n : -1; }

// The record-manager figures, in the engine this process chose.
bool measure(figures& out) {
    std::mt19937 rng(12345);
    int16_t slot = dz::db_open("BENCH", dz::DZFILE_RECORD_LENGTH, dz::DB_OPEN_REPLACE, bench_keys);
    if (slot < 0) return false;
    uint8_t r[dz::DZFILE_RECORD_LENGTH];
    double t0 = trips();
    auto start = clock_type::now();
    for (int i = 0; i < RECORDS; ++i) {
        make_record(r, i + 1, rng);
        if (dz::db_add(slot, r) != 0) return false;
    }
    const double insert_us = micros_since(start);
    out.inserts_per_s = RECORDS / (insert_us / 1e6);
    out.insert_trips = per(trips() - t0, RECORDS);

    dz::db_set_key(slot, dz::BY_CITY);
    std::memset(r, 0, sizeof r);
    if (dz::db_get_partial(slot, r) != 0) return false;
    int n = 0;
    t0 = trips();
    start = clock_type::now();
    while (dz::db_get_next(slot, r) == 0) ++n;
    out.next_us = micros_since(start) / n;
    out.next_trips = per(trips() - t0, n);
    dz::db_unlock(slot);

    dz::db_set_key(slot, dz::BY_AREA_CODE);
    t0 = trips();
    start = clock_type::now();
    for (int i = 0; i < READS; ++i) {
        std::memset(r, 0, sizeof r);
        dz::ac_set(r, static_cast<int16_t>(rng() % RECORDS + 1));
        if (dz::db_get_exact(slot, r) != 0) return false;
    }
    out.exact_us = micros_since(start) / READS;
    out.exact_trips = per(trips() - t0, READS);
    dz::db_unlock(slot);
    dz::db_close(slot);

    t0 = trips();
    start = clock_type::now();
    for (int i = 0; i < OPENS; ++i) {
        slot = dz::db_open("BENCH", dz::DZFILE_RECORD_LENGTH, dz::DB_OPEN_EXISTING, bench_keys);
        if (slot < 0) return false;
        dz::db_close(slot);
    }
    out.open_us = micros_since(start) / OPENS;
    out.open_trips = per(trips() - t0, OPENS);
    return true;
}

// DZVIEW's browse over 1 000 area codes: the key (area code), the match (partial) and
// an empty value ended by Enter, then Esc in the list. Timed and counted from the Enter:
// the key selection before it costs no round trip.
bool measure_view(figures& out) {
    std::mt19937 rng(777);
    int16_t slot = dz::db_open("DZFILE", dz::DZFILE_RECORD_LENGTH, dz::DB_OPEN_REPLACE, bench_keys);
    if (slot < 0) return false;
    uint8_t r[dz::DZFILE_RECORD_LENGTH];
    for (int i = 0; i < VIEW_RECORDS; ++i) {
        make_record(r, 100 + i, rng);
        if (dz::db_add(slot, r) != 0) return false;
    }
    dz::db_close(slot);
    dz::view_open_files();
    if (dz::view_slot < 0) return false;
    auto& keys = dz::platform::use_scripted_keys();
    keys.push_text("ap\r");
    keys.push(27, 1);
    const double t0 = trips();
    const auto start = clock_type::now();
    if (dz::view_browse() != 0) return false;
    out.view_ms = micros_since(start) / 1000;
    out.view_trips = server_engine() ? trips() - t0 : -1;
    dz::view_close_files();
    return true;
}

// A database of its own for the run, through the cluster's maintenance database.
bool fresh_database(const std::string& admin, const std::string& name) {
    PGconn* c = PQconnectdb(admin.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    for (const std::string& sql : {"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name}) {
        if (!ok) break;
        PGresult* res = PQexec(c, sql.c_str());
        ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok) std::fprintf(stderr, "%s: %s", sql.c_str(), PQresultErrorMessage(res));
        PQclear(res);
    }
    PQfinish(c);
    return ok;
}

// Runs the figures of one engine in a child process of its own (the engine is chosen
// once per process), in a scratch directory.
figures run(const engine_run& e) {
    figures out;
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return out;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fd[0]);
        char tmpl[] = "/tmp/dz_engine_bench_XXXXXX";
        if (!::mkdtemp(tmpl) || ::chdir(tmpl) != 0) ::_exit(1);
        if (!e.server.empty()) {
            ::setenv("DZ_SERVER", e.server.c_str(), 1);
            // The engine linked here, whose round trips are counted (a program loads its own).
            dz::btrv_use_engine(&dz::postgres_engine(e.server));
        }
        dz::platform::use_memory_display();
        dz::platform::use_scripted_keys();
        figures f;
        f.ok = measure(f) && measure_view(f);
        (void)!::write(pipe_fd[1], &f, sizeof f);
        std::filesystem::remove_all(tmpl);
        ::_exit(0);
    }
    ::close(pipe_fd[1]);
    if (::read(pipe_fd[0], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) out.ok = false;
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// A figure with `decimals` places; "-" where the engine has no such figure.
std::string cell(double v, int decimals) {
    if (v < 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

int main() {
    std::vector<engine_run> engines = {{"SQLite", ""}};
    const char* socket = std::getenv("DZ_TEST_PG");
    const char* tcp = std::getenv("DZ_TEST_PG_TCP");
    if (socket && fresh_database(socket, "dz_bench_socket"))
        engines.push_back({"PG socket", std::string(socket) + " dbname=dz_bench_socket"});
    if (tcp && fresh_database(tcp, "dz_bench_tcp"))
        engines.push_back({"PG loopback", std::string(tcp) + " dbname=dz_bench_tcp"});
    if (engines.size() == 1)
        std::printf("(no PostgreSQL cluster: run through make bench for the server engine's figures)\n");
    std::vector<figures> results;
    for (const auto& e : engines) results.push_back(run(e));

    std::printf("\nrecord manager by engine (%d records, %d reads)\n%-30s", RECORDS, READS, "");
    for (const auto& e : engines) std::printf("%14s", e.name);
    std::printf("\n");
    struct line {
        const char* label;
        double figures::*value;
        int decimals;
    };
    const line lines[] = {
        {"inserts per second", &figures::inserts_per_s, 0},
        {"db_get_next per record (us)", &figures::next_us, 1},
        {"exact read (us)", &figures::exact_us, 1},
        {"open + close (us)", &figures::open_us, 0},
        {"round trips per insert", &figures::insert_trips, 2},
        {"round trips per next", &figures::next_trips, 3},
        {"round trips per exact read", &figures::exact_trips, 2},
        {"round trips per open + close", &figures::open_trips, 2},
        {"dzview 1000 codes (ms)", &figures::view_ms, 1},
        {"dzview 1000 codes round trips", &figures::view_trips, 0},
    };
    for (const auto& l : lines) {
        std::printf("%-30s", l.label);
        for (const auto& f : results) std::printf("%14s", f.ok ? cell(f.*l.value, l.decimals).c_str() : "failed");
        std::printf("\n");
    }
    std::printf(
        "\ngoals: dzview's empty partial search over 1000 area codes: at most 40 round trips;"
        " under 50 ms from the Enter over loopback\n");
    bool all = true;
    for (size_t i = 1; i < engines.size(); ++i) {
        const figures& f = results[i];
        const bool trips_met = f.ok && f.view_trips <= 40;
        const bool time_met = f.ok && (std::string(engines[i].name) != "PG loopback" || f.view_ms < 50);
        std::printf("%s: %.0f round trips %s, %.1f ms %s\n", engines[i].name, f.view_trips,
                    trips_met ? "met" : "NOT met", f.view_ms, time_met ? "met" : "NOT met");
        all = all && trips_met && time_met;
    }
    for (const auto& f : results) all = all && f.ok;
    return all ? 0 : 1;
}
