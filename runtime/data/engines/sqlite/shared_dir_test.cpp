// Colleagues sharing one group directory (chgrp team; chmod 2775 or 3775), each under a
// umask of their own: what one makes, the other can use as the rights allow; a user who may
// only read opens for reading and makes nothing; one who may not read is told so; a file left
// by another user is named with its owner. The users are unused ids that children of the test
// take on (root only); no account is made.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"

namespace dz {
namespace {

using test::rec;

struct user {
    uid_t uid;
    gid_t gid;                  // the user's own group
    std::vector<gid_t> groups;  // supplementary
};

// An id no account or group has.
uid_t unused_id(uid_t from) {
    for (uid_t id = from;; ++id)
        if (!::getpwuid(id) && !::getgrgid(id)) return id;
}

struct result {
    int status = -1;
    std::string told;  // standard error
};

class SqliteSharedDir : public test::scratch_dir,
                        public ::testing::WithParamInterface<std::tuple<mode_t, mode_t>> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
        scratch_dir::SetUp();
        team = unused_id(61000);
        ann = {unused_id(team + 1), 0, {}};
        ann.gid = ann.uid;
        bob = {unused_id(ann.uid + 1), 0, {}};
        bob.gid = bob.uid;
        carol = {unused_id(bob.uid + 1), 0, {}};
        carol.gid = carol.uid;
        ann.groups = bob.groups = {team};
        std::tie(mask, dir_mode) = GetParam();
        shared = dir_ + "/shared";
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chown(shared.c_str(), 0, team), 0);
        ASSERT_EQ(::chmod(shared.c_str(), dir_mode), 0);
    }

    // Runs `steps` as `u` under the test's umask in the shared directory, in a child; `between`
    // runs in the parent each time the child calls hold(). The child's status is what steps
    // returns (0: every check passed); what the engine told at exit comes back too.
    result as(
        const user& u, const std::function<int(const std::function<void()>& hold)>& steps,
        const std::function<void()>& between = [] {}) {
        const std::string told_path = dir_ + "/told" + std::to_string(++runs);
        const int status = test::run_stepped_child(
            [&](const std::function<void()>& hold) {
                ::alarm(30);
                std::FILE* told = std::freopen(told_path.c_str(), "w", stderr);
                if (!told || ::setgroups(u.groups.size(), u.groups.data()) != 0 ||
                    ::setresgid(u.gid, u.gid, u.gid) != 0 || ::setresuid(u.uid, u.uid, u.uid) != 0 ||
                    ::chdir(shared.c_str()) != 0)
                    ::_exit(100);
                // The sanitizers' leak check at exit traces this process, which a change of
                // user made untraceable.
                ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
                ::umask(mask);
                // As a program does: what the engine keeps for the shell is said at exit.
                std::atexit([] { std::fputs(btrv_exit_words().c_str(), stderr); });
                std::exit(steps(hold));
            },
            between);
        result r;
        if (status != -1 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.told = test::file_bytes(told_path);
        return r;
    }

    // Every name in the shared directory, with its group and mode, as one text.
    std::string listing() {
        std::vector<std::string> lines;
        for (const auto& e : std::filesystem::directory_iterator(shared)) {
            struct stat st;
            ::lstat(e.path().c_str(), &st);
            char line[300];
            std::snprintf(line, sizeof line, "%s gid=%u mode=%04o", e.path().filename().c_str(),
                          static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777));
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }

    // Every file there belongs to the team, may be read and written by it, and by nobody else.
    void expect_team_files(const char* when) {
        for (const auto& e : std::filesystem::directory_iterator(shared)) {
            struct stat st;
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_gid, team) << when << "\n" << listing();
            EXPECT_EQ(st.st_mode & 0060, 0060u) << when << "\n" << listing();
            EXPECT_EQ(st.st_mode & 0002, 0u) << when << "\n" << listing();
        }
    }

    int runs = 0;
    gid_t team = 0;
    user ann{}, bob{}, carol{};
    mode_t mask = 022, dir_mode = 02775;
    std::string shared;
};

