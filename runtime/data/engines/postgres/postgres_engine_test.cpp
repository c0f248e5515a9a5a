// What only the server engine does: round trips, sessions and their locks, the server
// going away, names and schemas on the server, and what it tells the user. The behaviour
// both engines share is in the engine suite (runtime/data/access/engine_test.cpp).
#include "runtime/data/engines/postgres/postgres_engine.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/engine_test_util.h"
#include "runtime/data/engines/postgres/pg_connection.h"
#include "tests/server/test_server.h"
#include "tests/toolkit/delay_proxy.h"

namespace dz {
namespace {

using test::rec;

// A program of one call: `call` runs in a child on the server engine with DZ_SERVER set to
// `server`, and exits with the status it gives (exit: what is told at exit is told then).
struct ended_program {
    int status = -1;   // its exit status, -1 when it did not exit
    std::string told;  // what it wrote to standard error
};
template <typename Call>
ended_program run_program(const std::string& server, Call call) {
    ended_program out;
    int err[2];
    if (::pipe(err) != 0) return out;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        btrv_use_engine(&postgres_engine(server));
        // As a program does: what the engine keeps for the shell is said at exit.
        std::atexit([] { std::fputs(btrv_exit_words().c_str(), stderr); });
        std::exit(call());
    }
    ::close(err[1]);
    char buf[512];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) out.told.append(buf, static_cast<size_t>(n));
    ::close(err[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.status = WEXITSTATUS(status);
    return out;
}

// A server that cannot be reached: open gives 20 at once, and the reason, password
// removed, reaches standard error when the program ends.
TEST(PgFaults, unreachable_server_is_status_20_and_its_reason_is_told_at_exit) {
    const struct {
        const char* conninfo;
        const char* shown;
    } rows[] = {
        {"host=/nonexistent/dz port=5999 password=s3cret dbname=dz", "host=/nonexistent/dz port=5999 dbname=dz"},
        {"host=/nonexistent/dz port=5999 sslpassword=s3cret dbname=dz",
         "host=/nonexistent/dz port=5999 dbname=dz"},
        {"postgresql://ann:s3cret@%2Fnonexistent%2Fdz:5999/dz", "postgresql://ann@%2Fnonexistent%2Fdz:5999/dz"},
    };
    for (const auto& r : rows) {
        const auto [status, told] = run_program(r.conninfo, [] {
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            return test::open_file(pb, "DZFILE.DAT");
        });
        EXPECT_EQ(status, BS_NOT_STARTED);
        EXPECT_NE(told.find(r.shown), std::string::npos) << told;
        EXPECT_NE(told.find("No such file or directory"), std::string::npos) << told;
        EXPECT_EQ(told.find("s3cret"), std::string::npos) << told;
    }
}

// A DZ_SERVER the client library cannot read: its words quote the string, password and all,
// so they are scrubbed as any other message is.
TEST(PgFaults, a_server_string_that_cannot_be_read_keeps_its_password_out_of_the_reason) {
    for (const char* conninfo : {
             "postgresql://ann:s3cret%ZZ@localhost:5999/dz",
             "postgresql://ann:s3cret@[::1:5999/dz",
             "postgresql://ann:s3%00cret@localhost:5999/dz",
             "postgresql://ann@localhost:5999/dz?sslpassword=s3cret%ZZ",
             "postgresql://ann:s3cret@[::1/dz?nokey",
         }) {
        const auto [status, told] = run_program(conninfo, [] {
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            const int16_t st = test::open_file(pb, "DZFILE.DAT");
            const std::string why = btrv_failure_reason();
            return st == BS_NOT_STARTED && why.starts_with("DZ_SERVER: ") && why.find("s3") == std::string::npos
                       ? 0
                       : 1;
        });
        EXPECT_EQ(status, 0) << conninfo;
        EXPECT_EQ(told.find("s3"), std::string::npos) << told;
    }
}

// A role the server lets in but not create the registry's tables: the create fails as
// before (2), and the server's words reach standard error when the program ends.
TEST(PgFaults, a_create_the_server_refuses_is_told_at_exit) {
    DZ_REQUIRE_TEST_SERVER();
    const std::string role = "dz_no_rights_" + std::to_string(::getpid());
    ASSERT_EQ(test::test_server_exec("CREATE ROLE " + role + " LOGIN"), "");
    const auto [status, told] = run_program(test::test_server_conninfo() + " user=" + role + " password=s3cret",
                                            [] { return test::create_file("DZFILE.DAT", test::area_spec()); });
    test::test_server_exec("DROP ROLE " + role);
    EXPECT_EQ(status, BS_IO_ERROR);
    EXPECT_NE(told.find("the PostgreSQL server cannot be used"), std::string::npos) << told;
    EXPECT_NE(told.find("permission denied"), std::string::npos) << told;
    EXPECT_EQ(told.find("s3cret"), std::string::npos) << told;
}

// A role the server lets in but keeps out of the schema of a registry that is there: the
// open is refused (46) in the server's words, also at exit, and never taken for a missing
// file, which a caller would try to make anew and then hear the database's refusal.
TEST(PgFaults, a_registry_whose_schema_the_role_may_not_use_is_refused_at_the_open) {
    DZ_REQUIRE_TEST_SERVER();
    const auto made = run_program(test::test_server_conninfo(),
                                  [] { return test::create_file("DZFILE.DAT", test::area_spec()); });
    ASSERT_EQ(made.status, BS_OK) << made.told;
    const std::string role = "dz_outsider_" + std::to_string(::getpid());
    ASSERT_EQ(test::test_server_exec("CREATE ROLE " + role + " LOGIN"), "");
    const auto opened = run_program(test::test_server_conninfo() + " user=" + role, [] {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        const int16_t st = test::open_file(pb, "DZFILE.DAT");
        return btrv_failure_reason() == "permission denied for schema dialzone" ? st : 99;
    });
    test::test_server_exec("DROP ROLE " + role);
    EXPECT_EQ(opened.status, BS_ACCESS_DENIED) << opened.told;
    EXPECT_NE(opened.told.find("the PostgreSQL server cannot be used: permission denied for schema dialzone"),
              std::string::npos)
        << opened.told;
    EXPECT_EQ(opened.told.find("ERROR:"), std::string::npos) << opened.told;
}

// A registry made before read functions (the file's own dropped, as an earlier version
// left it), read by a role with USAGE and SELECT alone, which may not make the function in
// the schema: every kind of read works, plain, locked and in a snapshot, and nothing is
// made in the schema. Without even the right to make one for its own session, the reads
// fail with the server's words, also at exit.
TEST(PgOldRegistry, a_select_only_role_reads_a_registry_made_before_read_functions) {
    DZ_REQUIRE_TEST_SERVER();
    const auto made = run_program(test::test_server_conninfo(), [] {
        if (test::create_file("DZFILE.DAT", test::area_spec()) != BS_OK) return 1;
        uint8_t pb[POSITION_BLOCK_SIZE]{}, kb[255]{};
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK) return 2;
        for (int16_t ac = 200; ac < 260; ++ac) {
            rec r(ac, "TX", "AUSTIN");
            int16_t len = 20;
            if (btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK) return 3;
        }
        return 0;
    });
    ASSERT_EQ(made.status, 0) << made.told;
    const std::string fid = test::test_server_value("SELECT fid FROM dialzone.dz_files WHERE name = 'DZFILE.DAT'");
    ASSERT_EQ(test::test_server_exec("DROP FUNCTION dialzone.dz_read_" + fid + "_v2"), "");
    const std::string role = "dz_viewer_" + std::to_string(::getpid());
    ASSERT_EQ(test::test_server_exec("CREATE ROLE " + role + " LOGIN; GRANT USAGE ON SCHEMA dialzone TO " + role +
                                     "; GRANT SELECT ON ALL TABLES IN SCHEMA dialzone TO " + role),
              "");
    const std::string as_viewer = test::test_server_conninfo() + " user=" + role;
    // The area codes a walk meets (lock: locked reads), or -1 on a failure.
    static const auto walk = [](uint8_t* pb, int16_t lock) {
        uint8_t kb[255]{};
        rec r;
        int16_t len = 20;
        int n = 0;
        int16_t st = btrv(B_GET_FIRST + lock, pb, r.b, &len, kb, 0);
        for (; st == BS_OK; st = btrv(B_GET_NEXT + lock, pb, r.b, &len, kb, 0))
            if (r.ac() != 200 + n++) return -1;
        return st == BS_END_OF_FILE ? n : -1;
    };
    const auto read = run_program(as_viewer, [] {
        uint8_t pb[POSITION_BLOCK_SIZE]{}, kb[255]{};
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK) return 1;
        if (walk(pb, 0) != 60) return 2;
        if (walk(pb, B_LOCK_BIAS) != 60) return 3;
        rec r(230, "", "");
        std::memcpy(kb, r.b, 2);
        int16_t len = 20;
        if (btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0) != BS_OK || r.city() != "AUSTIN") return 4;
        if (btrv_snapshot(pb, true) != BS_OK || walk(pb, 0) != 60 || btrv_snapshot(pb, false) != BS_OK) return 5;
        return 0;
    });
    EXPECT_EQ(read.status, 0) << read.told;
    EXPECT_EQ(read.told, "");
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM pg_proc WHERE proname LIKE 'dz\\_read\\_%'"
                                      " AND pronamespace = 'dialzone'::regnamespace"),
              "0");

    const std::string db = test::test_server_value("SELECT current_database()");
    ASSERT_EQ(test::test_server_exec("REVOKE TEMPORARY ON DATABASE \"" + db + "\" FROM PUBLIC"), "");
    const auto refused = run_program(as_viewer, [] {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK) return 1;
        const std::string want = "the registry has no read function for DZFILE.DAT and this role may not make one: "
                                 "permission denied for schema dialzone; permission denied to create temporary";
        if (btrv_snapshot(pb, true) != BS_IO_ERROR || !btrv_failure_reason().starts_with(want)) return 2;
        rec r;
        uint8_t kb[255]{};
        int16_t len = 20;
        if (btrv(B_GET_FIRST, pb, r.b, &len, kb, 0) != BS_IO_ERROR || !btrv_failure_reason().starts_with(want))
            return 3;
        return 0;
    });
    (void)test::test_server_exec("GRANT TEMPORARY ON DATABASE \"" + db + "\" TO PUBLIC");
    (void)test::test_server_exec("DROP OWNED BY " + role + "; DROP ROLE " + role);
    EXPECT_EQ(refused.status, 0) << refused.told;
    EXPECT_NE(refused.told.find("the PostgreSQL server cannot be used: the registry has no read function"),
              std::string::npos)
        << refused.told;
}

