// The soak's shared directory: two colleagues (unused user ids in one group, taken on by
// children of the soak, so it runs as root only) work on one registry in a group directory
// (2775 or 3775) under umasks of their own, at the same time, each on area codes of their
// own, with runs of either killed now and then. Nothing either makes may lock the other
// out: every run ends well, every file there stays the group's to write and nobody else's,
// and the registry holds exactly what the two imported.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/soak/soak.h"
#include "tests/soak/user_run.h"

namespace dz::soak {

namespace {

constexpr const char* PART = "shared";

struct colleague {
    run_user who;
    int16_t low, high;  // the area codes this one imports
    area_model model;
};

std::string csv_of(const std::vector<std::pair<int16_t, area_record>>& rows) {
    std::string text = "area_code,state,major_city\n";
    for (const auto& [ac, r] : rows) text += std::to_string(ac) + "," + r.state + "," + r.city + "\n";
    return text;
}

// The records an export lists, by area code.
area_model parse_export(const std::string& out) {
    area_model m;
    size_t at = out.find('\n');
    while (at != std::string::npos && at + 1 < out.size()) {
        const size_t start = at + 1;
        at = out.find('\n', start);
        std::string line = out.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t a = line.find(','), b = line.find(',', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        m[static_cast<int16_t>(std::stoi(line.substr(0, a)))] = {line.substr(a + 1, b - a - 1),
                                                                 line.substr(b + 1)};
    }
    return m;
}

// What is wrong with the files in dir: one not the group's, not writable by it, or
// writable by others.
std::string file_problems(const std::string& dir, gid_t team) {
    std::string out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        struct stat st;
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        char line[200];
        if (st.st_gid != team || (st.st_mode & 0060) != 0060 || (st.st_mode & 0002) != 0) {
            std::snprintf(line, sizeof line, "%s: uid %u gid %u mode %04o; ", e.path().filename().c_str(),
                          static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                          static_cast<unsigned>(st.st_mode & 07777));
            out += line;
        }
    }
    return out;
}

uid_t unused_id(uid_t from) {
    for (uid_t id = from;; ++id)
        if (!::getpwuid(id) && !::getgrgid(id)) return id;
}

}  // namespace

void shared_directory(const options& opt, figures& fig) {
    if (::geteuid() != 0) {
        std::printf("shared directory skipped: needs root to act as two users\n");
        return;
    }
    if (!data_file_in_directory(opt)) return;
    std::mt19937 rng(opt.seed ^ 0x73686172U);
    const std::string dzfile = opt.bin_dir + "/dzfile";
    const gid_t team = unused_id(62000);
    colleague ann{{unused_id(team + 1), 0, {team}, 022}, 200, 499, {}};
    ann.who.gid = ann.who.uid;
    colleague bob{{unused_id(ann.who.uid + 1), 0, {team}, 022}, 500, 899, {}};
    bob.who.gid = bob.who.uid;
    const mode_t dir_modes[] = {02775, 03775};
    const mode_t masks[] = {022, 077};

    long runs = 0, kills = 0;
    const long rounds = std::max<long>(1, opt.shared_runs / 20);
    for (long round = 0; round < rounds && runs < opt.shared_runs; ++round) {
        scratch s(opt, "shared");
        ::chmod(s.path().c_str(), 0755);
        const std::string dir = s.file("team");
        const mode_t dir_mode = dir_modes[round % 2];
        ann.who.mask = masks[(round / 2) % 2];
        bob.who.mask = masks[(round / 4) % 2];
        ann.model.clear();
        bob.model.clear();
        if (::mkdir(dir.c_str(), 0700) != 0 || ::chown(dir.c_str(), 0, team) != 0 ||
            ::chmod(dir.c_str(), dir_mode) != 0) {
            fig.fail(PART, "cannot make the group directory");
            return;
        }
        char what[100];
        std::snprintf(what, sizeof what, "round %ld (dir %04o, umasks %03o/%03o)", round,
                      static_cast<unsigned>(dir_mode), static_cast<unsigned>(ann.who.mask),
                      static_cast<unsigned>(bob.who.mask));
        bool sound = true;
        auto check_run = [&](const char* who, const char* doing, const user_run_result& r) {
            ++runs;
            if (r.status == 0) return;
            fig.fail(PART, std::string(what) + ": " + who + " " + doing + ": status " + std::to_string(r.status) +
                               ": " + r.err);
            sound = false;
        };
        // One colleague's turn: replace a few of their own records with new texts. Run on a
        // thread of its own, with a random source of its own; its outcome is taken after.
        struct turn_done {
            std::vector<std::pair<int16_t, area_record>> rows;
            user_run_result r;
        };
        auto turn = [&](colleague& c, std::mt19937& own, turn_done& done) {
            std::uniform_int_distribution<int> code(c.low, c.high), count(1, 12);
            std::map<int16_t, area_record> once;
            for (int n = count(own); n > 0; --n)
                once[static_cast<int16_t>(code(own))] = {random_state(own), random_city(own, true)};
            done.rows.assign(once.begin(), once.end());
            done.r = run_as(c.who, dir, dzfile, {"import", "--replace", "-"}, csv_of(done.rows));
        };
        auto take = [&](colleague& c, const char* who, const turn_done& done) {
            check_run(who, "import", done.r);
            if (done.r.status == 0)
                for (const auto& [ac, rec] : done.rows) c.model[ac] = rec;
        };
        std::mt19937 ann_rng(rng()), bob_rng(rng());
        for (int step = 0; step < 20 && sound && runs < opt.shared_runs; ++step) {
            // Both at once; now and then a run of either into codes nobody checks, killed.
            turn_done ann_done, bob_done;
            std::thread a([&] { turn(ann, ann_rng, ann_done); });
            std::thread b([&] { turn(bob, bob_rng, bob_done); });
            if (step > 0 && rng() % 3 == 0) {
                colleague& victim = rng() % 2 ? ann : bob;
                std::vector<std::pair<int16_t, area_record>> rows;
                for (int16_t ac = 900; ac < 960; ++ac) rows.push_back({ac, {"KL", "KILLED"}});
                const int after = static_cast<int>(rng() % 40);
                (void)run_as(victim.who, dir, dzfile, {"import", "--replace", "-"}, csv_of(rows), after);
                ++kills;
            }
            a.join();
            b.join();
            take(ann, "ann", ann_done);
            take(bob, "bob", bob_done);
            if (!sound) break;
            // Each may read what both wrote: the registry is the two models and the killed
            // runs' codes.
            const colleague& reader = step % 2 ? ann : bob;
            const auto ex = run_as(reader.who, dir, dzfile, {"export"}, "");
            check_run(step % 2 ? "ann" : "bob", "export", ex);
            if (ex.status != 0) break;
            area_model want = ann.model;
            want.insert(bob.model.begin(), bob.model.end());
            area_model have = parse_export(ex.out);
            for (auto it = have.begin(); it != have.end();) {
                if (it->first >= 900 && it->second == area_record{"KL", "KILLED"})
                    it = have.erase(it);
                else
                    ++it;
            }
            if (const std::string diff = model_diff(want, have); !diff.empty()) {
                fig.fail(PART, std::string(what) + ": the registry differs from what was imported: " + diff);
                ++fig.lost;
                sound = false;
            }
            if (const std::string p = file_problems(dir, team); !p.empty()) {
                fig.fail(PART, std::string(what) + ": files the other may not use: " + p);
                sound = false;
            }
        }
        if (sound) {
            const auto checked = run_as(bob.who, dir, dzfile, {"check"}, "");
            check_run("bob", "check", checked);
        }
        if (!sound) s.keep();
    }
    fig.operations += runs;
    fig.program_runs += runs;
    fig.kills += kills;
    std::printf("shared directory: %ld runs of two users, %ld killed\n", runs, kills);
}

}  // namespace dz::soak
