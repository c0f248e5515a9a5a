#include "apps/file/zone_table.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/toolkit/temp_dir.h"

namespace dz {
namespace {

TEST(ZoneTable, ReadsCodesWithTheirZonesInOrder) {
    test::temp_dir dir("dz-zones");
    const std::string path = dir.path() + "/zones.csv";
    std::ofstream(path, std::ios::binary)
        << "area_code,time_zone\r\n208,America/Los_Angeles\r\n512,America/Chicago\r\n"
           "208,America/Denver\r\n";
    zone_table table;
    std::string error;
    ASSERT_TRUE(table.load(path, error)) << error;
    EXPECT_EQ(table.zones_of(208), (std::vector<std::string>{"America/Los_Angeles", "America/Denver"}));
    EXPECT_EQ(table.zones_of(512), (std::vector<std::string>{"America/Chicago"}));
    EXPECT_TRUE(table.zones_of(999).empty());
}

TEST(ZoneTable, SaysWhatIsWrongWithAFile) {
    test::temp_dir dir("dz-zones");
    const std::string path = dir.path() + "/zones.csv";
    const struct {
        const char* text;
        const char* error;  // after the path
    } cases[] = {
        {"", ": empty file"},
        {"code,zone\n", ":1: the header must be 'area_code,time_zone'"},
        {"area_code,time_zone\n2x,America/Chicago\n", ":2: expected an area code and a time zone"},
        {"area_code,time_zone\n512\n", ":2: expected an area code and a time zone"},
        {"area_code,time_zone\n5120,America/Chicago\n", ":2: expected an area code and a time zone"},
        {"area_code,time_zone\n512,\"America\n", ":2: quoted field not closed"},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        zone_table table;
        std::string error;
        EXPECT_FALSE(table.load(path, error)) << c.text;
        EXPECT_EQ(error, path + c.error) << c.text;
    }
    zone_table table;
    std::string error;
    EXPECT_FALSE(table.load(dir.path() + "/missing.csv", error));
    EXPECT_EQ(error, dir.path() + "/missing.csv: No such file or directory");
}

}  // namespace
}  // namespace dz
