// DZVIEW in a real terminal: the file created on first use, the searches, the browse list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

struct area {
    const char* code;
    const char* state;
    const char* city;
};

// In area-code order; 99 sorts before 201 under the numeric key.
constexpr area areas[] = {
    {"99", "ZZ", "SMALLTOWN"},      {"201", "NJ", "JERSEY CITY"},  {"202", "DC", "WASHINGTON"},
    {"203", "CT", "NEW HAVEN"},     {"205", "AL", "BIRMINGHAM"},   {"206", "WA", "SEATTLE"},
    {"207", "ME", "PORTLAND"},      {"208", "ID", "BOISE"},        {"209", "CA", "STOCKTON"},
    {"210", "TX", "SAN ANTONIO"},   {"212", "NY", "NEW YORK"},     {"213", "CA", "LOS ANGELES"},
    {"214", "TX", "DALLAS"},        {"215", "PA", "PHILADELPHIA"}, {"216", "OH", "CLEVELAND"},
    {"217", "IL", "SPRINGFIELD"},   {"218", "MN", "DULUTH"},       {"219", "IN", "GARY"},
    {"301", "MD", "SILVER SPRING"}, {"302", "DE", "WILMINGTON"},   {"303", "CO", "DENVER"},
    {"305", "FL", "MIAMI"},         {"312", "IL", "CHICAGO"},      {"408", "CA", "SAN JOSE"},
    {"415", "CA", "SAN FRANCISCO"}, {"503", "OR", "PORTLAND"},     {"619", "CA", "SAN DIEGO"},
};
constexpr int AREA_COUNT = sizeof areas / sizeof areas[0];

std::string list_code(const session& s, int row) { return cells(s, row, 20, 3); }
std::string list_city(const session& s, int row) { return cells(s, row, 47, 15); }
bool list_highlighted(const session& s, int row) { return s.cell(row, 20).fg.pc() == 14; }

std::string padded(const char* text, size_t width) {
    std::string t(text);
    t.resize(width, ' ');
    return t;
}
std::string code_cells(const char* code) {
    std::string t(code);
    return std::string(3 - t.size(), ' ') + t;
}

// Types every record into DZEDIT's Add command.
void seed(const temp_dir& dir) {
    session s(program_options("dzedit", dir));
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.press("a");
    std::string typed;
    for (const area& a : areas) typed += std::string(a.code) + "\r" + a.state + "\r" + a.city + "\r";
    s.send(typed);
    s.settle(300, 20000);
    s.press(keys::ESC);
    s.press("x");
    ASSERT_EQ(s.wait_exit(), 0) << s.dump();
}

// Starts DZVIEW, chooses key and match by their hot letters and types the value.
void search(session& s, const char* key, const char* match, const std::string& value) {
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.press(key);
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press(match);
    s.send(value + "\r");
    s.settle();
}

