#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "apps/common/area_file/area_code.h"
#include "apps/common/program/palettes.h"
#include "apps/common/program/view_start.h"
#include "apps/inquiry/view.h"
#include "runtime/data/access/db.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"
#include "tests/toolkit/temp_dir.h"

namespace dz {
namespace {

// The title screen on the memory display, DZFILE.DAT in a fresh working directory and open
// in view_slot, as the program has them when the browse starts.
class ViewBrowse : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_.emplace("dzview_browse");
        ASSERT_TRUE(cwd_->entered());
        display_ = &platform::use_memory_display();
        keys_ = &platform::use_scripted_keys();
        view_start();
        view_slot = dzfile_open();
        ASSERT_GE(view_slot, 0);
    }
    void TearDown() override {
        db_close(view_slot);
        cwd_.reset();
    }
    void add(int16_t code, const char* state, const char* city) {
        uint8_t record[20] = {};
        ac_set(record, code);
        std::memcpy(record + STATE_POS, state, std::strlen(state));
        std::memcpy(record + CITY_POS, city, std::strlen(city));
        ASSERT_EQ(db_add(view_slot, record), 0);
    }
    std::string cells(int row, int col, int n) const {
        return std::string(display_->row_text(row - 1))
            .substr(static_cast<size_t>(col - 1), static_cast<size_t>(n));
    }
    bool highlighted(int row) const { return display_->cells[row - 1][19].attr == app_palette_colour[2]; }

    std::optional<test::in_temp_dir> cwd_;
    platform::memory_display* display_ = nullptr;
    platform::scripted_keys* keys_ = nullptr;
};

TEST_F(ViewBrowse, EscAfterAScrollLeavesTheCurrentRecordInTheBuffer) {
    for (int16_t code = 201; code <= 216; ++code) add(code, "NY", "NEW YORK");
    add(217, "IL", "SPRINGFIELD");
    keys_->push_text("ap\r");                         // key 1, partial, from the start
    for (int i = 0; i < 16; ++i) keys_->push(0, 80);  // Down past the last row: two scrolls
    keys_->push(27, 1);
    keys_->push(27, 1);  // unread: Esc leaves at once

    EXPECT_EQ(view_browse(), 0);
    EXPECT_EQ(cells(5, 20, 3), "203");
    EXPECT_EQ(cells(19, 20, 3), "217");
    EXPECT_EQ(cells(19, 34, 2), "IL");
    EXPECT_EQ(cells(19, 47, 15), "SPRINGFIELD    ");
    EXPECT_TRUE(highlighted(19));
    EXPECT_FALSE(highlighted(18));
    EXPECT_EQ(keys_->queue.size(), 1u);

    EXPECT_EQ(ac_get(view_record), 217);
    EXPECT_EQ(std::memcmp(view_record + STATE_POS, "IL", 2), 0);
    const uint8_t city[16] = "SPRINGFIELD";  // zero-padded, and the last byte stays 0
    EXPECT_EQ(std::memcmp(view_record + CITY_POS, city, 16), 0);
}

TEST_F(ViewBrowse, AFailedFirstReadIsShownAndNothingIsBrowsed) {
    add(201, "NJ", "JERSEY CITY");
    keys_->push_text("ae999\r");  // key 1, exact, a code that is not there
    keys_->push_text("\r");       // confirms the message
    EXPECT_EQ(view_browse(), 1);
    EXPECT_TRUE(keys_->queue.empty());
    EXPECT_EQ(cells(6, 20, 3), "   ") << "no list drawn";
}

}  // namespace
}  // namespace dz
