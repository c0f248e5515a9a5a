// Files the engine makes beside a data file: never through a symlink someone else put there,
// and none left behind by a process killed while it made them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"

namespace dz {
namespace {

class BesideData : public test::scratch_dir {};

// In a shared directory a link in place of the lock file would have this user create (or
// lock) a file wherever it points; the open fails instead, as any open it cannot do.
TEST_F(BesideData, a_symlink_as_lock_file_is_refused) {
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    std::filesystem::remove("DZFILE.DAT-lck");
    const std::string target = dir_ + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), "DZFILE.DAT-lck"), 0);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_IO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink("DZFILE.DAT-lck"));
}

TEST_F(BesideData, a_symlink_as_data_file_is_refused) {
    std::filesystem::create_directory("real");
    ASSERT_EQ(test::create_file("real/DZFILE.DAT", test::area_spec()), BS_OK);
    const std::string before = test::file_bytes("real/DZFILE.DAT");
    ASSERT_EQ(::symlink("real/DZFILE.DAT", "DZFILE.DAT"), 0);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_IO_ERROR);
    EXPECT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_NOT_DATA_FILE);
    EXPECT_EQ(test::file_bytes("real/DZFILE.DAT"), before);
    EXPECT_FALSE(std::filesystem::exists("DZFILE.DAT-lck"));
}

// A symlink in place of the temporary file a create builds, put there by another user in a
// sticky directory (like /tmp), where this user cannot remove it: the create fails, and
// nothing is made where the link points.
TEST_F(BesideData, a_symlink_as_temporary_file_is_refused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(go[1]);
        alarm(20);
        char c = 0;
        if (::read(go[0], &c, 1) != 1) ::_exit(100);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(101);
        ::_exit(test::create_file("DZFILE.DAT", test::area_spec()));
    }
    ::close(go[0]);
    const std::string target = dir_ + "/target";
    const std::string temp = ".DZFILE.DAT." + std::to_string(pid) + ".new";
    ASSERT_EQ(::symlink(target.c_str(), temp.c_str()), 0);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), BS_IO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists("DZFILE.DAT"));
}

// A process that is gone: a child that has ended.
pid_t gone_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

void make_file(const std::string& name) { std::ofstream(name, std::ios::binary) << std::string(4096, 'x'); }

// What a create killed midway leaves is removed by the next open, but only when its process is
// gone and nobody claims the file: a create at work (here: one in another process namespace,
// whose pid means nothing here) keeps its files.
TEST_F(BesideData, leftovers_of_a_killed_create_go_with_the_next_open) {
    for (const bool file_there : {false, true}) {
        for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
        if (file_there) {
            ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
        }

        auto temp = [](pid_t pid) { return ".DZFILE.DAT." + std::to_string(pid) + ".new"; };
        const std::string dead = temp(gone_pid()), wal_only = temp(gone_pid()), claimed = temp(gone_pid());
        for (const std::string& f :
             {dead, dead + "-wal", dead + "-shm", wal_only + "-wal", claimed, claimed + "-wal"})
            make_file(f);
        int down[2];
        ASSERT_EQ(::pipe(down), 0);
        const pid_t live = ::fork();
        if (live == 0) {
            ::close(down[1]);
            alarm(20);
            char c;
            (void)!::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(down[0]);
        const std::string alive = temp(live);
        make_file(alive);
        make_file(alive + "-shm");
        const int claim = ::open(claimed.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        ASSERT_EQ(::fcntl(claim, F_OFD_SETLK, &fl), 0);

        uint8_t pb[POSITION_BLOCK_SIZE]{};
        int16_t len = 0;
        if (file_there) {
            ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
            btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
        } else {
            ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_FILE_NOT_FOUND);
        }
        for (const std::string& f : {dead, dead + "-wal", dead + "-shm", wal_only + "-wal"})
            EXPECT_FALSE(std::filesystem::exists(f)) << f << (file_there ? " (file there)" : "");
        for (const std::string& f : {alive, alive + "-shm", claimed, claimed + "-wal"})
            EXPECT_TRUE(std::filesystem::exists(f)) << f << (file_there ? " (file there)" : "");
        ::close(claim);
        ::close(down[1]);
        int status = 0;
        ::waitpid(live, &status, 0);
    }
}

}  // namespace
}  // namespace dz
