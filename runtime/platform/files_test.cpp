#include "runtime/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace dz::platform {
namespace {

struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/dz_files_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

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
    const row rows[] = {
        {"dzview.HLP", "dzview.hlp"},
        {"DZVIEW.HLP", "dzview.hlp"},
        {"dzview.hlp", "dzview.hlp"},
        {"DZFILE.DAT", "DZFILE.DAT"},  // missing: the name as given, for creation
        {"dzview.hl", "dzview.hl"},
    };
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
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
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

}  // namespace
}  // namespace dz::platform
