// Files the engine makes beside a data file: never through a symlink someone else put there.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runtime/data/btrv.h"
#include "runtime/data/engine_test_util.h"

namespace dz {
namespace {

class beside_data : public test::scratch_dir {};

// In a shared directory a link in place of the lock file would have this user create (or
// lock) a file wherever it points; the open fails instead, as any open it cannot do.
TEST_F(beside_data, a_symlink_as_lock_file_is_refused) {
    ASSERT_EQ(test::create_file("DZFILE.DAT", test::area_spec()), BS_OK);
    std::filesystem::remove("DZFILE.DAT-lck");
    const std::string target = dir_ + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), "DZFILE.DAT-lck"), 0);
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    EXPECT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_IO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink("DZFILE.DAT-lck"));
}

}  // namespace
}  // namespace dz
