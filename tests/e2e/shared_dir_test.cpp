// Colleagues at the shell in one group directory (2775), as the users met it: Ann imports
// under umask 022, Bob in her group exports and imports, Ann goes on writing; Carol, outside
// the group, is told she may not read a registry closed to others, with its owner; a file left
// by another user is named with its owner instead of failing as an I/O error. The users are
// unused ids that the test's children take on (root only); no account is made.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace dz::e2e {
namespace {

struct user {
    uid_t uid;
    std::vector<gid_t> groups;
};

struct ran {
    int status = -1;
    std::string out, err;
};

// dzfile with args in dir as `who` under `mask`, the text on its standard input (small).
ran dzfile_as(const user& who, mode_t mask, const std::string& dir, std::vector<std::string> args,
              const std::string& input = "") {
    ran r;
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return r;
    const std::string prog = program_path("dzfile");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        if (::setgroups(who.groups.size(), who.groups.data()) != 0 ||
            ::setresgid(who.uid, who.uid, who.uid) != 0 || ::setresuid(who.uid, who.uid, who.uid) != 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::umask(mask);
        std::vector<char*> argv{const_cast<char*>("dzfile")};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(prog.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

uid_t unused_id(uid_t from) {
    for (uid_t id = from;; ++id)
        if (!::getpwuid(id) && !::getgrgid(id)) return id;
}

TEST(SharedDirectory, ColleaguesAtTheShellShareOneRegistry) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
    temp_dir top;
    const gid_t team = unused_id(63000);
    const user ann{unused_id(team + 1), {team}};
    const user bob{unused_id(ann.uid + 1), {team}};
    const user carol{unused_id(bob.uid + 1), {}};
    const std::string dir = top.path() + "/team";
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.c_str(), 0, team), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 02775), 0);
    const std::string header = "area_code,state,major_city\n";

    const auto made = dzfile_as(ann, 022, dir, {"import", "-"}, header + "201,NJ,NEWARK\n");
    ASSERT_EQ(made.status, 0) << made.err;
    const auto exported = dzfile_as(bob, 022, dir, {"export"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "area_code,state,major_city\r\n201,NJ,NEWARK\r\n");
    EXPECT_EQ(dzfile_as(bob, 022, dir, {"import", "-"}, header + "202,NY,BOB\n").status, 0);
    const auto again = dzfile_as(ann, 022, dir, {"import", "-"}, header + "203,NY,ANN\n");
    EXPECT_EQ(again.status, 0) << again.err;

    // Closed to others: Carol is told so, with the path and its owner.
    ASSERT_EQ(::chmod((dir + "/DZFILE.DAT").c_str(), 0660), 0);
    const auto refused = dzfile_as(carol, 022, dir, {"export"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("DZFILE.DAT: Permission denied (owner uid " + std::to_string(ann.uid)),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("status 2"), std::string::npos) << refused.err;

    // A file Carol left there (mode 0644, her group) keeps Ann from writing: named, not status 2.
    const std::string left = dir + "/DZFILE.DAT-shm";
    ASSERT_EQ(::close(::open(left.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::chown(left.c_str(), carol.uid, carol.uid), 0);
    const auto blocked = dzfile_as(ann, 022, dir, {"import", "-"}, header + "204,NY,ANN\n");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("DZFILE.DAT-shm belongs to uid " + std::to_string(carol.uid)), std::string::npos)
        << blocked.err;
    EXPECT_EQ(blocked.err.find("status 2"), std::string::npos) << blocked.err;
    // Ann may still read it.
    const auto read = dzfile_as(ann, 022, dir, {"export"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "area_code,state,major_city\r\n201,NJ,NEWARK\r\n202,NY,BOB\r\n203,NY,ANN\r\n");
}

}  // namespace
}  // namespace dz::e2e
