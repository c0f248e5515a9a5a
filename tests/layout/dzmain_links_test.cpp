// The menu program opens no data file, so it carries no record manager and needs no database
// client: a fault in either can never stop the menu from starting.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace dz {
namespace {

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (pclose(p) != 0) ADD_FAILURE() << command << " failed";
    } else {
        ADD_FAILURE() << command << " could not be run";
    }
    return out;
}

// Names of the code and data a file defines outright (not the weak copies of inline
// functions every library may carry).
std::set<std::string> strong_symbols(const std::string& file) {
    std::set<std::string> names;
    std::istringstream in(output_of("nm -P --defined-only '" + file + "' 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, type;
        if (!(words >> name >> type) || type.size() != 1) continue;
        if (std::string("TDBR").find(type[0]) != std::string::npos) names.insert(name);
    }
    return names;
}

TEST(DzmainLinks, NeedsNoDatabaseClient) {
    const std::string dynamic = output_of("readelf -d '" DZ_DZMAIN "'");
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libsqlite3"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libpq"), std::string::npos) << dynamic;
}

TEST(DzmainLinks, CarriesNoPartOfTheDataLayer) {
    const std::set<std::string> program = strong_symbols(DZ_DZMAIN);
    ASSERT_FALSE(program.empty());
    for (const char* library : {DZ_DATA_LIBRARIES}) {
        const std::set<std::string> data = strong_symbols(library);
        EXPECT_FALSE(data.empty()) << library;
        for (const std::string& name : data) EXPECT_EQ(program.count(name), 0u) << name;
    }
    const std::string all = output_of("nm -P '" DZ_DZMAIN "'");
    EXPECT_EQ(all.find("sqlite3_"), std::string::npos);
    EXPECT_EQ(all.find("\nPQ"), std::string::npos);
}

}  // namespace
}  // namespace dz
