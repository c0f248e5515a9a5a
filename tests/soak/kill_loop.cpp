// The kill loop: a random writer on the access layer, killed with SIGKILL at a random
// moment, again and again on one file. After every kill the file must hold every change
// that was acknowledged, the change in flight whole or not at all, and pass the checks.
// Now and then the kill falls on the first open of an empty directory, while the file is
// being created: the next open must find a sound file or none, and no leftovers.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tests/soak/child.h"
#include "tests/soak/soak.h"
#include "tests/soak/writer.h"

namespace dz::soak {

namespace {

using steady = std::chrono::steady_clock;

// Runs the writer until its moment has come; false when it ended on its own.
bool run_and_kill(child& c, long ms) {
    const auto until = steady::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
        if (left <= 0) break;
        if (!c.pump(static_cast<int>(left))) return false;
    }
    c.kill_now();
    return true;
}

// What a dead process may leave beside the data file: temporary files of a creation.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".DZFILE.DAT.", 0) == 0) out.push_back(name);
    }
    return out;
}

void creation_kill(const options& opt, figures& fig, std::mt19937& rng) {
    scratch dir(opt, "create");
    {
        const auto seed = static_cast<unsigned>(rng());
        child c([&](int fd) { random_writer(fd, dir.path(), {}, seed); });
        run_and_kill(c, static_cast<long>(rng() % 13));
        c.finish();
    }
    ++fig.kills;
    const file_check after = check_file(dir.path());
    for (const auto& p : after.problems) fig.fail("kill loop", "after a kill during creation: " + p);
    std::string left;
    for (const auto& name : leftovers(dir.path())) left += " " + name;
    if (!left.empty()) fig.fail("kill loop", "a kill during creation left" + left + " after the next open");
    if (!after.problems.empty()) dir.keep();
}

}  // namespace

void kill_loop(const options& opt, figures& fig) {
    std::mt19937 rng(opt.seed ^ 0x6b696c6cU);
    scratch dir(opt, "kill");
    if (opt.server && !fresh_file(dir.path())) {
        fig.fail("kill loop", "the file on the server could not be replaced");
        return;
    }
    area_model model;
    long acknowledged = 0;
    for (long k = 0; k < opt.kills; ++k) {
        // On a server there is no creation of a file in a directory to kill.
        if (k % 20 == 19 && !opt.server) {
            creation_kill(opt, fig, rng);
            continue;
        }
        const long ms = static_cast<long>(rng() % static_cast<unsigned>(opt.kill_window_ms + 1));
        const auto seed = static_cast<unsigned>(rng());
        child c([&](int fd) { random_writer(fd, dir.path(), model, seed); });
        const bool killed = run_and_kill(c, ms);
        const int status = c.finish();
        ++fig.kills;
        // The loop's own directory is removed only by its scratch object: gone midway, it
        // was taken from outside the soak, and every kill after would only say so again.
        if (std::error_code ec; !std::filesystem::is_directory(dir.path(), ec)) {
            fig.fail("kill loop", "kill " + std::to_string(k + 1) + ": the scratch directory " + dir.path() +
                                      " is gone (removed from outside the loop)");
            return;
        }
        const replay r = replay_report(model, c.lines());
        for (const auto& f : r.failures) fig.fail("kill loop", "writer: " + f);
        if (!killed && r.failures.empty())
            fig.fail("kill loop", "the writer ended on its own, status " + std::to_string(status));
        acknowledged += r.acknowledged_count;
        fig.operations += r.acknowledged_count;

        // The history grows with every kill: replayed every 20th and at the end, not each time.
        const file_check after = check_file(dir.path(), k % 20 == 18 || k == opt.kills - 1);
        for (const auto& p : after.problems) fig.fail("kill loop", "kill " + std::to_string(k + 1) + ": " + p);
        long lost = 0;
        const std::string diff = judge(r, after.records, lost);
        if (!diff.empty()) {
            fig.lost += lost;
            fig.fail("kill loop",
                     "kill " + std::to_string(k + 1) + " after " + std::to_string(ms) + " ms: " + diff);
        }
        if (!diff.empty() || !after.problems.empty() || !r.failures.empty()) {
            dir.keep();
            if (fig.failures.size() > 20) return;
        }
        model = after.records;
    }
    std::printf("kill loop%s: %ld kills, %ld acknowledged changes, %zu records at the end\n",
                opt.server ? " (server)" : "", opt.kills, acknowledged, model.size());
}

}  // namespace dz::soak