// The causes a caller can name beside the status: the server it cannot reach (which, and
// why), and the session lost under a call (a restart) that the screen shows as I/O ERROR;
// the lost session is also told at exit, as an unreachable server is.
// The server's names come from outside: shown escaped, never sent raw to a terminal.
TEST(PgFaults, an_unreachable_servers_names_are_shown_escaped) {
    const auto unreachable = run_program("host='/nonexistent/\x1b]0;t\x07' port=5999 dbname='d\x1b[31m'", [] {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        const int16_t st = test::open_file(pb, "DZFILE.DAT");
        const std::string why = btrv_failure_reason();
        return st == BS_NOT_STARTED &&
                       why.starts_with("cannot reach the server (/nonexistent/\\x1B]0;t\\x07, d\\x1B[31m): ") &&
                       why.find_first_of("\x1b\x07") == std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(unreachable.status, 0) << unreachable.told;
}

TEST(PgFaults, failures_come_with_their_cause) {
    const auto unreachable = run_program("host=/nonexistent/dz port=5999 dbname=dz", [] {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        const int16_t st = test::open_file(pb, "DZFILE.DAT");
        const std::string why = btrv_failure_reason();
        return st == BS_NOT_STARTED && why.starts_with("cannot reach the server (/nonexistent/dz, dz): ") &&
                       why.find('\n') == std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(unreachable.status, 0) << unreachable.told;

    DZ_REQUIRE_TEST_SERVER();
    btrv_use_engine(&postgres_engine(test::test_server_conninfo()));
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    const auto lost = run_program(test::test_server_conninfo(), [] {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        uint8_t kb[255]{};
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK) return 10;
        if (!test::test_server_drop_sessions()) return 11;
        rec r(201, "NJ", "NEWARK");
        int16_t len = 20;
        if (btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_IO_ERROR) return 12;
        return btrv_failure_reason().find("the connection to the server was lost") != std::string::npos ? 0 : 13;
    });
    EXPECT_EQ(lost.status, 0) << lost.told;
    EXPECT_NE(lost.told.find("the connection to the server was lost"), std::string::npos) << lost.told;
}

// The server engine on a database of the test's own, DZFILE.DAT created with record 201.
class Pg : public test::TwoProcess {
protected:
    void SetUp() override {
        DZ_REQUIRE_TEST_SERVER();
        btrv_use_engine(&postgres_engine(test::test_server_conninfo()));
        TwoProcess::SetUp();
        ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    }
    void TearDown() override {
        if (test::test_server_conninfo().empty()) return;
        int16_t len = 0;
        btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
        TwoProcess::TearDown();
    }
    int16_t op(int16_t code, rec& r, int16_t key = 0) {
        int16_t len = 20;
        return btrv(code, pb, r.b, &len, kb, key);
    }
    int16_t read_equal(int16_t code, int16_t ac, rec& r) {
        r = rec(ac, "", "");
        std::memcpy(kb, r.b, 2);
        return op(code, r);
    }
    // Round trips of `fn`.
    template <typename Fn>
    uint64_t trips(Fn fn) {
        const uint64_t before = postgres_round_trips();
        fn();
        return postgres_round_trips() - before;
    }
    // Record locks held on the server by any session of this test's database (pg_locks
    // shows the whole cluster's).
    static std::string record_locks() {
        return test::test_server_value(
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1"
            " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())");
    }
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
};

TEST_F(Pg, each_call_costs_one_round_trip_and_a_walk_grows_to_its_bound) {
    for (int16_t ac = 300; ac < 1300; ++ac) {
        rec r(ac, "NJ", "NEWARK");
        ASSERT_EQ(trips([&] { ASSERT_EQ(op(B_INSERT, r), BS_OK); }), 1u) << ac;
    }
    rec r;
    EXPECT_EQ(trips([&] { ASSERT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, 201, r), BS_OK); }), 1u);
    std::memcpy(r.b + 4, "CAMDEN\0", 7);
    EXPECT_EQ(trips([&] { ASSERT_EQ(op(B_UPDATE, r), BS_OK); }), 1u);
    EXPECT_EQ(trips([&] { ASSERT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, 300, r), BS_OK); }), 1u);
    EXPECT_EQ(trips([&] { ASSERT_EQ(op(B_DELETE, r), BS_OK); }), 1u);
    EXPECT_EQ(trips([&] { ASSERT_EQ(op(B_GET_FIRST + B_LOCK_BIAS, r), BS_OK); }), 1u);
    EXPECT_EQ(trips([&] { ASSERT_EQ(op(B_UNLOCK, r), BS_OK); }), 1u);
    int records = 0;
    const uint64_t walk = trips([&] {
        for (int16_t s = op(B_GET_FIRST + B_LOCK_BIAS, r); s == BS_OK; s = op(B_GET_NEXT + B_LOCK_BIAS, r))
            ++records;
    });
    // The first round trip reads ahead POSTGRES_READ_AHEAD_FIRST, every one after it B.
    constexpr unsigned B = POSTGRES_READ_AHEAD_MAX;
    EXPECT_EQ(records, 1000);
    EXPECT_LE(walk, (1000u + B - 1) / B + 2);
    EXPECT_GE(walk, 1000u / (B + 1));
    // Backwards by another key too.
    records = 0;
    const uint64_t back = trips([&] {
        for (int16_t s = op(B_GET_LAST + B_LOCK_BIAS, r, 2); s == BS_OK; s = op(B_GET_PREV + B_LOCK_BIAS, r, 2))
            ++records;
    });
    EXPECT_EQ(records, 1000);
    EXPECT_LE(back, (1000u + B - 1) / B + 2);
}

