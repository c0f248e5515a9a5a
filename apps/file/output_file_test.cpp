#include "apps/file/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/toolkit/temp_dir.h"

namespace dz {
namespace {

using test::temp_dir;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in the directory, so a temporary file left behind shows.
int entries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

bool put(output_file& out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out.stream()) == text.size();
}

TEST(OutputFile, ReplacesAWholeFileKeepingItsMode) {
    temp_dir dir;
    const std::string target = dir / "codes.csv";
    write_text(target, "old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    output_file out;
    ASSERT_TRUE(out.open(target));
    EXPECT_FALSE(out.temporary().empty());
    ASSERT_TRUE(put(out, "new\n"));
    // Until the commit, the old file is what a reader sees.
    EXPECT_EQ(read_text(target), "old\n");
    ASSERT_EQ(out.commit(), 0);
    EXPECT_EQ(read_text(target), "new\n");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(OutputFile, AbandonedKeepsTheOldFileAndLeavesNothing) {
    temp_dir dir;
    const std::string target = dir / "codes.csv";
    write_text(target, "old\n");
    {
        output_file out;
        ASSERT_TRUE(out.open(target));
        ASSERT_TRUE(put(out, "cut off"));
    }
    EXPECT_EQ(read_text(target), "old\n");
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(OutputFile, ANewFileTakesTheUmask) {
    temp_dir dir;
    const std::string target = dir / "new.csv";
    const mode_t old_mask = ::umask(027);
    output_file out;
    const bool opened = out.open(target);
    ::umask(old_mask);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(put(out, "x"));
    ASSERT_EQ(out.commit(), 0);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutputFile, ASymlinkIsFollowedToItsFile) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "real");
    write_text(dir / "real/codes.csv", "old\n");
    std::filesystem::create_symlink("real/codes.csv", dir / "link.csv");
    output_file out;
    ASSERT_TRUE(out.open(dir / "link.csv"));
    ASSERT_TRUE(put(out, "new\n"));
    ASSERT_EQ(out.commit(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_EQ(read_text(dir / "real/codes.csv"), "new\n");
    EXPECT_EQ(entries(dir / "real"), 1);
}

TEST(OutputFile, DevicesAndFifosAreWrittenInPlace) {
    temp_dir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        std::ifstream in(fifo);
        std::string s((std::istreambuf_iterator<char>(in)), {});
        ::_exit(s == "through\n" ? 0 : 1);
    }
    {
        output_file out;
        ASSERT_TRUE(out.open(fifo));
        EXPECT_TRUE(out.temporary().empty());
        ASSERT_TRUE(put(out, "through\n"));
        ASSERT_EQ(out.commit(), 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    output_file null;
    ASSERT_TRUE(null.open("/dev/null"));
    EXPECT_TRUE(null.temporary().empty());
    ASSERT_EQ(null.commit(), 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// A file system that fills up mid-write, as a file size limit makes one: the write fails,
// the old file stays whole and the temporary file goes.
TEST(OutputFile, AFullFileSystemKeepsTheOldFile) {
    temp_dir dir;
    const std::string target = dir / "codes.csv";
    write_text(target, "old\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        output_file out;
        if (!out.open(target)) ::_exit(2);
        const std::string block(4096, 'x');
        bool failed = false;
        for (int i = 0; i < 16 && !failed; ++i) failed = !put(out, block);
        const int error = out.commit();
        ::_exit(error == EFBIG || (failed && error != 0) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_text(target), "old\n");
    EXPECT_EQ(entries(dir.path()), 1);
}

}  // namespace
}  // namespace dz
