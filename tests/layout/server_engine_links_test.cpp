// The server engine is a module the programs load only when DZ_SERVER is set: without it no
// program maps libpq, and a module that is missing, broken or of another build is said at
// exit while the program ends as it does when the server cannot be reached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/toolkit/temp_dir.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

struct run_result {
    int status = -1;
    std::string out;  // standard output and error together
};

run_result run(const std::string& command) {
    run_result r;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}

// A server nobody listens on: the engine is chosen, its connect fails at once.
constexpr const char* NOWHERE = "DZ_SERVER='host=/nonexistent/dz port=5999 dbname=dz'";

// dzfile check in a scratch directory, with `env` before it (LD_DEBUG=files lists every
// library the process maps, also those it loads itself).
run_result check(const test::temp_dir& dir, const std::string& program, const std::string& env) {
    // A program that hangs fails the test instead of stopping it.
    return run("cd '" + dir.path() + "' && env -u DZ_SERVER " + env + " timeout 30 '" + program + "' check");
}

TEST(ServerEngineLinks, NoProgramNeedsTheServersClient) {
    for (const char* program : {DZ_DZVIEW, DZ_DZEDIT, DZ_DZFILE}) {
        const run_result r = run(std::string("readelf -d '") + program + "'");
        ASSERT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("libpq"), std::string::npos) << program;
    }
    const run_result module = run("readelf -d '" DZ_SERVER_MODULE "'");
    EXPECT_NE(module.out.find("libpq"), std::string::npos) << module.out;
    EXPECT_EQ(module.out.find("libsqlite3"), std::string::npos) << module.out;
}

// The module holds an engine and nothing of the core above it: a second copy of btrv's state
// inside it would be one the program never sees (the wait hook crosses as a pointer).
TEST(ServerEngineLinks, TheModuleCarriesNoCopyOfTheCore) {
    const run_result defined = run("nm -C --defined-only '" DZ_SERVER_MODULE "'");
    ASSERT_NE(defined.out.find("dz_engine_module"), std::string::npos) << defined.out;
    std::istringstream lines(defined.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(' ', line.find(' ') + 1);  // "address type name"
        const std::string symbol = at == std::string::npos ? "" : line.substr(at + 1);
        for (const char* name : {"dz::btrv", "dz::chosen_engine", "dz::db_", "dz::sqlite"})
            EXPECT_NE(symbol.rfind(name, 0), 0u) << symbol;
    }
    const run_result exported = run("nm -D --defined-only '" DZ_SERVER_MODULE "'");
    EXPECT_EQ(exported.out.find("dz_engine_module"), exported.out.rfind("dz_engine_module")) << exported.out;
    EXPECT_EQ(exported.out.find("_ZN2dz"), std::string::npos) << "only the entry is exported:\n" << exported.out;
}

TEST(ServerEngineLinks, WithoutDzServerNoLibpqIsMapped) {
    test::temp_dir dir;
    const run_result local = check(dir, DZ_DZFILE, "LD_DEBUG=files");
    EXPECT_NE(local.out.find("libsqlite3"), std::string::npos) << local.out;
    EXPECT_EQ(local.out.find("libpq"), std::string::npos) << local.out;
    EXPECT_EQ(local.out.find("server-engine"), std::string::npos) << local.out;
    const run_result server = check(dir, DZ_DZFILE, std::string("LD_DEBUG=files ") + NOWHERE);
    EXPECT_NE(server.out.find("server-engine.so"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("libpq"), std::string::npos) << server.out;
}

TEST(ServerEngineLinks, AModuleMissingBrokenOrOfAnotherBuildIsSaidAtExit) {
    test::temp_dir dir;
    const run_result unreachable = check(dir, DZ_DZFILE, NOWHERE);
    EXPECT_NE(unreachable.out.find("/nonexistent/dz"), std::string::npos) << unreachable.out;
    EXPECT_EQ(unreachable.out.find("cannot load the server engine"), std::string::npos) << unreachable.out;

    // dzfile alone in a bin directory of its own: lib/dialzone/engines beside it is what it may load.
    const fs::path bin = fs::path(dir.path()) / "bin";
    const fs::path lib = fs::path(dir.path()) / "lib" / "dialzone" / "engines";
    fs::create_directories(bin);
    fs::copy_file(DZ_DZFILE, bin / "dzfile");
    const std::string program = (bin / "dzfile").string();
    const std::string module = (lib / "server-engine.so").string();
    const std::string said = "dzfile: cannot load the server engine (" + module + "): ";
    struct row {
        const char* what;
        const char* reason;  // in the words said
    };
    const row rows[] = {
        {"missing", "No such file or directory"},
        {"broken", "server-engine.so"},
        {"of another build", "built for another version"},
        {"cut short", "cut short"},  // the loader would map it and die of SIGBUS
        {"a directory", "Is a directory"},
        {"a FIFO", "not a regular file"},  // the loader's open would wait for a writer for ever
    };
    for (const row& r : rows) {
        const std::string what = r.what;
        if (what == "broken") {
            fs::create_directories(lib);
            std::ofstream(module) << "not a shared object\n";
        } else if (what == "of another build") {
            fs::copy_file(DZ_WRONG_MODULE, module, fs::copy_options::overwrite_existing);
        } else if (what == "cut short") {
            std::ifstream whole(DZ_SERVER_MODULE, std::ios::binary);
            std::string head(8192, '\0');
            whole.read(head.data(), static_cast<std::streamsize>(head.size()));
            std::ofstream(module, std::ios::binary | std::ios::trunc).write(head.data(), whole.gcount());
        } else if (what == "a directory") {
            fs::remove(module);
            fs::create_directory(module);
        } else if (what == "a FIFO") {
            fs::remove(module);
            ASSERT_EQ(::mkfifo(module.c_str(), 0644), 0);
        }
        const run_result got = check(dir, program, NOWHERE);
        EXPECT_EQ(got.status, unreachable.status) << what << ": " << got.out;
        const size_t at = got.out.find(said);
        ASSERT_NE(at, std::string::npos) << what << ": " << got.out;
        EXPECT_NE(got.out.find(r.reason, at), std::string::npos) << what << ": " << got.out;
        EXPECT_EQ(got.out.find("/nonexistent/dz"), std::string::npos) << "no server was asked: " << got.out;
    }
}

}  // namespace
}  // namespace dz