// Another user, in a process of its own, at the parent's word: "i N" inserts area code N,
// "x N" tries to delete N without waiting (its status comes back), "d N" deletes N after a
// locked read, "l N" locks N and gives it back a moment later, saying "U" just before.
class other_user {
public:
    other_user() {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            test::in_child();
            ::close(down[1]);
            ::close(up[0]);
            alarm(60);
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            uint8_t kb[255]{};
            if (test::open_file(pb, "DZFILE.DAT") != BS_OK) ::_exit(2);
            char cmd[32];
            for (ssize_t n; (n = ::read(down[0], cmd, sizeof cmd - 1)) > 0;) {
                cmd[n] = '\0';
                const auto ac = static_cast<int16_t>(std::atoi(cmd + 2));
                rec r(ac, "NY", "ALBANY");
                std::memcpy(kb, r.b, 2);
                int16_t len = 20, st = BS_OK;
                switch (cmd[0]) {
                    case 'i': st = btrv(B_INSERT, pb, r.b, &len, kb, 0); break;
                    case 'x':
                        st = btrv(B_GET_EQUAL, pb, r.b, &len, kb, 0);
                        if (st == BS_OK) st = btrv(B_DELETE, pb, nullptr, &len, nullptr, 0);
                        break;
                    case 'd':
                        st = btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0);
                        if (st == BS_OK) st = btrv(B_DELETE, pb, nullptr, &len, nullptr, 0);
                        break;
                    case 'l':
                    case 'h': st = btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0); break;
                    case 'u': st = btrv(B_UNLOCK, pb, nullptr, &len, nullptr, 0); break;
                }
                const std::string answer = std::to_string(st) + "\n";
                (void)!::write(up[1], answer.data(), answer.size());
                if (cmd[0] == 'l') {
                    ::usleep(100000);
                    (void)!::write(up[1], "U", 1);
                    (void)!btrv(B_UNLOCK, pb, nullptr, &len, nullptr, 0);
                }
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~other_user() {
        ::close(to_);
        ::close(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // The status of the command.
    int ask(const std::string& cmd) {
        if (::write(to_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size())) return -1000;
        std::string line;
        char c = 0;
        while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
        return std::atoi(line.c_str());
    }
    // True once the lock of an "l" went back (its "U" is there).
    bool released() {
        pollfd p{from_, POLLIN, 0};
        char c = 0;
        return ::poll(&p, 1, 0) == 1 && ::read(from_, &c, 1) == 1 && c == 'U';
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// "l AC" holds AC's lock for 100 ms; "h AC" holds it until "u".

// A locked walk learns from its last batch that nothing follows it (no round trip more for
// the end), but not from a batch cut short by a record another user holds.
TEST_F(Pg, a_walk_learns_its_end_with_its_last_batch_but_not_from_a_held_record) {
    // With the fixture's 201, 151 records: batches of 1, 33, 97 and 20.
    constexpr int16_t FIRST = 301, LAST = 450, ALL = LAST - FIRST + 2;
    for (int16_t ac = FIRST; ac <= LAST; ++ac) {
        rec r(ac, "NJ", "NEWARK");
        ASSERT_EQ(op(B_INSERT, r), BS_OK);
    }
    rec r;
    int records = 0;
    const uint64_t walk = trips([&] {
        for (int16_t s = op(B_GET_FIRST + B_LOCK_BIAS, r); s == BS_OK; s = op(B_GET_NEXT + B_LOCK_BIAS, r))
            ++records;
    });
    EXPECT_EQ(records, ALL);
    EXPECT_EQ(walk, 4u);
    // The record returned last is still held, as when the server says the walk ended.
    other_user other;
    EXPECT_EQ(other.ask("x " + std::to_string(LAST)), BS_RECORD_IN_USE);
    ASSERT_EQ(op(B_UNLOCK, r), BS_OK);

    // Held by another: the third batch stops short before it, and that is no end.
    const int16_t held = LAST - 10;
    ASSERT_EQ(other.ask("h " + std::to_string(held)), BS_OK);
    std::vector<int> seen;
    for (int16_t s = op(B_GET_FIRST + B_LOCK_BIAS, r); s == BS_OK; s = op(B_GET_NEXT + B_LOCK_BIAS, r)) {
        seen.push_back(r.ac());
        if (r.ac() == held - 1) {
            ASSERT_EQ(other.ask("u"), BS_OK);
        }
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(ALL));
    EXPECT_EQ(seen.back(), LAST);
}

// A locked walk that another user inserts into, deletes from and locks in at each batch
// boundary (the batches grow, so the walk meets each size): the walk returns what is
// stored when it gets there, never a record another holds before it is released, and
// what it read ahead cannot be deleted under it.
TEST_F(Pg, a_walk_sees_inserts_deletes_and_locks_at_each_batch_boundary) {
    std::vector<int> model = {201};
    for (int16_t ac = 300; ac < 2000; ac += 2) {  // even codes: the other user inserts odd ones
        rec r(ac, "NJ", "NEWARK");
        ASSERT_EQ(op(B_INSERT, r), BS_OK);
        model.push_back(ac);
    }
    other_user other;
    std::vector<int> seen;
    int boundaries = 0, fetches = 0, waiting_for = -1;
    rec r;
    for (int16_t st = op(B_GET_FIRST + B_LOCK_BIAS, r);;) {
        if (st == BS_END_OF_FILE) break;
        ASSERT_EQ(st, BS_OK);
        if (r.ac() == waiting_for) {
            EXPECT_TRUE(other.released()) << r.ac() << " returned while the other user held it";
            waiting_for = -1;
        }
        seen.push_back(r.ac());
        // A batch begins with the record a step returns when that step cost a round trip.
        const uint64_t t0 = postgres_round_trips();
        st = op(B_GET_NEXT + B_LOCK_BIAS, r);
        if (postgres_round_trips() > t0 && st == BS_OK && waiting_for < 0) {
            // r begins a new batch of FIRST + 1 records (the walk's first trip) or B + 1.
            const size_t size = (fetches++ == 0 ? POSTGRES_READ_AHEAD_FIRST : POSTGRES_READ_AHEAD_MAX) + 1;
            const auto pos = std::find(model.begin(), model.end(), r.ac()) - model.begin();
            const size_t last = std::min(static_cast<size_t>(pos) + size - 1, model.size() - 1);
            if (last + 3 >= model.size()) continue;
            ++boundaries;
            // Inside the batch: locked for the walk.
            EXPECT_EQ(other.ask("x " + std::to_string(model[last])), BS_RECORD_IN_USE);
            EXPECT_EQ(other.ask("x " + std::to_string(model[static_cast<size_t>(pos) + 1])), BS_RECORD_IN_USE);
            // Just past it: an insert, a delete, and a record held for a moment.
            const int inserted = model[last] + 1, deleted = model[last + 1], locked = model[last + 2];
            ASSERT_EQ(other.ask("i " + std::to_string(inserted)), BS_OK);
            ASSERT_EQ(other.ask("d " + std::to_string(deleted)), BS_OK);
            ASSERT_EQ(other.ask("l " + std::to_string(locked)), BS_OK);
            model.insert(model.begin() + static_cast<long>(last) + 1, inserted);
            model.erase(std::find(model.begin(), model.end(), deleted));
            waiting_for = locked;
        }
    }
    EXPECT_GE(boundaries, 3);
    EXPECT_EQ(seen, model);
}

// Fifty users walking the whole registry at once, each holding its read-ahead, on a server
// with the default lock table (max_locks_per_transaction 64, max_connections 100): every
// walk sees every record, and no session holds more than B + 2 record locks.
TEST(PgWalkers, fifty_walkers_at_once_fit_the_default_lock_table) {
    test::private_cluster cluster;
    if (!cluster.start()) GTEST_SKIP() << "no PostgreSQL server installed";
    constexpr int WALKERS = 50, RECORDS = 1099;
    const std::string server = cluster.conninfo();
    const auto made = run_program(server, [] {
        if (test::create_file("DZFILE.DAT", test::area_spec()) != BS_OK) return 1;
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK) return 2;
        uint8_t kb[255]{};
        for (int16_t ac = -99; ac < RECORDS - 99; ++ac) {
            rec r(ac, "NJ", "NEWARK");
            int16_t len = 20;
            if (btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK) return 3;
        }
        return 0;
    });
    ASSERT_EQ(made.status, 0) << made.told;

    // The walkers meet on the same records: each waits for the ones another holds until
    // that one's next round trip, as users do. Meanwhile the locks held are looked at.
    pg::use_server(server);
    pg::connection look;
    ASSERT_TRUE(look.ensure()) << look.reason();
    std::vector<pid_t> pids;
    for (int w = 0; w < WALKERS; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            btrv_use_engine(&postgres_engine(server));
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            uint8_t kb[255]{};
            if (test::open_file(pb, "DZFILE.DAT") != BS_OK) ::_exit(10);
            rec r;
            int16_t len = 20;
            int seen = 0;
            for (int16_t st = btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0); st != BS_END_OF_FILE;
                 st = btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0)) {
                if (st != BS_OK) ::_exit(11);
                ++seen;
            }
            ::_exit(seen == RECORDS ? 0 : 12);
        }
        pids.push_back(pid);
    }
    long most = 0, sessions = 0, total = 0;
    size_t ended = 0;
    std::vector<int> statuses;
    while (ended < pids.size()) {
        const pg::outcome held = look.run(
            "SELECT count(*), coalesce(max(n), 0), coalesce(sum(n), 0) FROM (SELECT pid, count(*) AS n FROM "
            "pg_locks"
            " WHERE locktype = 'advisory' GROUP BY pid) x");
        ASSERT_TRUE(held.ok);
        sessions = std::max(sessions, std::atol(PQgetvalue(held.rows.get(), 0, 0)));
        most = std::max(most, std::atol(PQgetvalue(held.rows.get(), 0, 1)));
        total = std::max(total, std::atol(PQgetvalue(held.rows.get(), 0, 2)));
        for (pid_t& pid : pids) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                statuses.push_back(status);
                pid = -1;
                ++ended;
            }
        }
        ::usleep(2000);
    }
    look.close();
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "walker status " << status;
    EXPECT_LE(most, POSTGRES_READ_AHEAD_MAX + 2) << "record locks of one session at once";
    EXPECT_GT(sessions, 1) << "walkers held their read-ahead at the same time";
    EXPECT_LE(total, WALKERS * (POSTGRES_READ_AHEAD_MAX + 2));
    std::printf("walkers holding locks at once: up to %ld sessions, %ld record locks\n", sessions, total);
}

