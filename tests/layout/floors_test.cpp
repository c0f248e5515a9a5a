// The floors of the source tree, held by a test rather than by habit: every quoted include
// names a file on the includer's own floor or one below it, never one above or beside it.
//   runtime/platform      the ground: termios, escape sequences, POSIX files and processes
//   runtime/base          mem_alloc, fatal and byte order, which every floor above uses
//   runtime/screen        then runtime/entry, then runtime/support
//   runtime/data and runtime/help, side by side; runtime/data is itself three floors:
//     runtime/data/record, then each engine (runtime/data/engines/<name>, side by side),
//     then runtime/data/access; runtime/help is three: format, files, view
//   apps/common/program and apps/common/area_file, side by side, then each program folder, side by side
// Test code (tests, fuzzers, test helper headers, tests/, bench/) keeps the same floors and
// may also use the test toolkit; nothing else may. apps/ never reaches into runtime/platform,
// and only an engine's own folder knows its database client.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace dz {
namespace {

namespace fs = std::filesystem;

struct floor {
    const char* prefix;
    int level;
    // A floor of a floor folder: ordered by sub among the floors of the same folder; a floor
    // of another folder on the same level is beside it.
    const char* group = nullptr;
    int sub = 0;
};

// First match wins, so a folder inside another comes before it.
constexpr floor floors[] = {
    {"runtime/platform/", 0},
    {"runtime/base/", 1},
    {"runtime/screen/", 2},
    {"runtime/entry/", 3},
    {"runtime/support/", 4},
    {"runtime/data/record/", 5, "runtime/data/", 1},
    {"runtime/data/engines/", 5, "runtime/data/", 2},  // each engine folder is a room of its own
    {"runtime/data/access/", 5, "runtime/data/", 3},
    {"runtime/help/format/", 5, "runtime/help/", 1},
    {"runtime/help/files/", 5, "runtime/help/", 2},
    {"runtime/help/view/", 5, "runtime/help/", 3},
    {"apps/common/program/", 6},
    {"apps/common/area_file/", 6},
    {"apps/", 7},  // each program folder is a room of its own
    {"tests/", 8},
    {"bench/", 8},
    {"tools/", 8},
};

// Headers of the test toolkit: test code only.
constexpr const char* test_only[] = {"tests/toolkit/", "tests/server/"};

// Database clients and the one folder of each that may include it.
struct client {
    const char* header;
    const char* folder;
};
constexpr client clients[] = {
    {"sqlite3.h", "runtime/data/engines/sqlite/"},
    {"libpq-fe.h", "runtime/data/engines/postgres/"},
};

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& s, const char* suffix) {
    const std::string t = suffix;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

const floor* floor_of(const std::string& path) {
    for (const floor& f : floors)
        if (starts_with(path, f.prefix)) return &f;
    return nullptr;
}

// The room a path is in: its floor's folder, or for a program folder apps/<name>/.
std::string room_of(const std::string& path) {
    const floor* f = floor_of(path);
    if (!f) return "";
    std::string room = f->prefix;
    if (room == "apps/" || room == "runtime/data/engines/")
        room = path.substr(0, path.find('/', room.size()) + 1);
    return room;
}

bool is_test_code(const std::string& path) {
    return starts_with(path, "tests/") || starts_with(path, "bench/") || ends_with(path, "_test.cpp") ||
           ends_with(path, "_fuzzer.cpp") || ends_with(path, "_test_util.h");
}

// Why `from` may not include `to`, or "" when it may.
std::string include_fault(const std::string& from, const std::string& to) {
    for (const char* t : test_only)
        if (starts_with(to, t)) return is_test_code(from) ? "" : "test toolkit in shipped code";
    if (starts_with(from, "apps/") && starts_with(to, "runtime/platform/"))
        return "apps/ reaches into runtime/platform";
    // An engine only stores: the screen and the keyboard are wired to it from above.
    if (starts_with(from, "runtime/data/engines/") && !is_test_code(from) &&
        (starts_with(to, "runtime/screen/") || starts_with(to, "runtime/entry/") || starts_with(to, "runtime/support/")))
        return "an engine reaches the screen";
    const floor* a = floor_of(from);
    const floor* b = floor_of(to);
    if (!a || !b) return "";
    if (room_of(from) == room_of(to)) return "";
    if (b->level < a->level) return "";
    if (b->level == a->level && a->group && b->group && std::string(a->group) == b->group)
        return b->sub < a->sub ? "" : "includes upwards";
    return b->level > a->level ? "includes upwards" : "includes sideways";
}

std::string client_fault(const std::string& from, const std::string& header) {
    if (is_test_code(from)) return "";
    for (const client& c : clients)
        if (header == c.header && !starts_with(from, c.folder))
            return std::string("only ") + c.folder + " knows " + c.header;
    return "";
}

struct include_line {
    std::string file;
    int line;
    std::string target;
    bool quoted;
};

std::vector<include_line> every_include() {
    const fs::path root = DZ_SOURCE_DIR;
    static const std::regex include_re(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<include_line> out;
    for (const char* top : {"runtime", "apps", "tests", "bench", "tools"}) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const fs::path& p = entry.path();
            if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
            const std::string rel = fs::relative(p, root).generic_string();
            std::ifstream in(p);
            std::string text;
            for (int n = 1; std::getline(in, text); ++n) {
                std::smatch m;
                if (std::regex_search(text, m, include_re))
                    out.push_back({rel, n, m[2].str(), m[1].str() == "\""});
            }
        }
    }
    return out;
}

