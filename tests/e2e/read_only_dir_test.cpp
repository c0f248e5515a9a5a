// A registry in a directory the user cannot write: DZVIEW browses it, DZEDIT says at once
// that the file cannot be written. Root writes anywhere, so as root the programs run as
// nobody (setpriv); the directory's mode then stops them as it stops any user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

constexpr uid_t NOBODY = 65534;

// True when nobody may run the built program (the build tree may sit where nobody cannot go).
bool nobody_can_run(const std::string& program) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0) ::_exit(1);
        ::_exit(::access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ReadOnlyDir : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0) {
            for (const char* p : {"/usr/bin/setpriv", "/bin/setpriv"})
                if (::access(p, X_OK) == 0) setpriv_ = p;
            if (setpriv_.empty()) GTEST_SKIP() << "running as root without setpriv to become another user";
            if (!nobody_can_run(program_path("dzview"))) {
                // The build tree is out of nobody's reach (a checkout under /root): copies will do.
                ASSERT_EQ(::chmod(bin_.path().c_str(), 0755), 0);
                for (const char* name : {"dzview", "dzedit", "dzfile"})
                    std::filesystem::copy_file(program_path(name), bin_.path() + "/" + name);
                if (!nobody_can_run(bin_.path() + "/dzview")) GTEST_SKIP() << "nobody cannot run the programs";
                bin_dir_ = bin_.path();
            }
        }
        // A file with records, made while the directory may still be written.
        session s(program_options("dzedit", dir_));
        ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
        s.press("a");
        ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
        s.send("201\rNJ\rJERSEY CITY\r212\rNY\rNEW YORK\r");
        s.settle(200, 10000);
        s.press(keys::ESC);
        s.press("x");
        ASSERT_EQ(s.wait_exit(), 0) << s.dump();
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
    }
    void TearDown() override { ::chmod(dir_.path().c_str(), 0700); }

    // The program run as a user who cannot write the directory.
    session::options as_reader(const char* name) {
        session::options opt = program_options(name, dir_);
        if (!bin_dir_.empty()) opt.program = bin_dir_ + "/" + name;
        if (!setpriv_.empty()) {
            opt.args = {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY), "--clear-groups",
                        opt.program};
            opt.program = setpriv_;
        }
        return opt;
    }
    std::string files() const {
        std::string out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            out += e.path().filename().string() + " ";
        return out;
    }

    temp_dir dir_, bin_;
    std::string setpriv_, bin_dir_;
};

TEST_F(ReadOnlyDir, DzviewBrowsesTheRecords) {
    const std::string before = files();
    session s(as_reader("dzview"));
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press("p");
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text(6, "NEW YORK")) << s.dump();
    EXPECT_EQ(cells(s, 5, 20, 3), "201") << s.dump();
    EXPECT_EQ(s.screen_text().find("BTRIEVE ERROR"), std::string::npos) << s.dump();
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    EXPECT_EQ(files(), before) << "nothing made beside the data file";
}

TEST_F(ReadOnlyDir, DzeditSaysTheFileCannotBeWrittenBeforeAnythingIsTyped) {
    session s(as_reader("dzedit"));
    ASSERT_TRUE(s.wait_for_text(0, "could not be accessed")) << s.dump();
    EXPECT_NE(s.row_text(12).find("DZFILE.DAT could not be accessed."), std::string::npos) << s.dump();
    EXPECT_NE(s.row_text(13).find("Please check your directory permissions."), std::string::npos) << s.dump();
    EXPECT_EQ(s.screen_text().find("SELECT"), std::string::npos) << "no command menu: " << s.dump();
    s.press(keys::ENTER);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

// dzfile names the cause of the refused write, not the record manager's status: for an
// import, a revert and the pruning of the history alike.
TEST_F(ReadOnlyDir, DzfileSaysTheDirectoryIsReadOnly) {
    struct refused_write {
        std::vector<std::string> args;
        const char* first_line;
    };
    const refused_write cases[] = {
        {{"import", "-"}, "dzfile: (standard input):2: not written: DZFILE.DAT: the directory is read-only"},
        {{"revert", "1"}, "dzfile: revert: entry 1: not written: DZFILE.DAT: the directory is read-only"},
        {{"history", "--prune", "2100-01-01"}, "dzfile: DZFILE.DAT: history not pruned: the directory is read-only"},
    };
    for (const refused_write& w : cases) {
        const session::options opt = as_reader("dzfile");
        shell_command c;
        c.program = opt.program;
        c.args = opt.args;
        c.args.insert(c.args.end(), w.args.begin(), w.args.end());
        c.cwd = dir_.path();
        c.input = "area_code,state,major_city\n999,XX,NOWHERE\n";
        const command_result r = run_command(c);
        EXPECT_EQ(r.status, 1) << w.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), w.first_line);
        EXPECT_EQ(r.err.find("status"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace dz::e2e
