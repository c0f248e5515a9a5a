// The programs on the server engine: users in different working directories share one
// registry on the server, nothing is written to the working directory, and a server
// that cannot be reached is said at the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"
#include "tests/server/test_server.h"

namespace dz::e2e {
namespace {

bool empty_directory(const temp_dir& dir) {
    return std::filesystem::directory_iterator(dir.path()) == std::filesystem::directory_iterator();
}

TEST(ServerEngine, DzeditInOneDirectoryAndDzviewInAnotherShareTheRecords) {
    DZ_REQUIRE_TEST_SERVER();  // DZ_SERVER reaches the programs through the environment
    temp_dir editing, viewing;
    {
        session s(program_options("dzedit", editing));
        ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
        s.settle();
        s.press("a");
        ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
        s.send("201\rNJ\rJERSEY CITY\r212\rNY\rNEW YORK\r907\rAK\rANCHORAGE\r");
        s.settle(200, 10000);
        s.press(keys::ESC);
        ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
        s.settle();
        s.press("x");
        ASSERT_EQ(s.wait_exit(), 0) << s.dump();
    }
    session v(program_options("dzview", viewing));
    ASSERT_TRUE(v.wait_for_text(0, "Key Selection")) << v.dump();
    v.press("a");
    ASSERT_TRUE(v.wait_for_text(0, "Type of Key Match")) << v.dump();
    v.press("p");
    v.send("\r");  // an empty partial search: every record
    ASSERT_TRUE(v.wait_for_text(7, "907")) << v.dump();
    EXPECT_EQ(cells(v, 5, 20, 3), "201") << v.dump();
    EXPECT_EQ(cells(v, 6, 20, 3), "212") << v.dump();
    EXPECT_EQ(cells(v, 7, 47, 9), "ANCHORAGE") << v.dump();
    v.press(keys::ESC);
    EXPECT_EQ(v.wait_exit(), 0);
    EXPECT_TRUE(empty_directory(editing)) << "no DZFILE.DAT beside the user";
    EXPECT_TRUE(empty_directory(viewing));
}

TEST(ServerEngine, AnUnreachableServerIsSaidAtTheShellAfterTheScreen) {
    temp_dir dir;
    session::options opt = program_options("dzview", dir);
    opt.env = {{"DZ_SERVER", "host=" + dir.path() + "/nowhere port=5999 password=s3cret"}};
    session s(opt);
    ASSERT_TRUE(s.wait_for_text(24, "Btrieve Not Started")) << s.dump();
    s.send(keys::ENTER);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    const std::string& out = s.output();
    const size_t said = out.find("the PostgreSQL server cannot be used");
    ASSERT_NE(said, std::string::npos) << out;
    EXPECT_NE(out.find("No such file or directory", said), std::string::npos);
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << "the password is never shown";
    EXPECT_FALSE(s.terminal_raw()) << "the terminal was given back first";
    EXPECT_LT(out.rfind("\x1b[?1049l", said), said) << "after the screen was left";
    EXPECT_TRUE(empty_directory(dir));
}

}  // namespace
}  // namespace dz::e2e
