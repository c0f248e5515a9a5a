// The keyed-file engine against raw SQLite: inserts per second, next-record walks by each
// key, exact and partial reads, and opening the file. The raw figures step one prepared
// statement over the same index in the same run, so the ratios show the layer's cost.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace {

using clock_type = std::chrono::steady_clock;

double micros_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

constexpr int RECORDS = 100000;
// The area-code record and its three keys. A unique 16-bit area code allows only 65 536
// records, so here the first key admits duplicates; layout, types and index shape stay.
constexpr int16_t bench_keys[] = {0, 2, 1, 1, 0, 2, 2, 1, 0, 0, 4, 15, 1, 0, 0, -1};

const char* const states[] = {"AK", "AL", "AZ", "CA", "CO", "FL", "GA", "IL", "MA", "NJ", "NY", "TX", "WA"};
const char* const syllables[] = {"NEW", "SAN", "PORT", "FORT", "LAKE", "ARK", "BURG", "VILLE", "TON", "DALE"};

void make_record(uint8_t* r, int i, std::mt19937& rng) {
    std::memset(r, 0, dz::DZFILE_RECORD_LENGTH);
    dz::ac_set(r, static_cast<int16_t>(i % 65536 - 32768));
    std::memcpy(r + dz::STATE_POS, states[rng() % 13], 2);
    std::string city;
    while (city.size() < 10) city += syllables[rng() % 10];
    std::memcpy(r + dz::CITY_POS, city.data(), std::min<size_t>(city.size(), dz::CITY_LEN));
}

int16_t open_bench() { return dz::db_open("DZFILE", dz::DZFILE_RECORD_LENGTH, 1, bench_keys); }

// The settings the engine gives every connection (runtime/data/engines/sqlite/sqlite_open.cpp), so
// the raw side reads the file as the engine does.
constexpr const char* engine_settings =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA mmap_size=268435456;";

double raw_walk(int key, long& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, engine_settings, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw side: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        std::exit(1);
    }
    const std::string k = std::to_string(key);
    const std::string sql = "SELECT id, data, k" + k + ", s" + k + " FROM dz_records ORDER BY k" + k + ", s" + k;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    rows = 0;
    uint8_t sink[32];
    const auto start = clock_type::now();
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::memcpy(sink, sqlite3_column_blob(s, 1), 20);
        ++rows;
    }
    const double us = micros_since(start);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows ? us / static_cast<double>(rows) : 0;
}

}  // namespace

int main() {
    dz::platform::use_memory_display();
    dz::platform::use_scripted_keys();
    char tmpl[] = "/tmp/dz_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(tmpl);

    std::mt19937 rng(12345);
    int16_t slot = open_bench();
    if (slot < 0) return 1;
    uint8_t r[dz::DZFILE_RECORD_LENGTH];
    auto start = clock_type::now();
    for (int i = 0; i < RECORDS; ++i) {
        make_record(r, i, rng);
        if (dz::db_add(slot, r) != 0) {
            std::fprintf(stderr, "insert %d failed\n", i);
            return 1;
        }
    }
    const double insert_us = micros_since(start);
    std::printf("records: %d, each insert its own durable transaction (synchronous=FULL)\n", RECORDS);
    std::printf("insert: %.0f records/s (%.1f us each)\n", RECORDS / (insert_us / 1e6), insert_us / RECORDS);

    const char* names[] = {"area code", "state", "major city"};
    std::printf("\n%-12s %14s %14s %8s\n", "walk by key", "db_get_next", "raw step", "ratio");
    double worst_next = 0, worst_ratio = 0;
    for (int16_t key = 1; key <= 3; ++key) {
        dz::db_set_key(slot, key);
        std::memset(r, 0, sizeof r);
        dz::ac_set(r, -32768);
        if (dz::db_get_partial(slot, r) != 0) return 1;
        long n = 1;
        start = clock_type::now();
        while (dz::db_get_next(slot, r) == 0) ++n;
        const double next_us = micros_since(start) / static_cast<double>(n - 1);
        dz::db_unlock(slot);
        long rows = 0;
        const double raw_us = raw_walk(key - 1, rows);
        if (n != RECORDS || rows != RECORDS) std::printf("(walk saw %ld, raw %ld)\n", n, rows);
        std::printf("%-12s %11.2f us %11.2f us %7.1fx\n", names[key - 1], next_us, raw_us, next_us / raw_us);
        if (next_us > worst_next) worst_next = next_us;
        if (next_us / raw_us > worst_ratio) worst_ratio = next_us / raw_us;
    }

    constexpr int READS = 20000;
    dz::db_set_key(slot, dz::BY_AREA_CODE);
    start = clock_type::now();
    for (int i = 0; i < READS; ++i) {
        std::memset(r, 0, sizeof r);
        dz::ac_set(r, static_cast<int16_t>(rng() % 65536 - 32768));
        if (dz::db_get_exact(slot, r) != 0) return 1;
    }
    const double exact_us = micros_since(start) / READS;
    dz::db_set_key(slot, dz::BY_CITY);
    start = clock_type::now();
    for (int i = 0; i < READS; ++i) {
        std::memset(r, 0, sizeof r);
        std::memcpy(r + dz::CITY_POS, syllables[rng() % 10], 3);
        const int16_t s = dz::db_get_partial(slot, r);
        if (s != 0 && s != dz::DB_END) return 1;
    }
    const double partial_us = micros_since(start) / READS;
    dz::db_unlock(slot);
    std::printf("\nexact read (area code): %.2f us\npartial read (city): %.2f us\n", exact_us, partial_us);
    dz::db_close(slot);

    constexpr int OPENS = 200;
    start = clock_type::now();
    for (int i = 0; i < OPENS; ++i) {
        slot = open_bench();
        if (slot < 0) return 1;
        dz::db_close(slot);
    }
    const double open_us = micros_since(start) / OPENS;
    std::printf("open + close DZFILE.DAT: %.0f us\n", open_us);

    std::printf("\ngoals: next read under 10 us and within 4x of raw stepping; open under 5 ms\n");
    std::printf("next read (slowest key): %.2f us %s; ratio to raw (worst key): %.1fx %s; open: %.2f ms %s\n",
                worst_next, worst_next < 10 ? "met" : "NOT met", worst_ratio, worst_ratio <= 4 ? "met" : "NOT met",
                open_us / 1000, open_us < 5000 ? "met" : "NOT met");

    std::filesystem::current_path(old);
    std::filesystem::remove_all(tmpl);
    return 0;
}
