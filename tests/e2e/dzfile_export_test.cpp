// DZFILE's export over a file that is there: a full file system mid-export leaves the old
// file whole and nothing beside it; a complete export replaces it keeping its mode. The
// registry's own log is never a target, and an export in city order meets every record
// once while another user moves one from the end of that order to its start.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/dzfile_command.h"
#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

std::string registry_text(int from, int rows) {
    std::string text = "area_code,state,major_city\n";
    for (int i = from; i < from + rows; ++i)
        text += std::to_string(200 + i) + ",NY,CITY NUMBER " + std::to_string(i) + "\n";
    return text;
}

// A small file system of its own (root only), gone with the object.
class small_fs {
public:
    small_fs(const std::string& at, const char* size) : at_(at) {
        std::filesystem::create_directory(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~small_fs() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    small_fs(const small_fs&) = delete;
    small_fs& operator=(const small_fs&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

TEST(DzfileExport, AFullFileSystemKeepsTheOldFileWhole) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir.path(), {"import", "-"}, registry_text(0, 300)).status, 0);
    const std::string full = dir.path() + "/full";
    small_fs fs(full, "64k");
    if (!fs.mounted()) GTEST_SKIP() << "needs root to mount a small file system";

    const std::string target = full + "/codes.csv";
    const auto first = dzfile(dir.path(), {"export", target});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string old = read_file(target);
    ASSERT_GT(old.size(), 5000u);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The next export is larger than the old file and the room left together.
    ASSERT_EQ(dzfile(dir.path(), {"import", "-"}, registry_text(300, 500)).status, 0);
    // Fill the rest, leaving less room than a second copy needs.
    {
        std::ofstream filler(full + "/filler", std::ios::binary);
        const std::string block(1024, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
        }
    }
    std::filesystem::resize_file(full + "/filler", std::filesystem::file_size(full + "/filler") - 4096);

    const auto failed = dzfile(dir.path(), {"export", target});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
    EXPECT_TRUE(read_file(target) == old) << "the old file was changed";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(full)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"codes.csv", "filler"}));

    // With room again, the export replaces it whole, keeping its mode.
    std::filesystem::remove(full + "/filler");
    ASSERT_EQ(dzfile(dir.path(), {"export", target}).status, 0);
    EXPECT_TRUE(read_file(target) == dzfile(dir.path(), {"export"}).out);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// While DZEDIT has the registry open its write-ahead log is there; written over, it would
// take the changes not yet in the data file with it.
TEST(DzfileExport, RefusesTheRegistrysLogWhileAWriterHasItOpen) {
    temp_dir dir;
    ASSERT_EQ(dzfile(dir.path(), {"import", "-"}, registry_text(0, 3)).status, 0);
    session edit(program_options("dzedit", dir));
    wait_menu(edit);
    const std::string wal = dir.path() + "/DZFILE.DAT-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    const std::string before = read_file(wal);
    for (const char* name : {"DZFILE.DAT-wal", "./DZFILE.DAT-wal"}) {
        const auto r = dzfile(dir.path(), {"export", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("is the registry itself; not written over"), std::string::npos) << name << r.err;
    }
    EXPECT_TRUE(read_file(wal) == before);
    edit.press("x");
    EXPECT_EQ(edit.wait_exit(), 0) << edit.dump();
}

TEST(DzfileExport, CityOrderMeetsEveryRecordOnceWhileOneMoves) {
    temp_dir dir;
    std::string text = "area_code,state,major_city\n";
    for (int ac = 200; ac < 900; ++ac) text += std::to_string(ac) + ",NY,M" + std::to_string(ac) + "\n";
    text += "999,NY,ZZZ\n";
    ASSERT_EQ(dzfile(dir.path(), {"import", "-"}, text).status, 0);
    std::atomic<bool> stop{false}, mover_done{false};
    std::atomic<int> moves{0};
    std::string mover_failure;  // read after the join
    // The other user: 999 from the end of the city order to its start and back.
    std::thread mover([&] {
        for (bool first = true; !stop; first = !first) {
            const auto r =
                dzfile(dir.path(), {"import", "--replace", "-"},
                       std::string("area_code,state,major_city\n999,NY,") + (first ? "AAA" : "ZZZ") + "\n");
            // A machine under load may keep the file busy past the engine's limit: the mover
            // only moves the record, so it tries again; anything else is a fault.
            if (r.status != 0 && r.err.find("in use by another user") != std::string::npos) continue;
            if (r.status != 0) {
                // A run killed for outlasting its time says nothing of its own.
                mover_failure = "status " + std::to_string(r.status) + ": " + r.err;
                break;
            }
            ++moves;
        }
        mover_done = true;
    });
    // Exports until the record has moved often meanwhile, however slow the machine.
    std::string fault;
    int exports = 0;
    for (; fault.empty() && !mover_done && (exports < 20 || moves < 20) && exports < 5000; ++exports) {
        const int seen = moves;
        const auto r = dzfile(dir.path(), {"export", "--key", "city"});
        if (r.status != 0) {
            fault = "export failed: " + r.err;
            break;
        }
        std::multiset<std::string> codes;
        size_t at = r.out.find('\n') + 1;
        while (at < r.out.size()) {
            codes.insert(r.out.substr(at, r.out.find(',', at) - at));
            at = r.out.find('\n', at) + 1;
        }
        if (codes.size() != 701u || std::set<std::string>(codes.begin(), codes.end()).size() != 701u)
            fault = "export " + std::to_string(exports) + " lists " + std::to_string(codes.size()) + " rows";
        // Back-to-back exports can starve the mover on a loaded machine: give it a moment
        // to move between two exports, so that they interleave however slow it is.
        for (int w = 0; w < 50 && moves == seen && !mover_done; ++w)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    mover.join();
    EXPECT_EQ(fault, "");
    EXPECT_EQ(mover_failure, "");
    EXPECT_GE(moves, 20) << "the record hardly moved meanwhile";
}

}  // namespace
}  // namespace dz::e2e
