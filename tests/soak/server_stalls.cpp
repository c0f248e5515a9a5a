// The server stops answering under a writer, again and again, on one file: its server
// process is stopped for a while (kill -STOP), or ended at a random moment (a session
// killed at its commit), or, when the cluster listens on the loopback, the link through a
// proxy of our own turns black hole for a while or is cut. The writer's calls must end
// within the limit (DZ_SERVER_TIMEOUT) however the server behaves, and what they said must
// be true: every write acknowledged is stored, every write said to have failed is not,
// and a write said to be in doubt is stored whole or not at all.
//
// And dzfile check on the server while a writer writes: never a false fault.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/db_test_util.h"
#include "tests/server/test_server.h"
#include "tests/soak/child.h"
#include "tests/soak/file_bytes.h"
#include "tests/soak/link_process.h"
#include "tests/soak/soak.h"
#include "tests/soak/writer.h"

namespace dz::soak {

namespace {

using steady = std::chrono::steady_clock;
constexpr const char* LIMIT_S = "1";
// A call may take the limit twice (the write, then asking the server what became of it)
// and the two seconds an old server process is given: anything longer is a hang.
constexpr auto LONGEST_CALL = std::chrono::seconds(8);

// The writer of this part: like the kill loop's, but through the record manager itself,
// so each failure's kind is seen ("K" stored, "F" failed and not stored, "U" in doubt, "R"
// a read that failed: nothing begun); it stops at its first failure.
[[noreturn]] void stall_writer(int fd, const std::string& dir, const std::string& server, area_model model,
                               unsigned seed) {
    if (::chdir(dir.c_str()) != 0) ::_exit(2);
    ::setenv("DZ_SERVER", server.c_str(), 1);
    ::setenv("DZ_SERVER_TIMEOUT", LIMIT_S, 1);
    std::mt19937 rng(seed);
    const int16_t slot = dzfile_open();
    if (slot < 0) {
        say(fd, "R open %d", slot);
        ::_exit(0);
    }
    say(fd, "OPEN");
    uint8_t* pb = db_slot(slot)->position_block;
    uint8_t kb[MAX_KEY_LENGTH]{};
    uint8_t rec[DZFILE_RECORD_LENGTH];
    auto outcome = [&](int16_t st) {
        if (st == BS_OK) {
            say(fd, "K");
            return;
        }
        say(fd, "%s %d", btrv_write_in_doubt() ? "U" : "F", st);
        ::_exit(0);
    };
    for (;;) {
        int16_t len = DZFILE_RECORD_LENGTH;
        const change c = next_random_change(rng, model, 30, 150);
        if (c.op == 'A') {
            fill_record(rec, c.ac, c.to);
            say_begun(fd, c);
            outcome(btrv(B_INSERT, pb, rec, &len, kb, 0));
            c.apply(model);
            continue;
        }
        std::memset(rec, 0, sizeof rec);
        ac_set(rec, c.ac);
        std::memcpy(kb, rec + AC_POS, AC_LEN);
        const int16_t st = btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, rec, &len, kb, 0);
        if (st != BS_OK) {
            say(fd, "R %d", st);
            ::_exit(0);
        }
        say_begun(fd, c);
        if (c.op == 'C') {
            fill_record(rec, c.ac, c.to);
            outcome(btrv(B_UPDATE, pb, rec, &len, kb, 0));
        } else {
            outcome(btrv(B_DELETE, pb, nullptr, &len, nullptr, 0));
        }
        c.apply(model);
    }
}

// The report over the model: acknowledged changes applied; a change said to have failed
// dropped; one begun and not answered, or in doubt, left pending.
struct stall_replay {
    area_model acknowledged;
    std::optional<change> pending;
    long acknowledged_count = 0;
    char ended = 0;  // 'F', 'U', 'R' or 0 (killed while it wrote)
};

stall_replay replay_stalls(const area_model& start, const std::vector<std::string>& lines) {
    stall_replay r;
    r.acknowledged = start;
    for (const auto& l : lines) {
        if (l.rfind("I ", 0) == 0) {
            r.pending = begun_change(l);
        } else if (l == "K") {
            if (r.pending) r.pending->apply(r.acknowledged);
            ++r.acknowledged_count;
            r.pending.reset();
        } else if (!l.empty() && (l[0] == 'F' || l[0] == 'R')) {
            r.ended = l[0];
            r.pending.reset();
        } else if (!l.empty() && l[0] == 'U') {
            r.ended = 'U';
        }
    }
    return r;
}

// The test database's name, from its connection string (the last dbname is the one).
std::string database_of(const std::string& conninfo) {
    const size_t at = conninfo.rfind("dbname=");
    if (at == std::string::npos) return {};
    const size_t end = conninfo.find(' ', at);
    return conninfo.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

// `conninfo` with one keyword's value replaced (or added).
std::string with_value(std::string conninfo, const std::string& key, const std::string& value) {
    const size_t at = conninfo.rfind(key + "=");
    if (at == std::string::npos) return conninfo + " " + key + "=" + value;
    const size_t from = at + key.size() + 1, end = conninfo.find(' ', from);
    return conninfo.replace(from, end == std::string::npos ? std::string::npos : end - from, value);
}

int writer_backend() {
    return std::atoi(test::test_server_value("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                             "AND application_name LIKE 'dialzone:%' ORDER BY backend_start DESC "
                                             "LIMIT 1")
                         .c_str());
}

// Waits until server process `pid` has ended (a stopped one was continued: it commits or
// rolls back what it held first); false after 15 s.
bool backend_gone(int pid) {
    for (int i = 0; i < 150; ++i) {
        if (test::test_server_value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid)) ==
            "0")
            return true;
        ::usleep(100000);
    }
    return false;
}

