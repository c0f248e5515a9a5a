// The menu program opens no data file, so it carries no record manager and needs no database
// client: a fault in either can never stop the menu from starting.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/layout/link_test_util.h"

namespace dz {
namespace {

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
