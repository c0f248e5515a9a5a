// Concurrent users against a model: processes doing random operations on one file at
// once. Each owns a range of area codes (adds, changes, deletes and reads its own records
// and checks each read against its own model), all walk the whole file by every key, and
// all add one to shared counter records under the record lock (read with lock, update).
// No operation may meet a busy or unexpected status; at the end the file must be the
// union of the users' models and every counter the number of acknowledged increments.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db.h"
#include "tests/soak/child.h"
#include "tests/soak/soak.h"

namespace dz::soak {

namespace {

constexpr int16_t RANGE = 100;         // user p owns area codes p*100+1 .. p*100+99
constexpr int16_t COUNTER_BASE = 990;  // shared counters 990 .. 990+COUNTERS-1
constexpr int COUNTERS = 4;

int16_t owner_of(int16_t ac) { return static_cast<int16_t>((ac - 1) / RANGE); }

struct user {
    int fd;
    int number;
    int16_t slot = -1;
    std::mt19937 rng;
    area_model mine;
    long increments[COUNTERS] = {};
    uint8_t rec[DZFILE_RECORD_LENGTH] = {};

    [[noreturn]] void fail(const char* what, int16_t ac, int16_t rc) {
        say(fd, "ERR user %d: %s of %d gave %d", number, what, ac, rc);
        ::_exit(2);
    }
    int16_t free_code() {
        for (;;) {
            const auto ac = static_cast<int16_t>(number * RANGE + 1 + static_cast<int16_t>(rng() % (RANGE - 1)));
            if (!mine.count(ac)) return ac;
        }
    }
    area_model::iterator some_record() {
        auto it = mine.begin();
        std::advance(it, static_cast<long>(rng() % mine.size()));
        return it;
    }
    void read_own(int16_t ac, bool expect) {
        std::memset(rec, 0, sizeof rec);
        ac_set(rec, ac);
        db_set_key(slot, BY_AREA_CODE);
        const int16_t rc = db_get_exact(slot, rec);
        if (expect ? rc != DB_OK : rc != DB_NO_KEY) fail("read", ac, rc);
        if (expect && !(record_fields(rec) == mine[ac])) fail("read (other contents)", ac, rc);
    }

    void add() {
        const int16_t ac = free_code();
        const area_record r{random_state(rng), random_city(rng, true)};
        fill_record(rec, ac, r);
        if (const int16_t rc = db_add(slot, rec); rc != DB_OK) fail("add", ac, rc);
        mine[ac] = r;
    }
    void change() {
        auto it = some_record();
        read_own(it->first, true);
        const area_record r{random_state(rng), random_city(rng, true)};
        fill_record(rec, it->first, r);
        if (const int16_t rc = db_update(slot, rec); rc != DB_OK) fail("update", it->first, rc);
        it->second = r;
    }
    void remove() {
        auto it = some_record();
        read_own(it->first, true);
        if (const int16_t rc = db_delete(slot); rc != DB_OK) fail("delete", it->first, rc);
        mine.erase(it);
    }
    void look() {
        const int16_t ac = static_cast<int16_t>(number * RANGE + 1 + static_cast<int16_t>(rng() % (RANGE - 1)));
        read_own(ac, mine.count(ac) > 0);
        db_unlock(slot);
    }
    void increment() {
        const int c = static_cast<int>(rng() % COUNTERS);
        const auto ac = static_cast<int16_t>(COUNTER_BASE + c);
        std::memset(rec, 0, sizeof rec);
        ac_set(rec, ac);
        db_set_key(slot, BY_AREA_CODE);
        int16_t rc = db_get_exact(slot, rec);
        if (rc != DB_OK) fail("counter read", ac, rc);
        const area_record was = record_fields(rec);
        const long n = std::strtol(was.city.c_str() + 1, nullptr, 10);
        fill_record(rec, ac, {was.state, "N" + std::to_string(n + 1)});
        if ((rc = db_update(slot, rec)) != DB_OK) fail("counter update", ac, rc);
        ++increments[c];
    }
    // A walk by a random key from a random place: every record seen that is this user's
    // must be as its model says.
    void walk() {
        const auto key = static_cast<int16_t>(1 + rng() % 3);
        db_set_key(slot, key);
        std::memset(rec, 0, sizeof rec);
        if (key == BY_AREA_CODE)
            ac_set(rec, static_cast<int16_t>(rng() % 1000));
        else if (key == BY_STATE)
            std::memcpy(rec + STATE_POS, random_state(rng).data(), 2);
        else
            std::memcpy(rec + CITY_POS, random_city(rng, false).data(), 6);
        int16_t rc = db_get_partial(slot, rec);
        for (int steps = 0; rc == DB_OK && steps < 20; ++steps) {
            const int16_t ac = ac_get(rec);
            if (owner_of(ac) == number && !(mine.count(ac) && mine[ac] == record_fields(rec)))
                fail("walk (a record not in the model)", ac, rc);
            rc = db_get_next(slot, rec);
        }
        if (rc != DB_OK && rc != DB_END) fail("walk", ac_get(rec), rc);
        db_unlock(slot);
    }