enum class attack { freeze, terminate, black_hole, cut };
constexpr const char* attack_names[] = {"frozen server process", "session killed", "black-holed link", "cut link"};

}  // namespace

void server_stalls(const options& opt, figures& fig) {
    if (!opt.server) return;
    std::mt19937 rng(opt.seed ^ 0x7374616cU);
    scratch dir(opt, "stall");
    if (!fresh_file(dir.path())) {
        fig.fail("server stalls", "the file on the server could not be replaced");
        return;
    }
    // Through a proxy of our own when the cluster listens on the loopback.
    std::unique_ptr<link_process> link;
    std::string server = test::test_server_conninfo();
    if (const char* tcp = std::getenv("DZ_TEST_PG_TCP"); tcp && *tcp) {
        const std::string port = [&] {
            const std::string t = tcp;
            const size_t at = t.find("port=") + 5;
            return t.substr(at, t.find(' ', at) - at);
        }();
        link = std::make_unique<link_process>("127.0.0.1", std::atoi(port.c_str()));
        if (link->started()) {
            server =
                with_value(with_value(tcp, "port", std::to_string(link->port())), "dbname", database_of(server));
            // The password file names the cluster's own port, not the proxy's.
            const std::string t = tcp;
            const size_t at = t.find("passfile=");
            if (at != std::string::npos) {
                const std::string line = read_bytes(t.substr(at + 9, t.find(' ', at) - at - 9)).value_or("");
                const size_t pw = line.rfind(':');
                if (pw != std::string::npos) {
                    std::string password = line.substr(pw + 1);
                    while (!password.empty() && password.back() == '\n') password.pop_back();
                    server = with_value(server, "password", password);
                }
            }
        } else {
            link.reset();
        }
    }
    const int kinds = link ? 4 : 2;
    area_model model;
    long counts[4] = {}, acknowledged = 0, failed = 0, in_doubt = 0;
    for (long k = 0; k < opt.stalls; ++k) {
        const auto kind = static_cast<attack>(rng() % static_cast<unsigned>(kinds));
        const auto seed = static_cast<unsigned>(rng());
        child c([&](int fd) { stall_writer(fd, dir.path(), server, model, seed); });
        // Let it open and write a little, then strike.
        const auto opened = steady::now();
        while (steady::now() - opened < std::chrono::seconds(5) && c.text().find("OPEN") == std::string::npos)
            if (!c.pump(50)) break;
        c.pump(static_cast<int>(rng() % 150));
        const int backend = writer_backend();
        if (backend <= 0 || c.text().find("OPEN") == std::string::npos) {
            // Never kill(0, ...): that would stop the soak itself.
            fig.fail("server stalls",
                     "round " + std::to_string(k + 1) + ": the writer did not reach the server: " +
                         (c.text().empty() ? "it said nothing in 5 s" : c.text()));
            c.kill_now();
            c.finish();
            dir.keep();
            return;
        }
        const long hold_ms = 200 + static_cast<long>(rng() % 2300);
        ++counts[static_cast<int>(kind)];
        switch (kind) {
            case attack::freeze: ::kill(backend, SIGSTOP); break;
            case attack::terminate:
                test::test_server_exec("SELECT pg_terminate_backend(" + std::to_string(backend) + ")");
                break;
            case attack::black_hole: link->set_mode(test::delay_proxy::mode::black_hole); break;
            case attack::cut: link->cut(); break;
        }
        // The writer's calls end within the limit, whatever the server does meanwhile.
        const auto struck = steady::now();
        bool thawed = false;
        std::string last = c.text();
        auto last_news = steady::now();
        while (c.pump(50)) {
            if (!thawed && steady::now() - struck > std::chrono::milliseconds(hold_ms)) {
                if (kind == attack::freeze) ::kill(backend, SIGCONT);
                if (kind == attack::black_hole) link->set_mode(test::delay_proxy::mode::forward);
                thawed = true;
            }
            if (c.text() != last) {
                last = c.text();
                last_news = steady::now();
            }
            if (steady::now() - last_news > LONGEST_CALL) {
                fig.fail("server stalls", std::string("round ") + std::to_string(k + 1) + ": a call under a " +
                                              attack_names[static_cast<int>(kind)] + " did not end in time");
                break;
            }
            // A writer the attack missed goes on writing: enough of it.
            if (steady::now() - struck > std::chrono::seconds(4)) break;
        }
        if (kind == attack::freeze) ::kill(backend, SIGCONT);
        if (link) link->set_mode(test::delay_proxy::mode::forward);
        c.kill_now();
        c.finish();
        // Whatever the old session still holds is settled before the file is looked at.
        if (!backend_gone(backend))
            fig.fail("server stalls", "round " + std::to_string(k + 1) + ": the writer's server process stayed");
        const stall_replay r = replay_stalls(model, c.lines());
        acknowledged += r.acknowledged_count;
        fig.operations += r.acknowledged_count;
        if (r.ended == 'F') ++failed;
        if (r.ended == 'U') ++in_doubt;

        const file_check after = check_file(dir.path());
        for (const auto& p : after.problems)
            fig.fail("server stalls", "round " + std::to_string(k + 1) + ": " + p);
        replay judged;
        judged.acknowledged = r.acknowledged;
        judged.pending = r.pending;
        long lost = 0;
        const std::string diff = judge(judged, after.records, lost);
        if (!diff.empty()) {
            fig.lost += lost;
            fig.fail("server stalls", "round " + std::to_string(k + 1) + " (" +
                                          attack_names[static_cast<int>(kind)] + ", ended " +
                                          (r.ended ? std::string(1, r.ended) : "killed") + "): " + diff);
        }
        if (!diff.empty() || !after.problems.empty()) {
            dir.keep();
            if (fig.failures.size() > 20) return;
        }
        model = after.records;
    }
    std::printf(
        "server stalls: %ld rounds (%ld frozen, %ld killed, %ld black-holed, %ld cut), %ld acknowledged, %ld said "
        "failed, %ld in doubt\n",
        opt.stalls, counts[0], counts[1], counts[2], counts[3], acknowledged, failed, in_doubt);
}

