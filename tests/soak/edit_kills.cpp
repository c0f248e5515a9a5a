// The kill loop through the program: a real dzedit in a pseudo-terminal adds, changes and
// deletes records as a user types them, and is killed with SIGKILL a few milliseconds
// after the key that writes (Enter on the city, Esc after a change, Enter on YES). Each
// change the screen acknowledged (the form cleared) must be in the file afterwards, the
// one in flight whole or not at all, and the file must pass the checks. Lanes of their own
// directories take turns (the checks fork, which a thread must not do).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

#include "tests/e2e/harness.h"
#include "tests/soak/soak.h"
#include "tests/soak/writer.h"

namespace dz::soak {

namespace {

using e2e::session;
namespace keys = e2e::keys;

constexpr int LANES = 4;
constexpr int WAIT_MS = 8000;

// The form after a write: Delete keeps the area code typed for the next search.
std::string blank_form() { return "MAJOR CITY: _______________"; }
std::string shown_code(int16_t ac) {
    char b[8];
    std::snprintf(b, sizeof b, "%3d", ac);
    return std::string("AREA CODE: ") + b;
}

struct lane {
    const options& opt;
    std::mt19937 rng;
    area_model model;
    long kills = 0, acknowledged = 0, lost = 0, landed = 0;
    std::vector<std::string> failures;

    bool wait(session& s, int row, const std::string& text, const char* what) {
        if (s.wait_for_text(row, text, WAIT_MS)) return true;
        failures.push_back(std::string("dzedit: ") + what + ": no '" + text + "' on row " + std::to_string(row) +
                           "\n" + s.dump());
        return false;
    }
    bool to_menu(session& s) { return wait(s, 24, "SELECT", "the command menu"); }
    // A command that searches: its letter, then key 1 (area code), exact match, the value.
    bool search(session& s, const char* command, int16_t ac) {
        s.send(command);
        if (!wait(s, 0, "Key Selection", "key selection")) return false;
        s.send("a");
        if (!wait(s, 0, "Type of Key Match", "match type")) return false;
        s.send("e");
        s.settle(40, 2000);
        s.send(std::to_string(ac) + "\r");
        return true;
    }

    // One change typed into dzedit; with `kill`, the program dies shortly after the key
    // that writes it. False when the screen did not go as expected.
    bool one_change(session& s, bool kill, change& c) {
        const unsigned roll = rng() % 100;
        const char* commit = keys::ENTER;
        if (model.size() < 5 || roll < 45) {
            c.op = 'A';
            do c.ac = static_cast<int16_t>(1 + rng() % 999);
            while (model.count(c.ac));
            c.to = {random_state(rng), random_city(rng, false)};
            s.send("a");
            if (!wait(s, 24, "ADD", "Add")) return false;
            s.send(std::to_string(c.ac) + "\r" + c.to.state + "\r" + c.to.city);
            if (!wait(s, 13, "MAJOR CITY: " + c.to.city, "the typed city")) return false;
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            c.ac = it->first;
            if (roll < 75) {
                c.op = 'C';
                c.to = {random_state(rng), random_city(rng, false)};
                if (!search(s, "c", c.ac) || !wait(s, 11, shown_code(c.ac), "the record to change")) return false;
                s.send(c.to.state + "\r" + keys::DOWN + c.to.city + "\r");
                if (!wait(s, 13, "MAJOR CITY: " + c.to.city, "the changed city")) return false;
                commit = keys::ESC;
            } else {
                c.op = 'D';
                if (!search(s, "d", c.ac) || !wait(s, 24, "Really Delete", "the delete question")) return false;
            }
        }
        s.send(commit);
        if (kill) {
            ::usleep(static_cast<useconds_t>(rng() % 8000));
            s.send_signal(SIGKILL);
            s.wait_exit(5000);
            return true;
        }
        if (!wait(s, 13, blank_form(), "the form cleared after the write")) return false;
        c.apply(model);
        ++acknowledged;
        s.send(keys::ESC);
        return to_menu(s);
    }

    void run(const std::string& dir, long runs) {
        for (long k = 0; k < runs && failures.size() < 10; ++k) {
            std::optional<change> pending;
            {
                session::options so;
                so.program = opt.bin_dir + "/dzedit";
                so.cwd = dir;
                session s(so);
                if (!to_menu(s)) break;
                const int before = static_cast<int>(rng() % 4);
                bool ok = true;
                for (int i = 0; i < before && ok; ++i) {
                    change c;
                    ok = one_change(s, false, c);
                }
                change c;
                if (ok && one_change(s, true, c)) pending = c;
                ++kills;
            }
            const file_check after = check_file(dir);
            for (const auto& p : after.problems) failures.push_back("after a dzedit kill: " + p);
            replay r;
            r.acknowledged = model;
            r.pending = pending;
            long lost_here = 0;
            const std::string diff = judge(r, after.records, lost_here);
            if (!diff.empty()) {
                lost += lost_here;
                failures.push_back("after a dzedit kill: " + diff);
            }
            if (pending && diff.empty() && after.records != model) ++landed;
            model = after.records;
        }
    }
};

}  // namespace

void edit_kill_loop(const options& opt, figures& fig) {
    std::mt19937 seeds(opt.seed ^ 0x65646974U);
    std::vector<lane> lanes;
    for (int i = 0; i < LANES; ++i)
        lanes.push_back({opt, std::mt19937(static_cast<unsigned>(seeds())), {}, 0, 0, 0, 0, {}});
    for (size_t i = 0; i < lanes.size(); ++i) {
        scratch dir(opt, "edit");
        const long runs = opt.edit_kills / LANES + (static_cast<long>(i) < opt.edit_kills % LANES ? 1 : 0);
        lanes[i].run(dir.path(), runs);
        if (!lanes[i].failures.empty()) dir.keep();
    }
    long kills = 0, acknowledged = 0, landed = 0;
    for (const auto& l : lanes) {
        kills += l.kills;
        landed += l.landed;
        acknowledged += l.acknowledged;
        fig.lost += l.lost;
        for (const auto& f : l.failures) fig.fail("dzedit kills", f);
    }
    fig.kills += kills;
    fig.operations += acknowledged;
    std::printf(
        "dzedit kills: %ld kills (%ld of the changes in flight were written), %ld changes acknowledged"
        " on the screen\n",
        kills, landed, acknowledged);
}

}  // namespace dz::soak
