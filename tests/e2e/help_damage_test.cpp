// Damaged help files end to end: F1 in the menu program over a good help text file whose
// index is 600 damaged bytes asking for compaction, and over a good pair with a stray new
// index beside it. Each costs at most a couple of Enters, the files are left as they are (the
// stray file goes), and the program goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace dz::e2e {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void put_le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Five topics in default windows, and their index.
void write_good_pair(const fs::path& dir, std::string& hlp, std::string& ndx) {
    hlp.clear();
    ndx = std::string(6, '\0');
    for (int n = 1; n <= 5; ++n) {
        std::string text = "Help topic " + std::to_string(n) + "\r\n";
        put_le(ndx, static_cast<uint32_t>(hlp.size()), 4);
        put_le(ndx, static_cast<uint32_t>(text.size() + 1), 2);
        hlp += std::string("0c01500c01104") + std::string(27, '0') + text + "\f";
    }
    write_file(dir / "dzmain.HLP", hlp);
    write_file(dir / "dzmain.NDX", ndx);
}

session::options menu_in(const fs::path& dir) {
    session::options opt;
    opt.program = program_path("dzmain");
    opt.cwd = dir.string();
    return opt;
}

TEST(HelpDamage, DamagedIndexCostsTwoEntersAndIsLeftAsItIs) {
    temp_dir tmp;
    fs::path dir = tmp.path();
    std::string hlp, ndx;
    write_good_pair(dir, hlp, ndx);
    ndx = std::string(600, '\0');
    uint32_t seed = 600;
    for (char& c : ndx) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    ndx[4] = 0x34;  // a count far above 40: compaction is due on close
    ndx[5] = 0x12;
    for (size_t at = 6; at + 6 <= ndx.size(); at += 6) ndx[at + 3] = '\x7f';  // every block beyond the file
    write_file(dir / "dzmain.NDX", ndx);

    session s(menu_in(dir));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(0, "DIALZONE REGISTRY")) << s.dump();
    for (int request = 0; request < 2; ++request) {
        s.press(keys::f(1));
        ASSERT_TRUE(s.wait_for_text(24, "read_hdr() : help does not exist")) << s.dump();
        s.press(keys::ENTER);
        ASSERT_TRUE(s.wait_for_text(24, "Help files are damaged - not compacted")) << s.dump();
        s.press(keys::ENTER);
        EXPECT_EQ(s.row_text(24).find("CR to Continue"), std::string::npos) << s.dump();
        EXPECT_EQ(read_file(dir / "dzmain.HLP"), hlp);
        EXPECT_EQ(read_file(dir / "dzmain.NDX"), ndx);
    }
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

TEST(HelpDamage, StrayNewIndexGoesAndTheTopicShows) {
    temp_dir tmp;
    fs::path dir = tmp.path();
    std::string hlp, ndx;
    write_good_pair(dir, hlp, ndx);
    std::string stray(64, '\0');
    uint32_t seed = 64;
    for (char& c : stray) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    write_file(dir / "dzmain.onf", stray);

    session s(menu_in(dir));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text(0, "DIALZONE REGISTRY")) << s.dump();
    s.press(keys::f(1));
    ASSERT_TRUE(s.wait_for_text(0, "Help topic")) << s.dump();
    EXPECT_EQ(s.screen_text().find("CR to Continue"), std::string::npos) << s.dump();
    EXPECT_FALSE(fs::exists(dir / "dzmain.onf"));
    EXPECT_EQ(read_file(dir / "dzmain.NDX"), ndx);
    s.press(keys::ESC, 200);
    s.press(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

}  // namespace
}  // namespace dz::e2e