void server_checks(const options& opt, figures& fig) {
    if (!opt.server || opt.server_checks <= 0) return;
    scratch dir(opt, "check");
    if (!fresh_file(dir.path())) {
        fig.fail("server checks", "the file on the server could not be replaced");
        return;
    }
    const auto seed = opt.seed ^ 0x63686bU;
    child w([&](int fd) { random_writer(fd, dir.path(), {}, seed); });
    w.pump(300);
    long passed = 0;
    const std::string dzfile = opt.bin_dir + "/dzfile";
    for (long i = 0; i < opt.server_checks; ++i) {
        w.pump(static_cast<int>(i % 7) * 10);
        const std::string cmd = "cd '" + dir.path() + "' && '" + dzfile + "' check >check.out 2>&1";
        const int status = std::system(cmd.c_str());
        if (status == 0) {
            ++passed;
            continue;
        }
        std::string out = read_bytes(dir.file("check.out")).value_or("");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        fig.fail("server checks", "check " + std::to_string(i + 1) + " during writes: " + out);
        dir.keep();
        if (fig.failures.size() > 20) break;
    }
    w.kill_now();
    w.finish();
    const replay r = replay_report({}, w.lines());
    for (const auto& f : r.failures) fig.fail("server checks", "writer: " + f);
    fig.operations += r.acknowledged_count;
    std::printf("server checks: %ld of %ld checks passed while a writer made %ld changes\n", passed,
                opt.server_checks, r.acknowledged_count);
}

}  // namespace dz::soak
