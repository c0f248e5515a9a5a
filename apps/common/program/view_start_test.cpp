#include "apps/common/program/view_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apps/common/program/palettes.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

// The title screen as it must stand on screen rows 1-24. Double-line glyphs are drawn as
// = (horizontal), ! (vertical), { } [ ] (corners), + (top tee), ~ (bottom tee).
const char* const picture[24] = {
    "{============================= DIALZONE REGISTRY ==============================}",
    "!                                                                              !",
    "!                  A/C         STATE            MAJOR CITY                     !",
    "!              {==========+==============+======================}              !",
    "!              !   ___    !      __      !    _______________   !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              !          !              !                      !              !",
    "!              [==========~==============~======================]              !",
    "!                                                                              !",
    "!                 (C) DialZone Registry. All rights reserved.                  !",
    "[==============================================================================]",
    "                                                                                ",
};

uint8_t cp437(char c) {
    switch (c) {
        case '=': return 0xCD;
        case '!': return 0xBA;
        case '{': return 0xC9;
        case '}': return 0xBB;
        case '[': return 0xC8;
        case ']': return 0xBC;
        case '+': return 0xCB;
        case '~': return 0xCA;
        default: return static_cast<uint8_t>(c);
    }
}

// Attribute index of a cell: 3 for the title and the outer frame, 2 for the entry places,
// 1 for the rest of rows 1-23; row 24 belongs to no one yet (blank in index 1).
int attr_index(int row, int col) {
    const char c = picture[row - 1][col - 1];
    if (row == 1 || row == 23 || ((col == 1 || col == 80) && row <= 22)) return 3;
    if (c == '_') return 2;
    return 1;
}

struct ViewStart : ::testing::TestWithParam<int16_t> {};

TEST_P(ViewStart, TitleScreenMatchesCellForCell) {
    auto& d = platform::use_memory_display();
    d.mode = GetParam();
    auto& keys = platform::use_scripted_keys();
    for (auto& r : d.cells)
        for (auto& c : r) c = {'.', 0x4E};
    view_start();
    keys.push(13, 28);
    get_key();  // the first compose
    const uint8_t* palette = GetParam() == 3 ? app_palette_colour : app_palette_mono;
    EXPECT_EQ(std::memcmp(active_palette, palette, 16), 0);
    EXPECT_EQ(setup_record.editor_name[0], '\0');
    for (int row = 1; row <= 24; ++row)
        for (int col = 1; col <= 80; ++col) {
            const auto& cell = d.cells[row - 1][col - 1];
            ASSERT_EQ(cell.ch, cp437(picture[row - 1][col - 1])) << row << "," << col;
            ASSERT_EQ(cell.attr, palette[attr_index(row, col)]) << row << "," << col;
        }
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(d.cells[24][col - 1].ch, '.');  // row 25 untouched
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewStart, ::testing::Values(int16_t{3}, int16_t{7}, int16_t{2}));

}  // namespace
}  // namespace dz
