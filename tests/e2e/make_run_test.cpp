// `make run` as a new user types it: DZMAIN starts in a scratch directory of the build tree
// on a registry filled with the sample, and the source tree is left without a DZFILE.DAT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/command.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

TEST(MakeRun, StartsDzmainOnTheSampleOutsideTheSourceTree) {
    const std::string source = std::string(DZ_TEST_SOURCE_DIR) + "/..";
    const std::string build = std::string(DZ_BIN_DIR) + "/..";
    const bool source_had_one = std::filesystem::exists(source + "/DZFILE.DAT");
    temp_dir dir;
    session::options opt;
    opt.program = "/usr/bin/make";
    // The build and the packages are there already: the test is of what run does after them.
    opt.args = {"-s", "-C", source, "-o", "deps", "-o", "build", "run", "BUILD=" + build, "RUN_DIR=" + dir.path()};
    opt.unset = {"DZ_SERVER", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"};
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(24, "SELECT", 20000)) << s.dump();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();

    shell_command c;
    c.program = program_path("dzfile");
    c.args = {"export"};
    c.cwd = dir.path();
    const command_result r = run_command(c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n512,TX,AUSTIN\r\n"), std::string::npos) << "the sample is in the registry";
    EXPECT_EQ(std::filesystem::exists(source + "/DZFILE.DAT"), source_had_one) << "make run left one in " << source;
}

}  // namespace
}  // namespace dz::e2e