// Many inserts in one round trip: each row's status in its place (a stored unique key
// refuses its row alone), the others stored whole and counted.
TEST_F(Pg, insert_many_costs_one_round_trip_and_refuses_only_duplicates) {
    const int16_t codes[] = {300, 301, 201, 302, 303};  // 201 is stored already
    std::vector<uint8_t> records;
    for (int16_t ac : codes) {
        rec r(ac, "NJ", "MANY");
        records.insert(records.end(), r.b, r.b + 20);
    }
    int16_t statuses[5] = {};
    EXPECT_EQ(trips([&] { ASSERT_EQ(btrv_insert_many(pb, records.data(), 5, statuses), BS_OK); }), 1u);
    const int16_t want[] = {BS_OK, BS_OK, BS_DUPLICATE, BS_OK, BS_OK};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(statuses[i], want[i]) << codes[i];
    rec r;
    ASSERT_EQ(read_equal(B_GET_EQUAL, 201, r), BS_OK);
    EXPECT_EQ(r.city(), "NEWARK");
    ASSERT_EQ(read_equal(B_GET_EQUAL, 303, r), BS_OK);
    EXPECT_EQ(r.city(), "MANY");
    EXPECT_EQ(test::test_server_value("SELECT count FROM dialzone.dz_files"), "5");
    char words[256] = {};
    EXPECT_EQ(btrv_integrity_check(pb, words, sizeof words), BS_OK) << words;
}

// Records a walk read ahead are locked for it until the program waits for a key; the
// record returned last stays locked.
TEST_F(Pg, read_ahead_locks_go_back_when_the_program_waits_for_a_key) {
    for (int16_t ac = 300; ac < 310; ++ac) {
        rec r(ac, "NJ", "NEWARK");
        ASSERT_EQ(op(B_INSERT, r), BS_OK);
    }
    rec r;
    ASSERT_EQ(op(B_GET_FIRST + B_LOCK_BIAS, r), BS_OK);
    ASSERT_EQ(op(B_GET_NEXT + B_LOCK_BIAS, r), BS_OK);
    ASSERT_EQ(r.ac(), 300);
    EXPECT_EQ(record_locks(), "10");  // 300 and the records after it
    btrv_idle();
    EXPECT_EQ(record_locks(), "1");
    ASSERT_EQ(op(B_GET_NEXT + B_LOCK_BIAS, r), BS_OK);  // the walk goes on, reading anew
    EXPECT_EQ(r.ac(), 301);
    ASSERT_EQ(op(B_UNLOCK, r), BS_OK);
    EXPECT_EQ(record_locks(), "0");
}