TEST(Floors, RulesReadAsWritten) {
    struct row {
        const char* from;
        const char* to;
        bool allowed;
    };
    const row rows[] = {
        {"runtime/screen/window.cpp", "runtime/base/fatal.h", true},
        {"runtime/screen/window.cpp", "runtime/support/chain_exit.h", false},
        {"runtime/base/fatal.cpp", "runtime/screen/window.h", false},
        {"runtime/support/recfile.cpp", "runtime/entry/text.h", true},
        {"runtime/entry/text.cpp", "runtime/support/recfile.h", false},
        {"runtime/data/access/db.cpp", "runtime/help/view/help_view.h", false},
        {"runtime/help/view/help_view.cpp", "runtime/data/access/db.h", false},
        {"runtime/help/view/help_view.cpp", "runtime/data/record/btrv.h", false},
        {"runtime/data/record/btrv.cpp", "runtime/help/files/help_file.h", false},
        {"runtime/help/view/help_view.cpp", "runtime/help/files/help_file.h", true},
        {"runtime/help/files/help_file.cpp", "runtime/help/format/help_format.h", true},
        {"runtime/help/files/help_file.cpp", "runtime/help/view/help_view.h", false},
        {"runtime/help/format/help_source.cpp", "runtime/help/files/help_file.h", false},
        {"runtime/help/files/help_file.cpp", "runtime/data/record/btrv.h", false},
        {"runtime/data/access/engine_choice.cpp", "runtime/data/engines/sqlite/sqlite_engine.h", true},
        {"runtime/data/engines/sqlite/sqlite_open.cpp", "runtime/data/record/file_layout.h", true},
        {"runtime/data/engines/sqlite/sqlite_open.cpp", "runtime/data/engines/sqlite/sqlite_file.h", true},
        {"runtime/data/engines/sqlite/sqlite_open.cpp", "runtime/data/access/db.h", false},
        {"runtime/data/engines/postgres/postgres_engine.cpp", "runtime/data/access/status.h", false},
        {"runtime/data/engines/postgres/postgres_engine.cpp", "runtime/data/engines/sqlite/sqlite_file.h", false},
        {"runtime/data/engines/sqlite/sqlite_engine_test.cpp", "runtime/data/access/engine_suite_test_util.h", false},
        {"runtime/data/record/btrv.cpp", "runtime/data/engines/sqlite/sqlite_engine.h", false},
        {"runtime/data/record/btrv.cpp", "runtime/screen/window.h", true},
        {"runtime/data/engines/postgres/postgres_engine.cpp", "runtime/screen/keys.h", false},
        {"runtime/data/engines/sqlite/sqlite_open.cpp", "runtime/platform/files.h", true},
        {"runtime/data/access/db.cpp", "runtime/screen/keys.h", true},
        {"runtime/data/access/db.cpp", "runtime/data/record/btrv.h", true},
        {"apps/common/area_file/open_files.cpp", "runtime/data/access/db.h", true},
        {"apps/menu/menu_main.cpp", "apps/common/program/palettes.h", true},
        {"apps/menu/menu_main.cpp", "apps/inquiry/view.h", false},
        {"apps/common/area_file/open_files.cpp", "apps/menu/menu.h", false},
        {"apps/common/area_file/open_files.cpp", "apps/common/program/palettes.h", false},
        {"apps/menu/run.cpp", "runtime/platform/programs.h", false},
        {"apps/menu/menu_title_test.cpp", "runtime/platform/display.h", false},
        {"apps/menu/menu_title_test.cpp", "tests/toolkit/memory_display.h", true},
        {"runtime/platform/devices.cpp", "tests/toolkit/memory_display.h", false},
        {"runtime/screen/window_test.cpp", "tests/toolkit/memory_display.h", true},
        {"runtime/screen/window_test.cpp", "runtime/data/access/db.h", false},
        {"bench/data_bench.cpp", "runtime/platform/display.h", true},
    };
    for (const row& r : rows)
        EXPECT_EQ(include_fault(r.from, r.to).empty(), r.allowed) << r.from << " -> " << r.to;
    EXPECT_FALSE(client_fault("runtime/data/access/db.cpp", "sqlite3.h").empty());
    EXPECT_FALSE(client_fault("runtime/data/engines/postgres/pg_schema.cpp", "sqlite3.h").empty());
    EXPECT_TRUE(client_fault("runtime/data/engines/sqlite/sqlite_open.cpp", "sqlite3.h").empty());
    EXPECT_TRUE(client_fault("tests/e2e/wait_notice_test.cpp", "sqlite3.h").empty());
}

// A folder holds the files of one floor or only floor folders, never both: a file beside
// floor folders would belong to none of them.
TEST(Floors, AFolderIsOneFloorOrHoldsOnlyFloorFolders) {
    const fs::path root = DZ_SOURCE_DIR;
    auto holds_sources = [](const fs::path& dir) {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h")) return true;
        return false;
    };
    for (const char* top : {"runtime", "apps"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_directory() || !holds_sources(entry.path())) continue;
            for (const auto& inner : fs::recursive_directory_iterator(entry.path()))
                if (inner.is_directory() && holds_sources(inner.path()))
                    ADD_FAILURE() << fs::relative(entry.path(), root).generic_string() << " holds sources and the floor "
                                  << fs::relative(inner.path(), root).generic_string();
        }
    }
}

TEST(Floors, NoIncludeRunsUpOrSideways) {
    const std::vector<include_line> includes = every_include();
    ASSERT_GT(includes.size(), 100u) << "the source tree was not found at " << DZ_SOURCE_DIR;
    for (const include_line& i : includes) {
        const std::string fault = i.quoted ? include_fault(i.file, i.target) : client_fault(i.file, i.target);
        EXPECT_EQ(fault, "") << i.file << ":" << i.line << ": " << i.target;
    }
}

}  // namespace
}  // namespace dz
