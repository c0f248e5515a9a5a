// Lock holders killed while others wait. A holder takes a record's lock (a locked read,
// as Change does) or the data file's write lock (an open SQLite write transaction) and stops there;
// two or three users then wait for the same record or to write. The holder is killed with
// SIGKILL: every waiter must get its lock and finish, and nothing the holder or the
// waiters acknowledged may be missing.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db.h"
#include "tests/soak/child.h"
#include "tests/soak/soak.h"

namespace dz::soak {

namespace {

using steady = std::chrono::steady_clock;
constexpr int16_t SHARED = 500;

[[noreturn]] void fail(int fd, const char* what, int16_t rc) {
    say(fd, "ERR %s gave %d", what, rc);
    ::_exit(2);
}

// Adds one record of its own (acknowledged), then holds the shared record's lock.
[[noreturn]] void record_holder(int fd, int16_t own) {
    const int16_t slot = dzfile_open();
    if (slot < 0) fail(fd, "open", slot);
    uint8_t rec[DZFILE_RECORD_LENGTH];
    fill_record(rec, own, {"HL", "HOLDER"});
    if (const int16_t rc = db_add(slot, rec); rc != DB_OK) fail(fd, "holder add", rc);
    say(fd, "K %d", own);
    fill_record(rec, SHARED, {"", ""});
    db_set_key(slot, BY_AREA_CODE);
    if (const int16_t rc = db_get_exact(slot, rec); rc != DB_OK) fail(fd, "holder read", rc);
    say(fd, "HELD");
    for (;;) ::pause();
}

// Holds the data file's write lock: a write transaction left open.
[[noreturn]] void write_holder(int fd) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE dz_meta SET seq = seq WHERE id = 1", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        say(fd, "ERR cannot take the write lock: %s", db ? sqlite3_errmsg(db) : "");
        ::_exit(2);
    }
    say(fd, "HELD");
    for (;;) ::pause();
}

// Waits for the shared record and adds one to its counter; then adds a record of its own.
[[noreturn]] void waiter(int fd, int16_t own) {
    const int16_t slot = dzfile_open();
    if (slot < 0) fail(fd, "open", slot);
    uint8_t rec[DZFILE_RECORD_LENGTH];
    fill_record(rec, SHARED, {"", ""});
    db_set_key(slot, BY_AREA_CODE);
    say(fd, "WAIT");
    if (const int16_t rc = db_get_exact(slot, rec); rc != DB_OK) fail(fd, "waiter read", rc);
    say(fd, "GOT");
    const long n = std::strtol(reinterpret_cast<const char*>(rec + CITY_POS + 1), nullptr, 10);
    fill_record(rec, SHARED, {"SH", "N" + std::to_string(n + 1)});
    if (const int16_t rc = db_update(slot, rec); rc != DB_OK) fail(fd, "waiter update", rc);
    fill_record(rec, own, {"WT", "WAITER"});
    if (const int16_t rc = db_add(slot, rec); rc != DB_OK) fail(fd, "waiter add", rc);
    say(fd, "K %d", own);
    db_close(slot);
    ::_exit(0);
}

bool has_line(const child& c, const std::string& line) {
    for (const auto& l : c.lines())
        if (l == line) return true;
    return false;
}

// Pumps the children until each has said `line`, or max_ms passed.
bool wait_all(std::vector<child*> cs, const std::string& line, int max_ms) {
    const auto until = steady::now() + std::chrono::milliseconds(max_ms);
    for (;;) {
        bool all = true;
        for (auto* c : cs) all = all && has_line(*c, line);
        if (all) return true;
        if (steady::now() >= until) return false;
        for (auto* c : cs) c->pump(5);
    }
}

}  // namespace

void lock_holder_kills(const options& opt, figures& fig) {
    scratch dir(opt, "lock");
    if (opt.server && !fresh_file(dir.path())) {
        fig.fail("lock holders", "the file on the server could not be replaced");
        return;
    }
    std::mt19937 rng(opt.seed ^ 0x6c6f636bU);
    area_model want;
    {
        child setup([&](int fd) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
            const int16_t slot = dzfile_open();
            uint8_t rec[DZFILE_RECORD_LENGTH];
            fill_record(rec, SHARED, {"SH", "N0"});
            if (slot < 0 || db_add(slot, rec) != DB_OK) say(fd, "ERR setup failed");
            db_close(slot);
        });
        setup.finish();
        for (const auto& l : setup.lines()) fig.fail("lock holders", l);
        if (!setup.lines().empty()) return;
    }
    want[SHARED] = {"SH", "N0"};
    long counter = 0;
    int16_t next_own = 1;
    for (long round = 0; round < opt.lock_kills; ++round) {
        // The file's write lock is SQLite's: on a server only record locks are held.
        const bool write_lock = round % 2 == 1 && !opt.server;
        const std::string what = write_lock ? "write-lock holder" : "record-lock holder";
        const int16_t holder_own = next_own++;
        std::unique_ptr<child> holder = std::make_unique<child>([&](int fd) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
            if (write_lock) write_holder(fd);
            record_holder(fd, holder_own);
        });
        if (!wait_all({holder.get()}, "HELD", 20000)) {
            holder->kill_now();
            holder->finish();
            fig.fail("lock holders", what + " never took its lock: " + holder->text());
            return;
        }
        if (!write_lock) want[holder_own] = {"HL", "HOLDER"};
        const int count = 2 + static_cast<int>(rng() % 2);
        std::vector<std::unique_ptr<child>> waiters;
        std::vector<child*> ws;
        std::vector<int16_t> owns;
        for (int w = 0; w < count; ++w) {
            const int16_t own = next_own++;
            owns.push_back(own);
            waiters.push_back(std::make_unique<child>([&, own](int fd) {
                if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
                waiter(fd, own);
            }));
            ws.push_back(waiters.back().get());
        }
        // A record-lock waiter says WAIT and blocks; a write-lock waiter blocks in its open.
        if (!write_lock && !wait_all(ws, "WAIT", 20000))
            fig.fail("lock holders", "a waiter never started to wait");
        ::usleep(static_cast<useconds_t>(20000 + rng() % 80000));
        for (auto* w : ws)
            if (has_line(*w, "GOT") || has_line(*w, "K " + std::to_string(owns[0])))
                fig.fail("lock holders", "a waiter went on while the " + what + " held its lock");
        holder->kill_now();
        holder->finish();
        ++fig.kills;
        const bool all_done = wait_all(ws, "GOT", 30000);
        for (size_t w = 0; w < waiters.size(); ++w) {
            child& c = *waiters[w];
            if (!all_done) c.kill_now();
            const int status = c.finish();
            fig.operations += 3;
            if (has_line(c, "K " + std::to_string(owns[w]))) {
                want[owns[w]] = {"WT", "WAITER"};
                ++counter;
            } else {
                fig.fail("lock holders", "after the " + what + " was killed a waiter did not finish (status " +
                                             std::to_string(status) + "): " + c.text());
            }
        }
        want[SHARED] = {"SH", "N" + std::to_string(counter)};
        if (fig.failures.size() > 20) break;
    }
    const file_check after = check_file(dir.path());
    for (const auto& p : after.problems) fig.fail("lock holders", p);
    const std::string diff = model_diff(want, after.records);
    if (!diff.empty()) {
        fig.lost += model_distance(want, after.records);
        fig.fail("lock holders", "the file is not the model: " + diff);
    }
    if (!fig.failures.empty()) dir.keep();
    std::printf("lock holders%s: %ld killed while %ld waiters waited\n", opt.server ? " (server)" : "",
                opt.lock_kills, counter);
}

}  // namespace dz::soak