// A locked exact read in one round trip keeps every rule of the lock: the record returned
// before goes back once another is returned, not when none is; what a walk read ahead goes
// back; a record held by another user comes back only after its release; one another open
// of this process returned is refused.
TEST_F(Pg, an_exact_locked_read_moves_the_lock_and_keeps_it_when_nothing_is_found) {
    for (int16_t ac = 300; ac < 310; ++ac) {
        rec r(ac, "NJ", "NEWARK");
        ASSERT_EQ(op(B_INSERT, r), BS_OK);
    }
    other_user other;
    rec r;
    ASSERT_EQ(op(B_GET_FIRST + B_LOCK_BIAS, r), BS_OK);
    ASSERT_EQ(op(B_GET_NEXT + B_LOCK_BIAS, r), BS_OK);
    ASSERT_NE(record_locks(), "1");  // read ahead
    struct step {
        int16_t ac, status, held_after;
    };
    // held_after: the record whose lock is held after the read (the other user cannot delete
    // it); the one held before it can be deleted when the lock moved.
    const step steps[] = {
        {305, BS_OK, 305},            // from a walk's read-ahead: all but 305 go back
        {999, BS_KEY_NOT_FOUND, 305},  // nothing found: 305 stays held
        {306, BS_OK, 306},            // 305 goes back
        {306, BS_OK, 306},            // the same record again: still held
    };
    int16_t before = -1;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.ac);
        EXPECT_EQ(trips([&] { EXPECT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, st.ac, r), st.status); }), 1u);
        if (st.status == BS_OK) {
            EXPECT_EQ(r.ac(), st.ac);
        }
        EXPECT_EQ(record_locks(), "1");
        EXPECT_EQ(other.ask("x " + std::to_string(st.held_after)), BS_RECORD_IN_USE);
        if (before >= 0 && before != st.held_after) {
            EXPECT_EQ(other.ask("x " + std::to_string(before)), BS_OK);
        }
        before = st.held_after;
    }
    // Held by another user: returned only after its release, then held here.
    ASSERT_EQ(other.ask("l 307"), BS_OK);
    ASSERT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, 307, r), BS_OK);
    EXPECT_TRUE(other.released());
    EXPECT_EQ(r.ac(), 307);
    EXPECT_EQ(other.ask("x 307"), BS_RECORD_IN_USE);
    EXPECT_EQ(other.ask("x 306"), BS_OK);
    // Returned by another open of this process: refused, and nothing stays held by the refused open.
    uint8_t pb2[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb2, "DZFILE.DAT"), BS_OK);
    rec r2(307, "", "");
    uint8_t kb2[255]{};
    std::memcpy(kb2, r2.b, 2);
    int16_t len = 20;
    EXPECT_EQ(btrv(B_GET_EQUAL + B_LOCK_BIAS, pb2, r2.b, &len, kb2, 0), BS_RECORD_IN_USE);
    rec r3(308, "", "");
    std::memcpy(kb2, r3.b, 2);
    EXPECT_EQ(btrv(B_GET_EQUAL + B_LOCK_BIAS, pb2, r3.b, &len, kb2, 0), BS_OK);
    EXPECT_EQ(record_locks(), "2");
    EXPECT_EQ(btrv(B_CLOSE, pb2, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_EQ(other.ask("x 308"), BS_OK);
}

// Another process (its own connection) sees the records and waits for the lock; a
// holder killed with SIGKILL gives its lock up with its session.
TEST_F(Pg, a_killed_holder_s_lock_ends_with_its_session) {
    int to_child, from_child;
    const pid_t pid = start_holder(to_child, from_child);
    char c = 0;
    ASSERT_EQ(::read(from_child, &c, 1), 1);
    ASSERT_EQ(c, 'L');
    rec r;
    EXPECT_EQ(read_equal(B_GET_EQUAL, 201, r), BS_OK);
    EXPECT_EQ(op(B_UPDATE, r), BS_RECORD_IN_USE);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, 201, r), BS_OK);
    EXPECT_EQ(r.city(), "NEWARK");
    ::close(to_child);
    ::close(from_child);
}

std::vector<bool> heard;
int let_go_when_told = -1;  // the holder's pipe: told to let go once the wait is told
bool record_wait(const btrv_wait_news& news) {
    if (news.phase != wait_phase::goes_on) heard.push_back(news.phase == wait_phase::begins);
    if (news.phase == wait_phase::begins && let_go_when_told >= 0) {
        (void)!::write(let_go_when_told, "u", 1);
        let_go_when_told = -1;
    }
    return true;
}

// The integrity check reads the catalog's count and the records in one snapshot: a writer
// adding and deleting meanwhile is never a fault (it was, most of the time, when the two
// reads were two statements).
TEST_F(Pg, the_integrity_check_is_one_snapshot_while_another_writes) {
    for (int16_t ac = 202; ac < 242; ++ac) {
        rec r(ac, "NJ", "NEWARK");
        ASSERT_EQ(op(B_INSERT, r), BS_OK);
    }
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(stop[1]);
        alarm(30);
        uint8_t wpb[POSITION_BLOCK_SIZE]{};
        uint8_t wkb[255]{};
        if (test::open_file(wpb, "DZFILE.DAT") != BS_OK) ::_exit(2);
        pollfd p{stop[0], POLLIN, 0};
        while (::poll(&p, 1, 0) == 0) {
            rec r(300, "NY", "ALBANY");
            int16_t len = 20;
            if (btrv(B_INSERT, wpb, r.b, &len, wkb, 0) != BS_OK) ::_exit(3);
            if (btrv(B_DELETE, wpb, nullptr, &len, nullptr, 0) != BS_OK) ::_exit(4);
        }
        ::_exit(0);
    }
    ::close(stop[0]);
    ::usleep(100000);  // the writer at work
    int faults = 0;
    std::string first;
    for (int i = 0; i < 60; ++i) {
        char report[200];
        if (btrv_integrity_check(pb, report, sizeof report) != BS_OK) {
            if (faults++ == 0) first = report;
        }
    }
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer wrote throughout";
    EXPECT_EQ(faults, 0) << first;
}

// A snapshot's own session (an export's, a check's) that stops answering is given up at the
// limit as the main one is, and why is told at the shell too.
TEST(PgFaults, a_snapshot_session_that_stops_answering_is_given_up_and_told) {
    DZ_REQUIRE_TEST_SERVER();
    const auto [status, told] = run_program(test::test_server_conninfo(), [] {
        ::setenv("DZ_SERVER_TIMEOUT", "1", 1);
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        uint8_t kb[255]{};
        if (test::create_file("DZFILE.DAT", test::area_spec()) != BS_OK ||
            test::open_file(pb, "DZFILE.DAT") != BS_OK)
            return 10;
        rec r(201, "NJ", "NEWARK");
        int16_t len = 20;
        if (btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK || btrv_snapshot(pb, true) != BS_OK) return 11;
        // The snapshot's session is the newest of ours.
        const int backend = std::atoi(test::test_server_value("SELECT pid FROM pg_stat_activity WHERE datname = "
                                                              "current_database() AND application_name LIKE "
                                                              "'dialzone:%' ORDER BY backend_start DESC LIMIT 1")
                                          .c_str());
        if (backend <= 0) return 12;
        ::kill(backend, SIGSTOP);
        const int16_t st = btrv(B_GET_FIRST, pb, r.b, &len, kb, 0);
        ::kill(backend, SIGCONT);
        return st == BS_IO_ERROR ? 0 : 13;
    });
    EXPECT_EQ(status, 0) << told;
    EXPECT_NE(told.find("the server did not answer within 1 s"), std::string::npos) << told;
}