    void run(long operations, long seconds) {
        slot = dzfile_open();
        if (slot < 0) fail("open", 0, slot);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        long done = 0;
        for (;; ++done) {
            if (seconds > 0 ? std::chrono::steady_clock::now() >= until : done >= operations) break;
            const unsigned roll = rng() % 100;
            if (mine.size() < 10 || roll < 25) {
                if (mine.size() < RANGE - 20)
                    add();
                else
                    remove();
            } else if (roll < 45)
                change();
            else if (roll < 60)
                remove();
            else if (roll < 75)
                increment();
            else if (roll < 90)
                look();
            else
                walk();
        }
        db_close(slot);
        for (const auto& [ac, r] : mine) say(fd, "R %d %s %s", ac, r.state.c_str(), r.city.c_str());
        for (int c = 0; c < COUNTERS; ++c) say(fd, "N %d %ld", c, increments[c]);
        say(fd, "DONE %ld", done);
    }
};

// The counters, created before the users start.
bool make_counters(const std::string& dir, figures& fig) {
    child c([&](int fd) {
        if (::chdir(dir.c_str()) != 0) ::_exit(2);
        const int16_t slot = dzfile_open();
        if (slot < 0) {
            say(fd, "ERR open gave %d", slot);
            ::_exit(2);
        }
        uint8_t rec[DZFILE_RECORD_LENGTH];
        for (int i = 0; i < COUNTERS; ++i) {
            fill_record(rec, static_cast<int16_t>(COUNTER_BASE + i), {"ZZ", "N0"});
            if (const int16_t rc = db_add(slot, rec); rc != DB_OK) say(fd, "ERR counter add gave %d", rc);
        }
        db_close(slot);
    });
    c.finish();
    for (const auto& l : c.lines())
        if (l.rfind("ERR ", 0) == 0 || l.rfind("MSG ", 0) == 0) {
            fig.fail("model check", l);
            return false;
        }
    return true;
}

}  // namespace

void model_check(const options& opt, figures& fig) {
    scratch dir(opt, "model");
    if (opt.server && !fresh_file(dir.path())) {
        fig.fail("model check", "the file on the server could not be replaced");
        return;
    }
    if (!make_counters(dir.path(), fig)) return;
    std::mt19937 seeds(opt.seed ^ 0x6d6f64U);
    std::vector<std::unique_ptr<child>> users;
    for (int p = 0; p < opt.processes && p < 9; ++p) {
        const unsigned seed = static_cast<unsigned>(seeds());
        users.push_back(std::make_unique<child>([&, p, seed](int fd) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
            user u{fd, p, -1, std::mt19937(seed), {}, {}, {}};
            u.run(opt.operations, opt.seconds);
        }));
    }
    area_model want;
    long counted[COUNTERS] = {};
    long operations = 0;
    bool complete = true;
    for (int p = 0; p < static_cast<int>(users.size()); ++p) {
        child& c = *users[static_cast<size_t>(p)];
        const int status = c.finish();
        bool done = false;
        for (const auto& l : c.lines()) {
            std::istringstream in(l.substr(2));
            if (l.rfind("R ", 0) == 0) {
                int ac;
                area_record r;
                in >> ac >> r.state >> r.city;
                want[static_cast<int16_t>(ac)] = r;
            } else if (l.rfind("N ", 0) == 0) {
                int i;
                long n;
                in >> i >> n;
                if (i >= 0 && i < COUNTERS) counted[i] += n;
            } else if (l.rfind("DONE ", 0) == 0) {
                done = true;
                long n = 0;
                std::istringstream(l.substr(5)) >> n;
                operations += n;
            } else if (l.rfind("ERR ", 0) == 0) {
                fig.fail("model check", l.substr(4));
            } else if (l.rfind("MSG ", 0) == 0) {
                fig.fail("model check", "user " + std::to_string(p) + " was shown: " + l.substr(4));
            }
        }
        if (!done) {
            complete = false;
            fig.fail("model check",
                     "user " + std::to_string(p) + " did not finish (status " + std::to_string(status) + ")");
        }
    }
    for (int i = 0; i < COUNTERS; ++i)
        want[static_cast<int16_t>(COUNTER_BASE + i)] = {"ZZ", "N" + std::to_string(counted[i])};
    const file_check after = check_file(dir.path());
    for (const auto& p : after.problems) fig.fail("model check", p);
    if (complete) {
        const std::string diff = model_diff(want, after.records);
        if (!diff.empty()) {
            fig.lost += model_distance(want, after.records);
            fig.fail("model check", "the file is not the model: " + diff);
        }
    }
    fig.operations += operations;
    if (!fig.failures.empty()) dir.keep();
    long increments = 0;
    for (long n : counted) increments += n;
    std::printf("model check%s: %zu users, %ld operations, %ld counter increments, %zu records at the end\n",
                opt.server ? " (server)" : "", users.size(), operations, increments, after.records.size());
}

}  // namespace dz::soak
