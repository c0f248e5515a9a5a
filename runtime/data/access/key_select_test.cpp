#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/access/key_select.h"
#include "runtime/screen/message_probe_test_util.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

using platform::bios_key;

constexpr bios_key ENTER{13, 28}, ESC{27, 1}, DOWN{0, 80};

// A writable key label list.
struct label_list {
    std::vector<std::vector<char>> texts;
    std::vector<key_label> list;
    explicit label_list(const std::vector<std::pair<std::string, int16_t>>& entries) {
        for (const auto& e : entries)
            texts.emplace_back(e.first.begin(), e.first.end()), texts.back().push_back(0);
        for (size_t i = 0; i < entries.size(); ++i) list.push_back({texts[i].data(), entries[i].second});
    }
    int16_t size() const { return static_cast<int16_t>(list.size()); }
};

label_list area_labels() { return label_list({{"AREA CODE:", 1}, {"STATE:", 1}, {"MAJOR CITY:", 1}}); }

label_list numbered(int n, const std::string& long_label = "") {
    std::vector<std::pair<std::string, int16_t>> e;
    for (int i = 0; i < n; ++i) e.push_back({"KEY" + std::to_string(i + 1), 1});
    if (!long_label.empty()) e[static_cast<size_t>(n - 1)].first = long_label;
    return label_list(e);
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Text at a 0-based screen row and column, compared without regard to case (the current
// menu item is shown in capitals).
std::string at(const std::vector<std::string>& rows, int row, int col, size_t len) {
    if (rows.size() != 25) return "<no screen>";
    return upper(rows[static_cast<size_t>(row)].substr(static_cast<size_t>(col), len));
}

class KeySelection : public ::testing::Test {
protected:
    void SetUp() override { platform::use_memory_display(); }
    platform::scripted_keys& keys(std::initializer_list<bios_key> ks) {
        auto& k = platform::use_scripted_keys();
        for (auto key : ks) k.push(key.ch, key.scan);
        return k;
    }
    int16_t key = 0, match = -5;
};

TEST_F(KeySelection, area_code_windows_stand_where_they_should) {
    auto labels = area_labels();
    const auto key_window =
        test::screen_when_keys_run_out([&] { key_select(labels.list.data(), labels.size(), key, match); });
    // 7 rows by 17 columns at row 8, column 32: screen rows 7-13, columns 31-47.
    EXPECT_EQ(at(key_window, 8, 32, 15), " KEY SELECTION ");
    EXPECT_EQ(at(key_window, 10, 32, 10), "AREA CODE:");
    EXPECT_EQ(at(key_window, 11, 32, 6), "STATE:");
    EXPECT_EQ(at(key_window, 12, 32, 11), "MAJOR CITY:");
    EXPECT_NE(at(key_window, 7, 31, 1), " ");  // frame corners
    EXPECT_NE(at(key_window, 13, 47, 1), " ");
    EXPECT_EQ(at(key_window, 7, 30, 1), " ");
    EXPECT_EQ(at(key_window, 14, 48, 1), " ");

    const auto match_window = test::screen_when_keys_run_out(
        [&] { key_select(labels.list.data(), labels.size(), key, match); }, {DOWN, ENTER});
    // 6 rows by 21 columns at row 10, column 30.
    EXPECT_EQ(at(match_window, 10, 30, 19), " TYPE OF KEY MATCH ");
    EXPECT_EQ(at(match_window, 12, 30, 17), "PARTIAL KEY MATCH");
    EXPECT_EQ(at(match_window, 13, 30, 15), "EXACT KEY MATCH");
}

TEST_F(KeySelection, choices_escapes_and_what_is_remembered) {
    auto labels = area_labels();
    // State, exact.
    keys({DOWN, ENTER, DOWN, ENTER});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(match, MATCH_EXACT);
    // The next search starts on state and exact: Enter twice takes them again.
    keys({ENTER, ENTER});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(match, MATCH_EXACT);
    // Esc in the match dialog goes back to the key menu with the same key current.
    auto& k = keys({DOWN, ENTER, ESC, ENTER, ENTER});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(match, MATCH_PARTIAL);  // the escaped match menu starts over on its first item
    EXPECT_TRUE(k.queue.empty());
    // Esc in the key menu: -1, and the next call starts on the first key again.
    keys({ESC});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, -1);
    keys({ENTER, ENTER});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, 1);
}

TEST_F(KeySelection, one_active_key_goes_straight_to_the_match_dialog) {
    label_list labels({{"AREA CODE:", 0}, {"STATE:", 1}, {"MAJOR CITY:", 0}});
    const auto screen =
        test::screen_when_keys_run_out([&] { key_select(labels.list.data(), labels.size(), key, match); });
    EXPECT_EQ(at(screen, 8, 28, 19), " TYPE OF KEY MATCH ");  // row 8, column 28
    for (const auto& row : screen) EXPECT_EQ(upper(row).find("KEY SELECTION"), std::string::npos);
    keys({DOWN, ENTER});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(match, MATCH_EXACT);
    keys({ESC});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, -1);
}

TEST_F(KeySelection, no_active_key) {
    label_list labels({{"AREA CODE:", 0}});
    EXPECT_EQ(test::first_message([&] { key_select(labels.list.data(), labels.size(), key, match); }),
              "There are no ACTIVE KEYED FIELDS for this Program");
    keys({ENTER});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, -1);
}

TEST_F(KeySelection, eleven_keys_take_two_columns) {
    auto labels = numbered(11);
    const auto screen =
        test::screen_when_keys_run_out([&] { key_select(labels.list.data(), labels.size(), key, match); });
    // m = 5: width 2 x 6 + 1 = 13, so 17; 14 rows at row 8, column 40 - 8 = 32.
    EXPECT_EQ(at(screen, 10, 32, 4), "KEY1");
    EXPECT_EQ(at(screen, 19, 32, 5), "KEY10");
    EXPECT_EQ(at(screen, 10, 38, 5), "KEY11");  // row 4 of the second column
    EXPECT_NE(at(screen, 20, 31, 1), " ");      // the frame's last row: 14 rows high
    EXPECT_EQ(at(screen, 21, 31, 1), " ");
    // The eleventh is reached by moving down past the tenth.
    keys({DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, ENTER, ENTER});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_EQ(key, 11);
}

TEST_F(KeySelection, beyond_twenty_keys_long_labels_are_cut_for_good) {
    auto labels = numbered(21, "TWELVE CHARS");
    keys({ESC});
    key_select(labels.list.data(), labels.size(), key, match);
    EXPECT_STREQ(labels.list[20].label, "TWELVE CHA");
    EXPECT_STREQ(labels.list[0].label, "KEY1");
    const auto screen =
        test::screen_when_keys_run_out([&] { key_select(labels.list.data(), labels.size(), key, match); });
    // Three columns of 11: width 34 at column 40 - 17 = 23; the 21st at row 4 of the third.
    EXPECT_EQ(at(screen, 10, 23 + 22, 10), "TWELVE CHA");
}

}  // namespace
}  // namespace dz