TEST(Dzview, MissingFileIsCreatedAndSearchesFindNothing) {
    struct empty_case {
        const char* match;
        const char* message;
    };
    const empty_case cases[] = {{"p", "End of File"}, {"e", "Record Does Not Exist"}};
    for (const empty_case& c : cases) {
        temp_dir dir;
        session s(program_options("dzview", dir));
        search(s, "a", c.match, "");
        EXPECT_NE(s.output().find("Opening Files ... Please Wait"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/DZFILE.DAT"));
        ASSERT_TRUE(s.wait_for_text(24, c.message)) << s.dump();
        EXPECT_NE(s.row_text(24).find("CR to Continue"), std::string::npos);
        s.send(keys::ENTER);
        EXPECT_EQ(s.wait_exit(), 0) << s.dump();
    }
}

TEST(Dzview, WaitWindowGoesAndEscEndsTheProgram) {
    temp_dir dir;
    session s(program_options("dzview", dir));
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.settle();
    EXPECT_EQ(s.screen_text().find("Opening Files"), std::string::npos);
    EXPECT_NE(s.row_text(22).find("(C) DialZone Registry"), std::string::npos);
    EXPECT_EQ(s.row_text(23).rfind("╚═", 0), 0u) << s.row_text(23);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

TEST(Dzview, EscBeforeTheSearchEndsWithStatusZero) {
    // clang-format off
    const std::vector<std::string> ways[] = {
        {keys::ESC},                 // in the key menu
        {"a", keys::ESC, keys::ESC},  // the match dialog goes back to the key menu first
        {"a", "p", keys::ESC},        // in the search value: the search is abandoned
    };
    // clang-format on
    for (const auto& way : ways) {
        temp_dir dir;
        session s(program_options("dzview", dir));
        ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
        for (const std::string& key : way) s.press(key);
        EXPECT_EQ(s.wait_exit(), 0) << s.dump();
        EXPECT_EQ(s.output().find("CR to Continue"), std::string::npos) << "no message";
    }
}

TEST(Dzview, AFileThatCannotBeOpenedEndsWithStatusZero) {
    temp_dir dir;
    {
        std::ofstream junk(dir.path() + "/dzfile.dat");  // found without regard to case
        junk << "not a data file of this system\n";
    }
    session s(program_options("dzview", dir));
    ASSERT_TRUE(s.wait_for_text(24, "CR to Continue")) << s.dump();
    const std::string message = s.row_text(24);
    s.send(keys::ENTER);
    EXPECT_EQ(s.wait_exit(), 0) << message;
    EXPECT_EQ(s.output().find("Key Selection"), std::string::npos) << "nothing else ran";
}

class DzviewBrowse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new temp_dir;
        seed(*dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static temp_dir* dir_;
};
temp_dir* DzviewBrowse::dir_ = nullptr;

TEST_F(DzviewBrowse, ExactByStateListsOnlyThatState) {
    session s(program_options("dzview", *dir_));
    search(s, "s", "e", "ca");  // upper-cased after typing
    const char* expected[] = {"209", "213", "408", "415", "619"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list_code(s, 5 + i), expected[i]) << s.dump();
    EXPECT_EQ(list_code(s, 10), "   ");
    EXPECT_TRUE(list_highlighted(s, 5));
    for (int i = 0; i < 8; ++i) s.press(keys::DOWN);
    EXPECT_TRUE(list_highlighted(s, 9)) << "stops at the last record";
    EXPECT_FALSE(list_highlighted(s, 5));
    s.press(keys::ENTER);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(DzviewBrowse, PartialByCityRunsToTheEndOfTheFile) {
    session s(program_options("dzview", *dir_));
    search(s, "m", "p", "SAN");
    // clang-format off
    const char* expected[] = {"SAN ANTONIO", "SAN DIEGO",   "SAN FRANCISCO", "SAN JOSE",
                              "SEATTLE",     "SILVER SPRING", "SMALLTOWN",   "SPRINGFIELD",
                              "STOCKTON",    "WASHINGTON",  "WILMINGTON"};
    // clang-format on
    for (int i = 0; i < 11; ++i) EXPECT_EQ(list_city(s, 5 + i), padded(expected[i], 15)) << s.dump();
    EXPECT_EQ(list_city(s, 16), padded("", 15));
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(DzviewBrowse, ScrollsByOneAtTheEdgesAndDigitsJump) {
    session s(program_options("dzview", *dir_));
    search(s, "a", "p", "");
    ASSERT_EQ(list_code(s, 5), code_cells(areas[0].code)) << s.dump();
    for (int i = 0; i < 14; ++i) s.send(keys::DOWN);
    s.settle();
    EXPECT_TRUE(list_highlighted(s, 19));
    EXPECT_EQ(list_code(s, 19), code_cells(areas[14].code));
    s.press(keys::DOWN);  // scroll: the new record on the last row
    EXPECT_EQ(list_code(s, 5), code_cells(areas[1].code)) << s.dump();
    EXPECT_EQ(list_code(s, 19), code_cells(areas[15].code));
    EXPECT_TRUE(list_highlighted(s, 19));
    EXPECT_FALSE(list_highlighted(s, 18));
    for (int i = 0; i < 14; ++i) s.send(keys::UP);
    s.settle();
    EXPECT_TRUE(list_highlighted(s, 5));
    s.press(keys::UP);  // scroll back by one
    EXPECT_EQ(list_code(s, 5), code_cells(areas[0].code));
    EXPECT_EQ(list_code(s, 19), code_cells(areas[14].code));

    struct jump {
        const char* key;
        const char* code;
    };
    // clang-format off
    const jump jumps[] = {
        {"5", "503"},  // the nearest following record beginning with 5
        {"2", "219"},  // none follows: the nearest preceding one
        {"4", "408"},
        {"6", "619"},
        {"6", "619"},  // only itself: it stays, moved to the top row
        {"x", "619"},  // a letter acts as a digit that nothing begins with
    };
    // clang-format on
    for (const jump& j : jumps) {
        s.press(j.key);
        EXPECT_EQ(list_code(s, 5), j.code) << "after " << j.key << "\n" << s.dump();
        EXPECT_TRUE(list_highlighted(s, 5));
    }
    EXPECT_EQ(list_code(s, 6), "   ");
    // Key codes act the same: 619 on the second row moves to the top row.
    for (const char* key : {keys::PGUP, keys::PGDN, keys::HOME, keys::END, keys::BACKSPACE}) {
        s.press("5");
        s.press(keys::DOWN);
        ASSERT_TRUE(list_highlighted(s, 6)) << s.dump();
        s.press(key);
        EXPECT_EQ(list_code(s, 5), "619") << s.dump();
        EXPECT_TRUE(list_highlighted(s, 5));
        EXPECT_EQ(list_code(s, 6), "   ");
    }
    s.press(keys::ENTER);
    EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
}  // namespace dz::e2e
