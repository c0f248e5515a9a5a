#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db_test_util.h"
#include "runtime/data/record/engine_test_util.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

class AreaFile : public test::scratch_dir {
protected:
    void SetUp() override {
        scratch_dir::SetUp();
        platform::use_memory_display();
        platform::use_scripted_keys();
        slot = dzfile_open();
        ASSERT_GE(slot, 0);
    }
    void TearDown() override {
        db_close(slot);
        scratch_dir::TearDown();
    }
    int16_t add(int16_t ac, const char* state, const char* city) {
        uint8_t r[DZFILE_RECORD_LENGTH] = {};
        ac_set(r, ac);
        std::memcpy(r + STATE_POS, state, strnlen(state, STATE_LEN));
        std::memcpy(r + CITY_POS, city, strnlen(city, CITY_LEN));
        return db_add(slot, r);
    }
    std::vector<int16_t> walk(int16_t key) {
        std::vector<int16_t> out;
        uint8_t r[DZFILE_RECORD_LENGTH] = {};
        db_set_key(slot, key);
        for (int16_t s = db_get_partial(slot, r); s == DB_OK; s = db_get_next(slot, r)) out.push_back(ac_get(r));
        db_unlock(slot);
        return out;
    }
    int16_t slot = -1;
};

TEST_F(AreaFile, the_file_and_its_tables) {
    EXPECT_TRUE(std::filesystem::exists("DZFILE.DAT"));
    EXPECT_STREQ(dzfile_labels[0].label, "AREA CODE:");
    EXPECT_STREQ(dzfile_labels[1].label, "STATE:");
    EXPECT_STREQ(dzfile_labels[2].label, "MAJOR CITY:");
    for (const auto& l : dzfile_labels) EXPECT_EQ(l.active, 1);
    EXPECT_EQ(db_slot(slot)->key_layout[0].position, 1);
    EXPECT_EQ(db_slot(slot)->key_layout[1].position, 3);
    EXPECT_EQ(db_slot(slot)->key_layout[2].position, 5);
    EXPECT_EQ(db_slot(slot)->key_layout[2].length, 15);
    uint8_t r[DZFILE_RECORD_LENGTH] = {};
    ac_set(r, -2);
    EXPECT_EQ(r[0], 0xFE);
    EXPECT_EQ(r[1], 0xFF);
    EXPECT_EQ(ac_get(r), -2);
}

TEST_F(AreaFile, duplicates_and_orders) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), DB_OK);
    ASSERT_EQ(add(973, "NJ", "NEWARK"), DB_OK);            // same state and city: both kept
    EXPECT_EQ(add(201, "NY", "ELSEWHERE"), DB_DUPLICATE);  // same area code: refused
    ASSERT_EQ(add(99, "N", "NEW"), DB_OK);
    ASSERT_EQ(add(907, "AK", "SAN BUENAVENTUR"), DB_OK);  // 15 characters
    EXPECT_EQ(walk(BY_AREA_CODE), (std::vector<int16_t>{99, 201, 907, 973}));
    EXPECT_EQ(walk(BY_STATE), (std::vector<int16_t>{907, 99, 201, 973}));
    EXPECT_EQ(walk(BY_CITY), (std::vector<int16_t>{99, 201, 973, 907}));

    uint8_t r[DZFILE_RECORD_LENGTH];
    std::memset(r, 0xAA, sizeof r);
    db_set_key(slot, BY_AREA_CODE);
    ac_set(r, 907);
    ASSERT_EQ(db_get_exact(slot, r), DB_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + CITY_POS)), "SAN BUENAVENTUR");
    EXPECT_EQ(r[RECORD_END_POS], 0);
}

}  // namespace
}  // namespace dz