// A write whose answer never came: the server is asked what became of it. Another session
// holds the catalog row every insert updates, so the insert waits mid-transaction.
class PgCommitFate : public Pg {
protected:
    void SetUp() override {
        Pg::SetUp();
        ::setenv("DZ_SERVER_TIMEOUT", "0.5", 1);
    }
    void TearDown() override {
        ::unsetenv("DZ_SERVER_TIMEOUT");
        if (blocker_ > 0) {
            ::kill(blocker_, SIGTERM);
            ::waitpid(blocker_, nullptr, 0);
        }
        if (frozen_ > 0) ::kill(frozen_, SIGCONT);
        Pg::TearDown();
    }
    // A session of its own holds the catalog's rows for `ms`, then lets go.
    void block_the_catalog(int ms) {
        int up[2];
        ASSERT_EQ(::pipe(up), 0);
        blocker_ = ::fork();
        if (blocker_ == 0) {
            ::close(up[0]);
            alarm(30);
            const std::string info = test::test_server_conninfo() + " application_name=blocker";
            pg::use_server(info);
            pg::connection c;
            if (!c.ensure() || !c.run_script("BEGIN; SELECT 1 FROM dz_files FOR UPDATE").ok) ::_exit(2);
            (void)!::write(up[1], "L", 1);
            ::usleep(static_cast<useconds_t>(ms) * 1000);
            ::_exit(c.run_script("COMMIT").ok ? 0 : 3);
        }
        ::close(up[1]);
        char c = 0;
        ASSERT_EQ(::read(up[0], &c, 1), 1);
        ::close(up[0]);
    }
    static int engine_backend() {
        return std::atoi(test::test_server_value("SELECT pid FROM pg_stat_activity WHERE datname = "
                                                 "current_database() AND application_name LIKE 'dialzone:%'")
                             .c_str());
    }
    bool stored_300() {
        rec r;
        const int16_t st = read_equal(B_GET_EQUAL, 300, r);
        return st == BS_OK;
    }
    pid_t blocker_ = -1;
    int frozen_ = -1;
};

TEST_F(PgCommitFate, an_answer_lost_after_the_commit_is_a_write_stored) {
    ASSERT_NO_FATAL_FAILURE(block_the_catalog(1500));
    rec r(300, "NY", "ALBANY");
    // Given up at 0.5 s; the server commits at 1.5 s, and says so when asked.
    EXPECT_EQ(op(B_INSERT, r), BS_OK);
    EXPECT_FALSE(btrv_write_in_doubt());
    EXPECT_TRUE(stored_300());
}

TEST_F(PgCommitFate, a_session_killed_at_the_commit_is_a_write_not_stored) {
    ASSERT_NO_FATAL_FAILURE(block_the_catalog(10000));
    ASSERT_GT(engine_backend(), 0);
    // Killed once the server shows the write waiting behind the blocker, not after a
    // guessed time: a kill that came before the write was sent would test another case.
    const pid_t killer = ::fork();
    if (killer == 0) {
        alarm(30);
        for (;;) {
            const int waiting = std::atoi(
                test::test_server_value("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                        "AND application_name LIKE 'dialzone:%' AND wait_event_type = 'Lock'")
                    .c_str());
            if (waiting > 0)
                ::_exit(test::test_server_exec("SELECT pg_terminate_backend(" + std::to_string(waiting) + ")")
                                .empty()
                            ? 0
                            : 1);
            ::usleep(10000);
        }
    }
    ::setenv("DZ_SERVER_TIMEOUT", "15", 1);
    rec r(300, "NY", "ALBANY");
    EXPECT_EQ(op(B_INSERT, r), BS_IO_ERROR);
    EXPECT_FALSE(btrv_write_in_doubt()) << "the server could tell";
    int killed = -1;
    ::waitpid(killer, &killed, 0);
    EXPECT_TRUE(WIFEXITED(killed) && WEXITSTATUS(killed) == 0) << "the waiting write was seen and its session ended";
    ::kill(blocker_, SIGTERM);
    ::waitpid(blocker_, nullptr, 0);
    blocker_ = -1;
    EXPECT_FALSE(stored_300());
}

// A session the server ended while it stood idle: the write sent on it meets the server's
// own refusal, so nothing ran, and that is certain.
TEST_F(PgCommitFate, a_write_on_a_session_the_server_ended_is_not_stored) {
    rec r(299, "NY", "ALBANY");
    ASSERT_EQ(op(B_INSERT, r), BS_OK);
    const int backend = engine_backend();
    ASSERT_GT(backend, 0);
    ASSERT_EQ(test::test_server_exec("SELECT pg_terminate_backend(" + std::to_string(backend) + ", 5000)"), "");
    rec w(300, "NY", "ALBANY");
    EXPECT_EQ(op(B_INSERT, w), BS_IO_ERROR);
    EXPECT_FALSE(btrv_write_in_doubt());
    EXPECT_FALSE(stored_300());
}

// The server process stopped before it read the write: nobody can tell yet whether it
// will commit once it goes on, and the caller is told exactly that.
TEST_F(PgCommitFate, a_write_the_server_cannot_account_for_is_in_doubt) {
    rec r(299, "NY", "ALBANY");
    ASSERT_EQ(op(B_INSERT, r), BS_OK);  // connected, the functions in place
    frozen_ = engine_backend();
    ASSERT_GT(frozen_, 0);
    ::kill(frozen_, SIGSTOP);
    rec w(300, "NY", "ALBANY");
    EXPECT_EQ(op(B_INSERT, w), BS_IO_ERROR);
    EXPECT_TRUE(btrv_write_in_doubt());
    ::kill(frozen_, SIGCONT);
    frozen_ = -1;
    rec n(301, "NY", "ALBANY");
    EXPECT_EQ(op(B_INSERT, n), BS_OK);
    EXPECT_FALSE(btrv_write_in_doubt()) << "said of the one write only";
}

TEST_F(Pg, a_long_wait_for_a_lock_is_told_and_then_its_end) {
    int to_child, from_child;
    const pid_t pid = start_holder(to_child, from_child);
    char c = 0;
    ASSERT_EQ(::read(from_child, &c, 1), 1);
    heard.clear();
    btrv_set_wait_hook(record_wait);
    // The wait is told (at 0.5 s); only then does the holder let go, and its end is told
    // after. Let go on a timer instead, a slow start of the read would see no wait at all.
    let_go_when_told = to_child;
    rec r;
    ASSERT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, 201, r), BS_OK);
    EXPECT_EQ(r.city(), "CHANGED");
    btrv_set_wait_hook(nullptr);
    let_go_when_told = -1;
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    ::close(to_child);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The server ends the session (a restart, a network gone): the call that meets it
// gives 2, the next reconnects; the lock that went with the session is never trusted.
TEST_F(Pg, a_lost_session_gives_2_once_and_its_lock_is_not_trusted) {
    rec r;
    ASSERT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, 201, r), BS_OK);
    ASSERT_TRUE(test::test_server_drop_sessions());
    std::memcpy(r.b + 4, "LOST\0", 5);
    EXPECT_EQ(op(B_UPDATE, r), BS_IO_ERROR);  // meets the dead session
    EXPECT_EQ(op(B_UPDATE, r), BS_IO_ERROR);  // reconnected, but the lock is gone
    rec back;
    ASSERT_EQ(read_equal(B_GET_EQUAL, 201, back), BS_OK);
    EXPECT_EQ(back.city(), "NEWARK");
    // Read again under a lock of the new session, the update goes through.
    ASSERT_EQ(read_equal(B_GET_EQUAL + B_LOCK_BIAS, 201, r), BS_OK);
    std::memcpy(r.b + 4, "CAMDEN\0", 7);
    EXPECT_EQ(op(B_UPDATE, r), BS_OK);
    // A read that meets a dead session: 2, then the next read works.
    ASSERT_TRUE(test::test_server_drop_sessions());
    EXPECT_EQ(read_equal(B_GET_EQUAL, 201, back), BS_IO_ERROR);
    ASSERT_EQ(read_equal(B_GET_EQUAL, 201, back), BS_OK);
    EXPECT_EQ(back.city(), "CAMDEN");
}

