// A registry in a directory this user cannot write (read-only media, a colleague's
// directory): the file opens for reading only, as it stands or through a writer's
// companion files, takes no locks, refuses writes, and is never changed by the reader.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"

namespace dz {
namespace {

using test::rec;

class SqliteReadOnlyDir : public test::scratch_dir {
protected:
    void SetUp() override {
        scratch_dir::SetUp();
        ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
        ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
        for (const rec& r : {rec(201, "NJ", "NEWARK"), rec(212, "NY", "NEW YORK")}) ASSERT_EQ(insert(r), BS_OK);
    }
    void TearDown() override {
        ::chmod(dir_.c_str(), 0700);
        int16_t len = 0;
        btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
        scratch_dir::TearDown();
    }
    int16_t insert(rec r) {
        int16_t len = 20;
        return btrv(B_INSERT, pb, r.b, &len, kb, 0);
    }
    void close_writer() {
        int16_t len = 0;
        ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    }

    // Runs `reader` in a child as a user who cannot write the directory (root drops to
    // nobody, who may still read it); the child's steps talk to the parent through `step`:
    // the parent's `between` runs each time the reader calls step(). Returns the reader's
    // result, 0 when every check in it passed.
    int as_reader(const std::function<int(const std::function<void()>&)>& reader,
                  const std::function<void()>& between = [] {}) {
        EXPECT_EQ(::chmod(dir_.c_str(), 0555), 0);
        const int status = test::run_stepped_child(
            [&](const std::function<void()>& step) {
                alarm(30);
                if (::geteuid() == 0 &&
                    (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
                    ::_exit(100);
                ::_exit(reader(step));
            },
            between);
        ::chmod(dir_.c_str(), 0700);
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }

    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
};

// The reader's view: the area codes by a locked walk (as the programs read), or the
// first status that was not end of file.
std::vector<int> locked_walk(uint8_t* pb) {
    std::vector<int> out;
    rec r;
    uint8_t kb[255]{};
    int16_t len = 20;
    int16_t s = btrv(B_GET_FIRST + B_LOCK_BIAS, pb, r.b, &len, kb, 0);
    for (; s == BS_OK; s = btrv(B_GET_NEXT + B_LOCK_BIAS, pb, r.b, &len, kb, 0)) out.push_back(r.ac());
    if (s != BS_END_OF_FILE) out.push_back(-s);
    return out;
}

TEST_F(SqliteReadOnlyDir, opens_as_the_file_stands_and_refuses_writes) {
    close_writer();  // no writer: no companions, the file as it stands
    std::filesystem::remove("DZFILE.DAT-lck");
    const std::string before = test::file_bytes("DZFILE.DAT");
    const int result = as_reader([](const std::function<void()>&) {
        uint8_t rpb[POSITION_BLOCK_SIZE]{};
        uint8_t rkb[255]{};
        int16_t len = 20;
        if (test::open_file(rpb, "DZFILE.DAT") != BS_OK) return 1;
        if (!btrv_read_only(rpb)) return 2;
        if (locked_walk(rpb) != std::vector<int>{201, 212}) return 3;
        rec r(201, "", "");
        std::memcpy(rkb, r.b, 2);
        if (btrv(B_GET_EQUAL + B_LOCK_BIAS, rpb, r.b, &len, rkb, 0) != BS_OK) return 4;
        if (btrv(B_UPDATE, rpb, r.b, &len, rkb, 0) != BS_ACCESS_DENIED) return 5;
        if (btrv(B_DELETE, rpb, nullptr, &len, nullptr, 0) != BS_ACCESS_DENIED) return 6;
        rec n(609, "NJ", "TRENTON");
        if (btrv(B_INSERT, rpb, n.b, &len, rkb, 0) != BS_ACCESS_DENIED) return 7;
        if (btrv(B_UNLOCK, rpb, nullptr, &len, nullptr, 0) != BS_OK) return 8;
        return btrv(B_CLOSE, rpb, nullptr, &len, nullptr, 0) == BS_OK ? 0 : 9;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test::file_bytes("DZFILE.DAT"), before);
    EXPECT_FALSE(std::filesystem::exists("DZFILE.DAT-lck"));
    EXPECT_FALSE(std::filesystem::exists("DZFILE.DAT-wal"));
}

// A writer (here root, who may write anywhere) has the file open: the reader sees what it
// committed, before and after the reader's open.
TEST_F(SqliteReadOnlyDir, reads_a_writers_commits_through_its_companions) {
    ASSERT_TRUE(std::filesystem::exists("DZFILE.DAT-wal"));
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a writer where the reader cannot write";
    const int result = as_reader(
        [](const std::function<void()>& step) {
            uint8_t rpb[POSITION_BLOCK_SIZE]{};
            int16_t len = 0;
            if (test::open_file(rpb, "DZFILE.DAT") != BS_OK) return 1;
            if (locked_walk(rpb) != std::vector<int>{201, 212}) return 2;
            step();  // the writer adds 609
            if (locked_walk(rpb) != std::vector<int>{201, 212, 609}) return 3;
            return btrv(B_CLOSE, rpb, nullptr, &len, nullptr, 0) == BS_OK ? 0 : 4;
        },
        [&] { EXPECT_EQ(insert(rec(609, "NJ", "TRENTON")), BS_OK); });
    EXPECT_EQ(result, 0);
}

// A writer that comes while the reader holds the file as it stood: the reader may meet an
// error, never harm the file.
TEST_F(SqliteReadOnlyDir, a_writer_coming_meanwhile_costs_the_reader_no_more_than_an_error) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a writer where the reader cannot write";
    close_writer();
    const int result = as_reader(
        [](const std::function<void()>& step) {
            uint8_t rpb[POSITION_BLOCK_SIZE]{};
            int16_t len = 0;
            if (test::open_file(rpb, "DZFILE.DAT") != BS_OK) return 1;
            step();  // the writer adds many records and checkpoints them into the file
            for (const int ac : locked_walk(rpb))
                if (ac < 0 && ac != -BS_IO_ERROR) return 2;
            btrv(B_CLOSE, rpb, nullptr, &len, nullptr, 0);
            return 0;
        },
        [&] {
            ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
            for (int16_t ac = 300; ac < 400; ++ac) ASSERT_EQ(insert(rec(ac, "KS", "WICHITA")), BS_OK);
            close_writer();
        });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    char report[200];
    EXPECT_EQ(btrv_integrity_check(pb, report, sizeof report), BS_OK) << report;
}

}  // namespace
}  // namespace dz
