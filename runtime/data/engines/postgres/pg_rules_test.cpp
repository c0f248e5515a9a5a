// Rules of the server engine that a wrong engine could break unnoticed: a locked walk goes on
// holding its record's lock after the read-ahead locks went back, and PGOPTIONS alone may
// choose the registry's schema.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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