// A real restart, on a cluster of the test's own: the call that meets the ended session
// gives 2 and changes nothing; the next one reconnects.
TEST(PgRestart, a_server_restart_mid_session_gives_2_then_the_next_call_works) {
    DZ_REQUIRE_TEST_SERVER();
    test::private_cluster cluster;
    ASSERT_TRUE(cluster.start());
    btrv_use_engine(&postgres_engine(cluster.conninfo()));
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    rec r(201, "NJ", "NEWARK");
    int16_t len = 20;
    ASSERT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_OK);
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    ASSERT_TRUE(cluster.restart());
    std::memcpy(r.b + 4, "TRENTON\0", 8);
    EXPECT_EQ(btrv(B_UPDATE, pb, r.b, &len, kb, 0), BS_IO_ERROR);
    rec back;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, back.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(back.city(), "NEWARK");
    EXPECT_EQ(btrv(B_UPDATE, pb, r.b, &len, kb, 0), BS_OK);
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

// Users in different working directories share one file on the server; creating at
// once, every creator ends with the one good file.
TEST_F(Pg, processes_anywhere_share_the_file_and_create_it_once) {
    constexpr int creators = 6;
    std::vector<pid_t> pids;
    for (int i = 0; i < creators; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            alarm(30);
            char dir[] = "/tmp/dz_pg_XXXXXX";
            if (!::mkdtemp(dir) || ::chdir(dir) != 0) ::_exit(10);
            uint8_t own[POSITION_BLOCK_SIZE]{};
            uint8_t key[255]{};
            int16_t len = 20;
            if (test::create_file("SHARED.DAT", test::area_spec()) != BS_OK) ::_exit(2);
            if (test::open_file(own, "shared.dat") != BS_OK) ::_exit(3);
            rec r(static_cast<int16_t>(100 + i), "KS", "WICHITA");
            if (btrv(B_INSERT, own, r.b, &len, key, 0) != BS_OK) ::_exit(4);
            ::rmdir(dir);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    }
    uint8_t shared[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(shared, "Shared.Dat"), BS_OK);
    std::vector<uint8_t> st(FILE_SPEC_LENGTH);
    int16_t len = FILE_SPEC_LENGTH;
    ASSERT_EQ(btrv(B_STAT, shared, st.data(), &len, nullptr, 0), BS_OK);
    EXPECT_EQ(st[6] | st[7] << 8, creators);
    btrv(B_CLOSE, shared, nullptr, &len, nullptr, 0);
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM dialzone.dz_files"), "2");
}

// A file name is a name on the server, never SQL.
// Removing a file drops the views made of it by name, never another's: while a view of
// somebody else's reads the table the file stays whole, and the server's words say why.
TEST_F(Pg, a_file_is_removed_with_its_own_views_and_kept_for_another_s) {
    const record_view view{"area_codes", "area_code_history", {{"area_code", true, 0, 2}}};
    ASSERT_EQ(btrv_publish_view(pb, view), BS_OK);
    ASSERT_EQ(test::test_server_exec("CREATE VIEW dialzone.my_report AS SELECT id FROM dialzone.\"DZFILE.DAT\""), "");
    int16_t len = 0;
    ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_EQ(btrv_remove_file("DZFILE.DAT"), BS_IO_ERROR);
    EXPECT_EQ(btrv_failure_reason(),
              "cannot drop table \"DZFILE.DAT\" because other objects depend on it: view my_report depends on table "
              "\"DZFILE.DAT\"");
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM dialzone.\"DZFILE.DAT\""), "1");
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM pg_views WHERE viewname LIKE 'area_code%'"), "2");
    ASSERT_EQ(test::test_server_exec("DROP VIEW dialzone.my_report"), "");
    EXPECT_EQ(btrv_remove_file("DZFILE.DAT"), BS_OK);
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM pg_views WHERE viewname LIKE 'area_code%'"), "0");
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM dialzone.dz_files"), "0");
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);  // closed by the fixture
}

TEST_F(Pg, file_names_stay_names) {
    const char* name = "X\"; DROP TABLE dz_files; --.DAT";
    ASSERT_EQ(test::create_file(name, test::area_spec()), BS_OK);
    uint8_t odd[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(odd, name), BS_OK);
    rec r(555, "OK", "QUOTED");
    int16_t len = 20;
    ASSERT_EQ(btrv(B_INSERT, odd, r.b, &len, kb, 0), BS_OK);
    rec back;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, odd, back.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(back.city(), "QUOTED");
    btrv(B_CLOSE, odd, nullptr, &len, nullptr, 0);
    EXPECT_EQ(read_equal(B_GET_EQUAL, 201, back), BS_OK);  // dz_files is still there
    const std::string too_long(64, 'N');
    EXPECT_EQ(test::create_file(too_long.c_str(), test::area_spec()), BS_BAD_FILE_NAME);
}

TEST_F(Pg, integrity_check_finds_a_key_that_does_not_match_its_record) {
    char report[120];
    ASSERT_EQ(btrv_integrity_check(pb, report, sizeof report), BS_OK);
    ASSERT_EQ(test::test_server_exec("UPDATE dialzone.\"DZFILE.DAT\" SET k2 = '\\x00'::bytea"), "");
    EXPECT_EQ(btrv_integrity_check(pb, report, sizeof report), BS_IO_ERROR);
    EXPECT_STREQ(report, "record 1: key 3 does not match the record");
    ASSERT_EQ(test::test_server_exec("UPDATE dialzone.dz_files SET count = 7"), "");
    EXPECT_EQ(btrv_integrity_check(pb, report, 20), BS_IO_ERROR);
    EXPECT_STREQ(report, "record count 7 in t");  // cut to the room given
}

// A search path chosen in the connection's options is where the tables go.
TEST(PgSchema, the_connection_s_search_path_chooses_the_schema) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_EQ(test::test_server_exec("CREATE SCHEMA registry"), "");
    const std::string info = test::test_server_conninfo() + " options='-c search_path=registry'";
    ::setenv("DZ_SERVER", info.c_str(), 1);
    btrv_use_engine(&postgres_engine(info));
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    EXPECT_EQ(test::test_server_value("SELECT name FROM registry.dz_files"), "DZFILE.DAT");
    EXPECT_EQ(test::test_server_value("SELECT to_regnamespace('dialzone') IS NULL"), "t");
}

