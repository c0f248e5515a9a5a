#include "runtime/support/chain_exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/screen/window.h"
#include "runtime/support/recfile.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

using testing::ExitedWithCode;

// Restores one environment variable when the test ends.
struct env_var {
    std::string name, old;
    bool had;
    env_var(const char* n, const char* value) : name(n) {
        const char* p = std::getenv(n);
        had = p != nullptr;
        if (had) old = p;
        if (value)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~env_var() {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(ChainCommandPath, Rules) {
    struct row {
        const char* env_name;
        const char* value;  // null: VALDEX undefined
        const char* program;
        const char* path;  // null: no successor
        bool search_path;
    };
    const row rows[] = {
        {nullptr, "/opt/dz", "DZVIEW", "DZVIEW", true},
        {"", "/opt/dz", "DZVIEW", "DZVIEW", true},
        {"valdex", nullptr, "DZVIEW", "DZVIEW", true},
        {"valdex", "/opt/dz", "DZVIEW", "/opt/dz/DZVIEW", false},
        {"VALDEX", "/opt/dz", "/usr/bin/dzview", "/usr/bin/dzview", false},
        {"VaLdEx", "", "DZVIEW", "/DZVIEW", false},
        {"valdex", "rel/dir", "sub/DZEDIT", "rel/dir/sub/DZEDIT", false},
        {"valdex", "/opt/dz", "", nullptr, false},
        {"valdex", "/opt/dz", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, nullptr, false},
    };
    for (const auto& r : rows) {
        env_var valdex("VALDEX", r.value);
        chain_target t = chain_command_path(r.env_name, r.program);
        SCOPED_TRACE(std::string(r.env_name ? r.env_name : "(null)") + " / " + (r.program ? r.program : "(null)"));
        if (!r.path) {
            EXPECT_EQ(t.path, nullptr);
            continue;
        }
        ASSERT_NE(t.path, nullptr);
        EXPECT_STREQ(t.path, r.path);
        EXPECT_EQ(t.search_path, r.search_path);
        std::free(t.path);
    }
}

// What the screen and the files looked like when the process ended, on stderr.
struct exit_report {
    static inline platform::memory_display* display = nullptr;
    static inline int fd = -1;
    static void print() {
        std::fprintf(stderr, "[clears=%ld shape=%04x cursor=%d,%d fd=%s row24=%s]\n", display->clears,
                     display->shape, display->cursor_row, display->cursor_col,
                     fd >= 0 && ::fcntl(fd, F_GETFD) != -1 ? "open" : "closed", display->row_text(23));
    }
};

struct ChainExit : testing::Test {
    platform::memory_display& d = platform::use_memory_display();
    platform::scripted_keys& keys = platform::use_scripted_keys();

    // Runs in the death-test child: a screen like a program's, one record file open,
    // the cursor changed from its start-up shape.
    void program_running() {
        exit_report::display = &d;
        win_open(1, 1, 24, 80);
        int16_t h = recfile_open("/dev/null", 1, 6, nullptr);
        exit_report::fd = h;
        cursor_shape(0);
        screen_update();
        std::atexit(exit_report::print);
    }
};

constexpr const char* orderly_end = "\\[clears=1 shape=0607 cursor=1,1 fd=closed row24= {80}\\]";

TEST_F(ChainExit, BothEmptyEndsOrderly) {
    env_var valdex("VALDEX", "/nonexistent");
    EXPECT_EXIT((program_running(), chain_exit(nullptr, nullptr)), ExitedWithCode(0), orderly_end);
    EXPECT_EXIT((program_running(), chain_exit("", "")), ExitedWithCode(0), orderly_end);
}

TEST_F(ChainExit, VariableWithoutProgramEndsOrderly) {
    env_var valdex("VALDEX", "/nonexistent");
    EXPECT_EXIT((program_running(), chain_exit("valdex", "")), ExitedWithCode(0), orderly_end);
    EXPECT_EXIT((program_running(), fail_exit("VALDEX", nullptr)), ExitedWithCode(0), orderly_end);
}

TEST_F(ChainExit, ReplacesTheProgramFromTheVariablesDirectory) {
    env_var valdex("VALDEX", DZ_CHAIN_PROBE_DIR);
    EXPECT_EXIT((program_running(), chain_exit("valdex", "chain_probe")), ExitedWithCode(42),
                "^argc=1 argv0=" DZ_CHAIN_PROBE_DIR "/chain_probe\n$");
}

TEST_F(ChainExit, WithoutVariableSearchesPath) {
    env_var valdex("VALDEX", nullptr);
    env_var path("PATH", DZ_CHAIN_PROBE_DIR);
    EXPECT_EXIT((program_running(), chain_exit("valdex", "chain_probe")), ExitedWithCode(42),
                "^argc=1 argv0=chain_probe\n$");
    EXPECT_EXIT((program_running(), chain_exit(nullptr, "chain_probe")), ExitedWithCode(42),
                "^argc=1 argv0=chain_probe\n$");
}

TEST_F(ChainExit, FailedStartShowsTheMessageOnRow24) {
    env_var valdex("VALDEX", "/nonexistent");
    // No key to answer with: the message is on the screen when the input ends.
    keys.ended_is_input_end = true;
    EXPECT_EXIT((program_running(), chain_exit("valdex", "nothing")), ExitedWithCode(0),
                "row24= Can't execute /nonexistent/nothing +CR to Continue ");
}

TEST_F(ChainExit, FailedStartStillEndsOrderlyAfterEnter) {
    env_var valdex("VALDEX", "/nonexistent");
    keys.push_text("\r");
    EXPECT_EXIT((program_running(), chain_exit("valdex", "nothing")), ExitedWithCode(0),
                "^\\[clears=[1-9][0-9]* shape=0607 cursor=1,1 fd=closed row24= +\\]");
}

}  // namespace
}  // namespace dz
