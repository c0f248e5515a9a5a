#include "runtime/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>

#include "tests/toolkit/temp_dir.h"

namespace dz::platform {
namespace {

struct temp_dir : test::temp_dir {
    temp_dir() : test::temp_dir("dz_files") {}
};

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileLookup, MatchesWithoutRegardToCase) {
    temp_dir dir;
    put(dir / "dzview.hlp", "x");
    struct row {
        const char* asked;
        const char* found;
    };
    // clang-format off
    const row rows[] = {
        {"dzview.HLP", "dzview.hlp"},
        {"DZVIEW.HLP", "dzview.hlp"},
        {"dzview.hlp", "dzview.hlp"},
        {"DZFILE.DAT", "DZFILE.DAT"},  // missing: the name as given, for creation
        {"dzview.hl", "dzview.hl"},
    };
    // clang-format on
    for (const auto& r : rows) EXPECT_EQ(file_lookup(dir / r.asked), dir / r.found) << r.asked;
}

TEST(FileLookup, ExactMatchWinsOverCaseVariant) {
    temp_dir dir;
    put(dir / "a.ndx", "lower");
    put(dir / "A.NDX", "upper");
    EXPECT_EQ(file_lookup(dir / "A.NDX"), dir / "A.NDX");
    EXPECT_EQ(file_lookup(dir / "a.ndx"), dir / "a.ndx");
    // Neither exact: the same one every time.
    EXPECT_EQ(file_lookup(dir / "a.NDX"), dir / "A.NDX");
}

TEST(FileLookup, BareNameLooksInCurrentDirectory) {
    temp_dir dir;
    put(dir / "Valdhelp.TXT", "x");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(file_lookup("valdhelp.txt"), "Valdhelp.TXT");
    EXPECT_TRUE(file_exists("VALDHELP.txt"));
    EXPECT_FALSE(file_exists("valdhelp.bak"));
    ASSERT_EQ(::chdir(old), 0);
}

TEST(FileOpen, ModesAndUntranslatedTransfer) {
    temp_dir dir;
    // Missing file: existing-file modes fail, create makes it with the name as given.
    EXPECT_LT(file_open(dir / "New.Dat", open_mode::read_write), 0);
    EXPECT_LT(file_open(dir / "New.Dat", open_mode::read), 0);
    {
        unique_fd fd(file_open(dir / "New.Dat", open_mode::create));
        ASSERT_TRUE(fd);
        const char bytes[] = "a\r\nb\x1a\0c";
        EXPECT_EQ(file_write(fd.get(), bytes, 8), 8);
        EXPECT_EQ(file_size(fd.get()), 8);
    }
    EXPECT_EQ(get(dir / "New.Dat"), std::string("a\r\nb\x1a\0c", 8));

    // Create on an existing file (other case) keeps the contents.
    {
        unique_fd fd(file_open(dir / "NEW.DAT", open_mode::create));
        ASSERT_TRUE(fd);
        EXPECT_EQ(file_write(fd.get(), "XY", 2), 2);
    }
    EXPECT_EQ(get(dir / "New.Dat"), std::string("XY\nb\x1a\0c", 8));
    EXPECT_NE(::access((dir / "NEW.DAT").c_str(), F_OK), 0);  // no second file

    // Read, seek, short read at the end.
    {
        unique_fd fd(file_open(dir / "new.dat", open_mode::read));
        ASSERT_TRUE(fd);
        char buf[8];
        EXPECT_EQ(file_seek(fd.get(), 6, SEEK_SET), 6);
        EXPECT_EQ(file_read(fd.get(), buf, 8), 2);
        EXPECT_EQ(file_read(fd.get(), buf, 8), 0);
        EXPECT_EQ(file_seek(fd.get(), 100, SEEK_SET), 100);  // beyond the end is allowed
        EXPECT_LT(file_seek(fd.get(), -1, SEEK_SET), 0);
        EXPECT_LT(file_write(fd.get(), "z", 1), 0);  // read only
    }

    {
        unique_fd fd(file_open(dir / "new.dat", open_mode::create_truncate));
        ASSERT_TRUE(fd);
        EXPECT_EQ(file_size(fd.get()), 0);
    }
}

// In a directory others can write, a symlink where the system opens a file for writing
// would make this user's program create, change or lock a file wherever the link points.
TEST(FileOpen, SymlinkIsRefusedWhereAFileIsWrittenOrLocked) {
    temp_dir dir;
    put(dir / "target", "theirs");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "Link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
    for (open_mode mode : {open_mode::read_write, open_mode::create, open_mode::create_truncate}) {
        for (const char* name : {"Link", "LINK", "dangling"}) {
            errno = 0;
            EXPECT_LT(file_open(dir / name, mode), 0) << name << " mode " << int(mode);
            EXPECT_EQ(errno, ELOOP) << name << " mode " << int(mode);
        }
    }
    {
        file_lock lock(dir / "Link");
        EXPECT_FALSE(lock.held());
        file_lock other(dir / "dangling", lock_wait::no_wait);
        EXPECT_FALSE(other.held());
        EXPECT_FALSE(other.busy());
    }
    EXPECT_EQ(get(dir / "target"), "theirs");
    EXPECT_NE(::access((dir / "absent").c_str(), F_OK), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Link"));
    // Reading a file another user links to writes nothing anywhere.
    unique_fd fd(file_open(dir / "Link", open_mode::read));
    EXPECT_TRUE(fd);
}

TEST(FileOpen, DescriptorIsClosedByOwner) {
    temp_dir dir;
    int raw;
    {
        unique_fd fd(file_open(dir / "f", open_mode::create));
        raw = fd.get();
        ASSERT_GE(raw, 0);
        EXPECT_NE(::fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

TEST(FileRename, ReplacesTargetOfAnyCaseAndDeletes) {
    temp_dir dir;
    put(dir / "dzview.hlp", "old");
    put(dir / "dzview.ohf", "new");
    EXPECT_EQ(file_rename(dir / "DZVIEW.OHF", dir / "DZVIEW.HLP"), 0);
    EXPECT_EQ(get(dir / "dzview.hlp"), "new");
    EXPECT_FALSE(file_exists(dir / "dzview.ohf"));
    EXPECT_NE(::access((dir / "DZVIEW.HLP").c_str(), F_OK), 0);  // replaced, not doubled

    EXPECT_EQ(file_delete(dir / "DzView.Hlp"), 0);
    EXPECT_FALSE(file_exists(dir / "dzview.hlp"));
    EXPECT_LT(file_delete(dir / "dzview.hlp"), 0);
    EXPECT_LT(file_rename(dir / "missing", dir / "other"), 0);
}

TEST(FileIs, SameFileUntilRenamedOver) {
    temp_dir dir;
    put(dir / "a.ndx", "old");
    unique_fd fd(file_open(dir / "A.NDX", open_mode::read));
    ASSERT_TRUE(fd);
    EXPECT_TRUE(file_is(fd.get(), dir / "a.ndx"));
    put(dir / "a.onf", "new");
    ASSERT_EQ(file_rename(dir / "a.onf", dir / "a.ndx"), 0);
    EXPECT_FALSE(file_is(fd.get(), dir / "a.ndx"));
    ASSERT_EQ(file_delete(dir / "a.ndx"), 0);
    EXPECT_FALSE(file_is(fd.get(), dir / "a.ndx"));
}

// A second holder, here a child process, gets the lock only once the first lets go; the
// lock file is gone afterwards, and one left by a holder that died is taken over. (Children
// are forked before the parent locks: a child forked while the lock is held shares its open
// file description, and so the lock.)
TEST(FileLock, ExcludesAnotherHolderUntilReleased) {
    temp_dir dir;
    auto got = [](int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        return poll(&p, 1, ms) == 1 && read(fd, &c, 1) == 1 && c == 'y';
    };
    int go[2], report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        char c;
        if (read(go[0], &c, 1) != 1) _exit(1);
        bool held;
        {
            file_lock second(dir / "x.lck");
            held = second.held();
        }
        (void)!write(report[1], held ? "y" : "n", 1);
        _exit(0);
    }
    auto first = std::make_unique<file_lock>(dir / "x.lck");
    ASSERT_TRUE(first->held());
    (void)!write(go[1], "g", 1);
    EXPECT_FALSE(got(report[0], 200));  // still waiting
    first.reset();
    EXPECT_TRUE(got(report[0], 30000));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(file_exists(dir / "x.lck"));

    // A holder killed while holding leaves its file behind; the lock itself died with it.
    pid_t dead = fork();
    if (dead == 0) {
        file_lock held(dir / "x.lck");
        (void)!write(report[1], held.held() ? "y" : "n", 1);
        for (;;) pause();
    }
    EXPECT_TRUE(got(report[0], 30000));
    kill(dead, SIGKILL);
    waitpid(dead, nullptr, 0);
    EXPECT_TRUE(file_exists(dir / "x.lck"));
    {
        file_lock again(dir / "x.lck");
        EXPECT_TRUE(again.held());
    }
    EXPECT_FALSE(file_exists(dir / "x.lck"));
    for (int fd : {go[0], go[1], report[0], report[1]}) close(fd);
}

// Without waiting: a lock another holder has (another open file description, here in this
// same process) is refused at once and reported busy; once released it is taken.
TEST(FileLock, NoWaitRefusesAHeldLockAtOnce) {
    temp_dir dir;
    auto first = std::make_unique<file_lock>(dir / "x.lck");
    ASSERT_TRUE(first->held());
    {
        file_lock second(dir / "x.lck", lock_wait::no_wait);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.busy());
    }
    first.reset();
    file_lock third(dir / "x.lck", lock_wait::no_wait);
    EXPECT_TRUE(third.held());
    EXPECT_FALSE(third.busy());
}

// Users who share a directory share its lock files: one made under a umask of 022 must still
// be open to the others, so it takes the bits of the file it guards, or else of the directory.
TEST(FileLock, ALockFileMadeHereIsOpenToWhoeverSharesTheFiles) {
    temp_dir dir;
    const mode_t old_mask = ::umask(022);
    auto lock_mode = [&](const std::string& like) {
        file_lock lock(dir / "x.lck", lock_wait::wait, like);
        struct stat st {};
        EXPECT_TRUE(lock.held());
        return ::stat((dir / "x.lck").c_str(), &st) == 0 ? st.st_mode & 0777 : 01000u;
    };
    put(dir / "x.HLP", "");
    for (mode_t mode : {0664, 0660, 0644}) {
        ASSERT_EQ(::chmod((dir / "x.HLP").c_str(), mode), 0);
        EXPECT_EQ(lock_mode(dir / "x.HLP"), mode) << std::oct << mode;
    }
    // Nothing to follow: the directory's bits, less search.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0775), 0);
    EXPECT_EQ(lock_mode(dir / "missing.HLP"), 0664u);
    EXPECT_EQ(lock_mode(""), 0664u);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    EXPECT_EQ(lock_mode(""), 0600u);
    ::umask(old_mask);
}

}  // namespace
}  // namespace dz::platform