// A holder whose machine vanished: its connection is dropped without a word (TCP repair
// mode, so neither FIN nor RST leaves), as a machine that lost power or its network would.
// The server hears nothing on an idle session until it probes; its keepalives, which the
// engine sets for its own session, must find out within about a minute (the system's two
// hours otherwise), and the record lock goes with the session.
TEST(PgKeepalives, a_vanished_holders_record_lock_goes_within_a_minute) {
    if (::geteuid() != 0) GTEST_SKIP() << "dropping a connection without a word needs CAP_NET_ADMIN";
    test::private_cluster cluster;
    if (!cluster.start(true)) GTEST_SKIP() << "no PostgreSQL server to start";
    int up[2];
    ASSERT_EQ(::pipe(up), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(up[0]);
        alarm(30);
        btrv_use_engine(&postgres_engine(cluster.tcp_conninfo()));
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        uint8_t kb[255]{};
        rec r(201, "NJ", "NEWARK");
        int16_t len = 20;
        if (test::create_file("DZFILE.DAT", test::area_spec()) != BS_OK ||
            test::open_file(pb, "DZFILE.DAT") != BS_OK || btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK)
            ::_exit(2);
        std::memcpy(kb, r.b, 2);
        if (btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0) != BS_OK) ::_exit(3);
        // Every TCP socket of this process (the session) goes silent, then the process.
        for (int fd = 3; fd < 256; ++fd) {
            sockaddr_storage a{};
            socklen_t n = sizeof a;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && a.ss_family == AF_INET) {
                const int on = 1;
                if (::setsockopt(fd, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0) ::_exit(4);
            }
        }
        (void)!::write(up[1], "L", 1);
        // Gone a moment after its last word, as a machine that loses power between two
        // keys would be; the socket closes unheard with the process.
        ::sleep(1);
        ::_exit(0);
    }
    ::close(up[1]);
    char c = 0;
    ASSERT_EQ(::read(up[0], &c, 1), 1) << "the holder took its lock";
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);

    // Looked at through the cluster's Unix socket, which keepalives do not concern.
    pg::use_server(cluster.conninfo());
    pg::connection look;
    const auto start = std::chrono::steady_clock::now();
    std::string locks = "?";
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(45)) {
        if (!look.ensure()) break;
        pg::outcome o = look.run("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1");
        locks = o.ok ? PQgetvalue(o.rows.get(), 0, 0) : "?";
        if (locks == "0") break;
        ::usleep(500000);
    }
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(locks, "0") << "the vanished holder's lock still stands after " << took.count() << " s";
}

// The same holder cut off by a black hole: in a network namespace of the test's own, the
// server and the holder meet on its loopback, which then goes down, so nothing at all comes
// back to the server's probes (no acknowledgement, no reset). Its keepalives give up on the
// session within about half a minute, and the lock goes with it; the test looks through the
// cluster's Unix socket, which no network concerns.
// Runs inside the namespace: the cluster started and stopped here, whatever happens.
std::string black_hole_round() {
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) return "skip";
    test::private_cluster cluster;
    if (!cluster.start(true)) return "skip";
    int up[2];
    if (::pipe2(up, O_CLOEXEC) != 0) return "no pipe";
    const pid_t holder = ::fork();
    if (holder == 0) {
        btrv_use_engine(&postgres_engine(cluster.tcp_conninfo()));
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        uint8_t kb[255]{};
        rec r(201, "NJ", "NEWARK");
        int16_t len = 20;
        if (test::create_file("DZFILE.DAT", test::area_spec()) != BS_OK ||
            test::open_file(pb, "DZFILE.DAT") != BS_OK || btrv(B_INSERT, pb, r.b, &len, kb, 0) != BS_OK)
            ::_exit(2);
        std::memcpy(kb, r.b, 2);
        if (btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0) != BS_OK) ::_exit(3);
        (void)!::write(up[1], "L", 1);
        for (;;) ::pause();
    }
    ::close(up[1]);
    char c = 0;
    const bool locked = ::read(up[0], &c, 1) == 1;
    ::close(up[0]);
    std::string result;
    if (!locked) {
        result = "the holder took no lock";
    } else if (::sleep(1), std::system("ip link set lo down") != 0) {
        result = "the loopback stayed up";
    } else {
        pg::use_server(cluster.conninfo());
        pg::connection look;
        const auto start = std::chrono::steady_clock::now();
        std::string locks = "?";
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(70)) {
            if (look.ensure()) {
                pg::outcome o =
                    look.run("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1");
                locks = o.ok ? PQgetvalue(o.rows.get(), 0, 0) : "?";
                if (locks == "0") break;
            }
            ::sleep(1);
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        result = locks + " " + std::to_string(took.count());
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return result;
}

TEST(PgKeepalives, a_holder_cut_off_by_a_black_hole_loses_its_lock_within_a_minute) {
    if (::geteuid() != 0 || (::access("/usr/sbin/ip", X_OK) != 0 && ::access("/sbin/ip", X_OK) != 0))
        GTEST_SKIP() << "a network namespace of its own needs root and ip(8)";
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t inside = ::fork();
    if (inside == 0) {
        ::close(out[0]);
        const std::string said = black_hole_round();
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[128];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(inside, nullptr, 0);
    if (said == "skip") GTEST_SKIP() << "no network namespace or no server here";
    long took = -1;
    std::string locks;
    std::istringstream(said) >> locks >> took;
    EXPECT_EQ(locks, "0") << said;
    EXPECT_LE(took, 60) << "seconds until the lock went";
}

// The port of a keyword connection string, and the string with another port.
int port_of(const std::string& conninfo) {
    return std::atoi(conninfo.c_str() + conninfo.find(" port=") + 6);
}
std::string with_port(std::string conninfo, int port) {
    const size_t at = conninfo.find(" port=") + 6;
    return conninfo.replace(at, conninfo.find(' ', at) - at, std::to_string(port));
}

// A link that stops forwarding while its TCP still acknowledges (a proxy turned black
// hole): a call gives up at the limit as a lost connection, and once the link forwards
// again the next call connects anew.
TEST(PgLink, a_link_that_stops_forwarding_is_given_up_at_the_limit) {
    test::private_cluster cluster;
    if (!cluster.start(true)) GTEST_SKIP() << "no PostgreSQL server to start";
    const std::string tcp = cluster.tcp_conninfo();
    test::delay_proxy link("127.0.0.1", port_of(tcp), std::chrono::microseconds(0));
    ASSERT_TRUE(link.started());
    const std::string through = with_port(tcp, link.port());
    ::setenv("DZ_SERVER_TIMEOUT", "1", 1);
    btrv_use_engine(&postgres_engine(through));
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    rec r(201, "NJ", "NEWARK");
    int16_t len = 20;
    link.set_mode(test::delay_proxy::mode::black_hole);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_IO_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the limit, not the kernel's";
    link.set_mode(test::delay_proxy::mode::forward);
    const uint64_t before = link.connections();
    rec again(202, "NY", "NEW YORK");
    EXPECT_EQ(btrv(B_INSERT, pb, again.b, &len, kb, 0), BS_OK);
    EXPECT_EQ(link.connections(), before + 1) << "a new session";
    (void)btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
    ::unsetenv("DZ_SERVER_TIMEOUT");
}

// A connect that the limit gives up still says which server it was: the names are the
// link's, which giving up closes.
TEST(PgLink, a_connect_given_up_at_the_limit_names_the_server) {
    test::private_cluster cluster;
    if (!cluster.start(true)) GTEST_SKIP() << "no PostgreSQL server to start";
    const std::string tcp = cluster.tcp_conninfo();
    test::delay_proxy link("127.0.0.1", port_of(tcp), std::chrono::microseconds(0));
    ASSERT_TRUE(link.started());
    const std::string through = with_port(tcp, link.port());
    ::setenv("DZ_SERVER_TIMEOUT", "0.5", 1);
    link.set_mode(test::delay_proxy::mode::black_hole);
    btrv_use_engine(&postgres_engine(through));
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_NOT_STARTED);
    const std::string why = btrv_failure_reason();
    EXPECT_TRUE(why.starts_with("cannot reach the server (127.0.0.1, ")) << why;
    EXPECT_NE(why.find("did not answer"), std::string::npos) << why;
    ::unsetenv("DZ_SERVER_TIMEOUT");
}

}  // namespace
}  // namespace dz
