// The help pair's lock file is made for everyone who may write the pair: it takes the .HLP's
// permission bits, whatever the umask and the directory's bits. It exists only while held, so
// the test sees it as it goes: the C library's unlink, as this test program reaches it, notes
// the mode of every lock file it removes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runtime/help/files/help_file.h"
#include "runtime/help/view/help_test_util.h"

namespace {
std::vector<unsigned> removed_lock_modes;
}  // namespace

extern "C" int unlink(const char* path) noexcept {
    using unlink_fn = int (*)(const char*);
    static const auto real = reinterpret_cast<unlink_fn>(dlsym(RTLD_NEXT, "unlink"));
    const std::string p = path;
    struct stat st;
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".lck") == 0 && lstat(path, &st) == 0)
        removed_lock_modes.push_back(st.st_mode & 07777);
    return real(path);
}

namespace dz {
namespace {

using namespace help_test;

struct HelpLock : Help {};

TEST_F(HelpLock, ThePairsLockFileTakesTheHlpsPermissionBits) {
    press({F10});
    ASSERT_EQ(help_open("dzview", 1), 1);
    ASSERT_EQ(help_close("dzview"), 1);
    ASSERT_EQ(::chmod(dir.c_str(), 0775), 0);
    const mode_t old_mask = ::umask(022);
    for (const unsigned mode : {0640u, 0660u, 0600u}) {
        ASSERT_EQ(::chmod((dir / "dzview.HLP").c_str(), mode), 0);
        removed_lock_modes.clear();
        ASSERT_EQ(help_open("dzview", 1), 1);
        ASSERT_EQ(help_close("dzview"), 1);
        ASSERT_FALSE(removed_lock_modes.empty()) << "no lock file was taken";
        for (unsigned seen : removed_lock_modes) EXPECT_EQ(seen, mode) << std::oct << mode;
    }
    ::umask(old_mask);
    ::chmod(dir.c_str(), 0700);
}

}  // namespace
}  // namespace dz
