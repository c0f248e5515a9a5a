// Rules of the server engine that a wrong engine could break unnoticed: a locked walk goes on
// holding its record's lock after the read-ahead locks went back, and PGOPTIONS alone may
// choose the registry's schema.
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/data/engines/postgres/postgres_engine.h"
#include "runtime/data/record/engine_test_util.h"
#include "tests/server/test_server.h"

namespace dz {
namespace {

using test::rec;

// What another session's write of `ac` comes to, at once (a held lock refuses it).
int16_t write_elsewhere(int16_t ac) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        uint8_t kb[255]{};
        rec r(ac, "", "");
        std::memcpy(kb, r.b, 2);
        int16_t len = 20;
        if (test::open_file(pb, "DZFILE.DAT") != BS_OK || btrv(B_GET_EQUAL, pb, r.b, &len, kb, 0) != BS_OK)
            ::_exit(100);
        ::_exit(btrv(B_UPDATE, pb, r.b, &len, kb, 0));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return static_cast<int16_t>(WEXITSTATUS(status));
}

TEST(PgRules, AfterTheKeyWaitGiveBackAWalkStepHoldsItsRecord) {
    DZ_REQUIRE_TEST_SERVER();
    btrv_use_engine(&postgres_engine(test::test_server_conninfo()));
    test::in_temp_dir dir("dz_pg_rules");
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    int16_t len = 20;
    for (int16_t ac = 300; ac < 310; ++ac) {
        rec r(ac, "NJ", "NEWARK");
        ASSERT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_OK);
    }
    rec r;
    ASSERT_EQ(btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
    ASSERT_EQ(r.ac(), 300);
    btrv_idle();
    EXPECT_EQ(write_elsewhere(300), BS_RECORD_IN_USE) << "the record returned stays locked";
    EXPECT_EQ(write_elsewhere(301), BS_OK) << "what was read ahead went back";
    for (int16_t want = 301; want < 304; ++want) {
        ASSERT_EQ(btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0), BS_OK);
        ASSERT_EQ(r.ac(), want);
        EXPECT_EQ(write_elsewhere(want), BS_RECORD_IN_USE) << want;
        EXPECT_EQ(write_elsewhere(static_cast<int16_t>(want - 1)), BS_OK) << want - 1;
        btrv_idle();
        EXPECT_EQ(write_elsewhere(want), BS_RECORD_IN_USE) << want << " after the give-back";
    }
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

// Whether a session of this test's database other than `except` waits for a lock.
bool another_waits_for_a_lock(int except) {
    return test::test_server_value("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                                   " AND wait_event_type = 'Lock' AND pid <> pg_backend_pid() AND pid <> " +
                                   std::to_string(except)) != "0";
}

bool wait_until(bool (*what)(int), int arg) {
    for (int i = 0; i < 2000; ++i) {
        if (what(arg)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A database whose sessions begin in repeatable read (a setting of the DBA's): a locked
// read's call on the server still sees what was committed before it took the lock. Here
// its call waits for the records table (another session asks for it whole) after it
// began and before it locks record 201; meanwhile a change of 201 commits.
TEST(PgRules, ALockedReadSeesWhatCommittedBeforeItsLockWhateverTheDefaultIsolation) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_EQ(test::test_server_exec("DO $$BEGIN EXECUTE format('ALTER DATABASE %I SET"
                                     " default_transaction_isolation = ''repeatable read''', current_database());"
                                     " END$$"),
              "");
    btrv_use_engine(&postgres_engine(test::test_server_conninfo()));
    test::in_temp_dir dir("dz_pg_rules");
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    int16_t len = 20;
    rec r(201, "NJ", "NEWARK");
    ASSERT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_OK);
    auto locked_read = [&] {
        r = rec(201, "", "");
        std::memcpy(kb, r.b, 2);
        len = 20;
        return btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0);
    };
    ASSERT_EQ(locked_read(), BS_OK);
    ASSERT_EQ(btrv(B_UNLOCK, pb, nullptr, &len, nullptr, 0), BS_OK);

    PGconn* writer = PQconnectdb(test::test_server_conninfo().c_str());
    PGconn* table_taker = PQconnectdb(test::test_server_conninfo().c_str());
    ASSERT_EQ(PQstatus(writer), CONNECTION_OK);
    ASSERT_EQ(PQstatus(table_taker), CONNECTION_OK);
    auto run = [](PGconn* c, const char* sql) {
        PGresult* res = PQexec(c, sql);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
        return ok;
    };
    // The city becomes ZEWARK, not yet committed.
    ASSERT_TRUE(run(writer, "BEGIN; UPDATE dialzone.\"DZFILE.DAT\" SET data = set_byte(data, 4, 90)"));
    ASSERT_EQ(PQsendQuery(table_taker, "BEGIN; LOCK TABLE dialzone.\"DZFILE.DAT\" IN ACCESS EXCLUSIVE MODE"), 1);
    ASSERT_TRUE(wait_until(another_waits_for_a_lock, -1));
    int16_t st = -1;
    std::thread reader([&] { st = locked_read(); });
    const int taker_pid = PQbackendPID(table_taker);
    const bool reader_waits = wait_until(another_waits_for_a_lock, taker_pid);
    EXPECT_TRUE(run(writer, "COMMIT"));
    for (PGresult* res; (res = PQgetResult(table_taker)) != nullptr;) PQclear(res);
    EXPECT_TRUE(run(table_taker, "COMMIT"));
    reader.join();
    PQfinish(writer);
    PQfinish(table_taker);
    ASSERT_TRUE(reader_waits);
    ASSERT_EQ(st, BS_OK);
    EXPECT_EQ(r.city(), "ZEWARK");
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

// Without options in DZ_SERVER, a search path in PGOPTIONS (libpq's own variable) is the
// connection's, and the registry's tables go there.
TEST(PgRules, PgoptionsWithASearchPathPutsTheRegistryThere) {
    DZ_REQUIRE_TEST_SERVER();
    ASSERT_EQ(test::test_server_exec("CREATE SCHEMA viaenv"), "");
    ::setenv("DZ_SERVER", test::test_server_conninfo().c_str(), 1);
    ::setenv("PGOPTIONS", "-c search_path=viaenv", 1);
    btrv_use_engine(&postgres_engine(test::test_server_conninfo()));
    test::in_temp_dir dir("dz_pg_rules");
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    ::unsetenv("PGOPTIONS");
    EXPECT_EQ(test::test_server_value("SELECT name FROM viaenv.dz_files"), "DZFILE.DAT");
    EXPECT_EQ(test::test_server_value("SELECT to_regnamespace('dialzone') IS NULL"), "t");
}

}  // namespace
}  // namespace dz