// Steps of a user: each returns its own code on failure, so a status names the step.
int16_t open_dz(uint8_t* pb) { return test::open_file(pb, "DZFILE.DAT"); }
int16_t add(uint8_t* pb, rec r) {
    uint8_t kb[255]{};
    int16_t len = 20;
    return btrv(B_INSERT, pb, r.b, &len, kb, 0);
}
int16_t find(uint8_t* pb, int16_t ac) {
    rec r(ac, "", "");
    uint8_t kb[255]{};
    std::memcpy(kb, r.b, 2);
    int16_t len = 20;
    return btrv(B_GET_EQUAL, pb, r.b, &len, kb, 0);
}
void close_dz(uint8_t* pb) {
    int16_t len = 0;
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

TEST_P(SqliteSharedDir, ColleaguesUseOneRegistryAndNeitherLocksTheOtherOut) {
    // Ann makes the registry.
    auto made = as(ann, [](auto&) {
        if (test::create_file("DZFILE.DAT", test::area_spec()) != BS_OK) return 1;
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        if (open_dz(pb) != BS_OK) return 2;
        if (add(pb, rec(201, "NJ", "NEWARK")) != BS_OK) return 3;
        close_dz(pb);
        return 0;
    });
    ASSERT_EQ(made.status, 0) << made.told;
    struct stat st;
    ASSERT_EQ(::stat((shared + "/DZFILE.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, team);
    EXPECT_EQ(st.st_mode & 0777, mask == 022 ? 0664u : 0660u) << listing();
    expect_team_files("after Ann's create");

    // Bob works in it while Ann does too.
    auto both = as(
        bob,
        [&](const std::function<void()>& hold) {
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            if (open_dz(pb) != BS_OK) return 1;
            if (find(pb, 201) != BS_OK) return 2;
            if (add(pb, rec(202, "NY", "BOB")) != BS_OK) return 3;
            hold();  // Ann, meanwhile
            if (find(pb, 203) != BS_OK) return 4;
            close_dz(pb);
            return 0;
        },
        [&] {
            expect_team_files("while Bob has it open");
            auto meanwhile = as(ann, [](auto&) {
                uint8_t pb[POSITION_BLOCK_SIZE]{};
                if (open_dz(pb) != BS_OK) return 1;
                if (find(pb, 202) != BS_OK) return 2;
                if (add(pb, rec(203, "NY", "ANN")) != BS_OK) return 3;
                close_dz(pb);
                return 0;
            });
            EXPECT_EQ(meanwhile.status, 0) << meanwhile.told;
        });
    EXPECT_EQ(both.status, 0) << both.told;
    expect_team_files("after both");

    auto again = as(ann, [](auto&) {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        if (open_dz(pb) != BS_OK) return 1;
        if (add(pb, rec(204, "NY", "ANN AGAIN")) != BS_OK) return 2;
        close_dz(pb);
        return 0;
    });
    EXPECT_EQ(again.status, 0) << again.told;
}

// A registry made as the old import made it (0644 under a umask of 022): Bob may only read
// it, and his open leaves nothing that keeps Ann from writing.
TEST_P(SqliteSharedDir, AUserWhoMayOnlyReadMakesNothing) {
    ASSERT_EQ(
        as(ann, [](auto&) { return test::create_file("DZFILE.DAT", test::area_spec()) == BS_OK ? 0 : 1; }).status,
        0);
    ASSERT_EQ(::chmod((shared + "/DZFILE.DAT").c_str(), 0644), 0);
    const std::string before = listing();
    auto bobs = as(bob, [](auto&) {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        if (open_dz(pb) != BS_OK) return 1;
        if (find(pb, 201) != BS_KEY_NOT_FOUND) return 2;
        if (add(pb, rec(202, "NY", "BOB")) != BS_ACCESS_DENIED) return 3;
        close_dz(pb);
        return 0;
    });
    EXPECT_EQ(bobs.status, 0) << bobs.told;
    EXPECT_EQ(listing(), before);
    auto anns = as(ann, [](auto&) {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        if (open_dz(pb) != BS_OK) return 1;
        if (add(pb, rec(201, "NJ", "NEWARK")) != BS_OK) return 2;
        close_dz(pb);
        return 0;
    });
    EXPECT_EQ(anns.status, 0) << anns.told;
}

// Carol is not in the team: she reads what others may read, and is told when she may not.
TEST_P(SqliteSharedDir, AUserWhoMayNotReadIsToldSo) {
    ASSERT_EQ(
        as(ann, [](auto&) { return test::create_file("DZFILE.DAT", test::area_spec()) == BS_OK ? 0 : 1; }).status,
        0);
    const bool readable = mask == 022;
    auto carols = as(carol, [&](auto&) {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        const int16_t st = open_dz(pb);
        if (!readable) return st == BS_ACCESS_DENIED ? 0 : 1;
        if (st != BS_OK) return 2;
        if (add(pb, rec(202, "NY", "CAROL")) != BS_ACCESS_DENIED) return 3;
        close_dz(pb);
        return 0;
    });
    EXPECT_EQ(carols.status, 0) << carols.told;
    if (!readable) {
        EXPECT_NE(carols.told.find("DZFILE.DAT: Permission denied"), std::string::npos) << carols.told;
    } else {
        EXPECT_EQ(carols.told, "");
    }
}

// What the old fault left: Bob's index of the log, his group and mode 0644. Ann may still
// read; her write is refused as one on a file open for reading, and she is told whose file
// stands in the way.
TEST_P(SqliteSharedDir, AFileLeftByAnotherUserIsNamedWithItsOwner) {
    ASSERT_EQ(
        as(ann, [](auto&) { return test::create_file("DZFILE.DAT", test::area_spec()) == BS_OK ? 0 : 1; }).status,
        0);
    const std::string left = shared + "/DZFILE.DAT-shm";
    {
        std::FILE* f = std::fopen(left.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    ASSERT_EQ(::chown(left.c_str(), bob.uid, bob.gid), 0);
    ASSERT_EQ(::chmod(left.c_str(), 0644), 0);
    auto anns = as(ann, [](auto&) {
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        if (open_dz(pb) != BS_OK) return 1;
        if (add(pb, rec(201, "NJ", "NEWARK")) != BS_ACCESS_DENIED) return 2;
        close_dz(pb);
        return 0;
    });
    EXPECT_EQ(anns.status, 0) << anns.told;
    EXPECT_NE(anns.told.find("DZFILE.DAT-shm belongs to uid " + std::to_string(bob.uid)), std::string::npos)
        << anns.told;
}

// A create in a group directory that is not set-group-id: the file takes the directory's
// group all the same, and the group may not write it.
TEST_P(SqliteSharedDir, ACreateTakesTheDirectorysGroup) {
    ASSERT_EQ(::chmod(shared.c_str(), dir_mode & ~S_ISGID), 0);
    ASSERT_EQ(
        as(ann, [](auto&) { return test::create_file("DZFILE.DAT", test::area_spec()) == BS_OK ? 0 : 1; }).status,
        0);
    struct stat st;
    ASSERT_EQ(::stat((shared + "/DZFILE.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, team);
    EXPECT_EQ(st.st_mode & 0777, mask == 022 ? 0644u : 0600u);
}

INSTANTIATE_TEST_SUITE_P(UmaskAndDirectory, SqliteSharedDir,
                         ::testing::Combine(::testing::Values(mode_t{022}, mode_t{077}),
                                            ::testing::Values(mode_t{02775}, mode_t{03775})),
                         [](const auto& info) {
                             char name[40];
                             std::snprintf(name, sizeof name, "umask%03o_dir%04o",
                                           static_cast<unsigned>(std::get<0>(info.param)),
                                           static_cast<unsigned>(std::get<1>(info.param)));
                             return std::string(name);
                         });

}  // namespace
}  // namespace dz
