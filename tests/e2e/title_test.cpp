// The inquiry program's title screen in a real terminal, cell for cell: characters and
// colours in colour, monochrome and 24-bit colour terminals.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace dz::e2e {
namespace {

struct expected_cell {
    std::string text;  // UTF-8
    int index;         // attribute index of the programs' palette
};

// The finished title screen, rows 1-23 (1-based), as the program is to draw it.
class title_picture {
public:
    title_picture() {
        for (auto& row : cells)
            for (auto& c : row) c = {" ", 1};
        put(1, 1, "╔", 3);
        line(1, 2, 29, "═", 3);
        text(1, 31, " DIALZONE REGISTRY ", 3);
        line(1, 50, 30, "═", 3);
        put(1, 80, "╗", 3);
        for (int r = 2; r <= 22; ++r) put(r, 1, "║", 3), put(r, 80, "║", 3);
        text(3, 20, "A/C", 1);
        text(3, 32, "STATE", 1);
        text(3, 49, "MAJOR CITY", 1);
        frame_row(4, "╔", "╦", "╗");
        for (int r = 5; r <= 19; ++r)
            for (int c : {16, 27, 42, 65}) put(r, c, "║", 1);
        frame_row(20, "╚", "╩", "╝");
        put(23, 1, "╚", 3);
        line(23, 2, 78, "═", 3);
        put(23, 80, "╝", 3);
        // The search entry row drawn by the start-up.
        line(5, 20, 3, "_", 2);
        line(5, 34, 2, "_", 2);
        line(5, 47, 15, "_", 2);
    }
    expected_cell cells[23][80];

private:
    void put(int r, int c, const char* t, int index) { cells[r - 1][c - 1] = {t, index}; }
    void line(int r, int c, int n, const char* t, int index) {
        for (int i = 0; i < n; ++i) put(r, c + i, t, index);
    }
    void text(int r, int c, const char* t, int index) {
        for (int i = 0; t[i]; ++i) cells[r - 1][c + i - 1] = {std::string(1, t[i]), index};
    }
    void frame_row(int r, const char* left, const char* tee, const char* right) {
        put(r, 16, left, 1);
        line(r, 17, 10, "═", 1);
        put(r, 27, tee, 1);
        line(r, 28, 14, "═", 1);
        put(r, 42, tee, 1);
        line(r, 43, 22, "═", 1);
        put(r, 65, right, 1);
    }
};

// The key-selection window that the program opens over the title at once.
bool under_key_window(int r, int c) { return r >= 8 && r <= 14 && c >= 32 && c <= 48; }

// The colour palette: index -> display attribute.
constexpr int colour_palette[16] = {0x00, 0x1F, 0x1E, 0x4F, 0x6F, 0x4E, 0x6E, 0x0C,
                                    0x1F, 0x1A, 0x7F, 0x74, 0x3B, 0x17, 0x40, 0x70};

using env_list = std::vector<std::pair<std::string, std::string>>;

struct title_run {
    temp_dir dir;
    session s;
    explicit title_run(env_list env = {}) : s(options_for(dir, std::move(env))) {}
    static session::options options_for(const temp_dir& d, env_list env) {
        session::options o;
        o.program = program_path("dzview");
        o.cwd = d.path();
        o.env = std::move(env);
        return o;
    }
    bool ready() { return s.started() && s.wait_for_text(9, "Key Selection") && s.settle(50); }
};

TEST(TitleScreen, matches_cell_for_cell_in_colour) {
    title_run run;
    ASSERT_TRUE(run.ready()) << run.s.dump();
    session& s = run.s;
    title_picture want;
    int wrong = 0;
    for (int r = 1; r <= 23; ++r) {
        for (int c = 1; c <= 80; ++c) {
            if (under_key_window(r, c)) continue;
            const expected_cell& e = want.cells[r - 1][c - 1];
            cell_info got = s.cell(r, c);
            int attr = colour_palette[e.index];
            // The notice text is the maker's own: only its colours are fixed.
            bool notice = r == 22 && c >= 14 && c <= 66;
            bool blank = notice ? got.text == " " : e.text == " ";
            bool ok = (notice || got.text == e.text) && got.bg.pc() == ((attr >> 4) & 7) && !got.blink;
            // A blank shows no foreground, so the terminal may keep any there.
            if (!blank) ok = ok && got.fg.pc() == (attr & 15);
            if (!ok && ++wrong <= 10)
                ADD_FAILURE() << "row " << r << " col " << c << ": want '" << e.text << "' attr " << std::hex
                              << attr << ", got '" << got.text << "' fg " << std::dec << got.fg.pc() << " bg "
                              << got.bg.pc();
        }
    }
    EXPECT_EQ(wrong, 0) << s.dump();
    // The notice sits between columns 14 and 66 in ordinary text colours.
    std::string notice = s.row_text(22);
    EXPECT_NE(notice.find("DialZone Registry"), std::string::npos) << s.dump();
    // Row 25 is never written: blank, in the terminal's own colours.
    for (int c = 1; c <= 80; ++c) {
        ASSERT_EQ(s.cell(25, c).text, " ");
        ASSERT_TRUE(s.cell(25, c).bg.is_default);
    }
    EXPECT_FALSE(s.cursor_visible());
}

TEST(TitleScreen, monochrome_when_colour_is_refused) {
    title_run run(env_list{{"NO_COLOR", "1"}});
    ASSERT_TRUE(run.ready()) << run.s.dump();
    session& s = run.s;
    // Index 3 underline (title, outer frame), 1 normal, 2 reverse (entry fields); no colours.
    cell_info title = s.cell(1, 32), heading = s.cell(3, 20), field = s.cell(5, 20), frame = s.cell(2, 1);
    EXPECT_EQ(title.text, "D");
    EXPECT_TRUE(title.underline && !title.reverse && !title.bold);
    EXPECT_TRUE(frame.underline);
    EXPECT_TRUE(!heading.underline && !heading.reverse && !heading.bold);
    EXPECT_TRUE(field.reverse && !field.underline);
    for (const cell_info& c : {title, heading, field, frame}) {
        EXPECT_TRUE(c.fg.is_default);
        EXPECT_TRUE(c.bg.is_default);
    }
}

TEST(TitleScreen, truecolor_uses_the_vga_palette) {
    title_run run(env_list{{"COLORTERM", "truecolor"}});
    ASSERT_TRUE(run.ready()) << run.s.dump();
    cell_info title = run.s.cell(1, 32);  // bright white on red
    EXPECT_EQ(title.text, "D");
    EXPECT_EQ(title.fg.index, -1);
    EXPECT_EQ(title.fg.r, 0xFF);
    EXPECT_EQ(title.fg.g, 0xFF);
    EXPECT_EQ(title.bg.r, 0xAA);
    EXPECT_EQ(title.bg.g, 0x00);
    EXPECT_EQ(title.bg.b, 0x00);
    cell_info field = run.s.cell(5, 20);  // yellow on blue
    EXPECT_EQ(field.fg.r, 0xFF);
    EXPECT_EQ(field.fg.g, 0xFF);
    EXPECT_EQ(field.fg.b, 0x55);
    EXPECT_EQ(field.bg.b, 0xAA);
}

TEST(TitleScreen, esc_ends_the_program_and_gives_the_terminal_back) {
    title_run run;
    ASSERT_TRUE(run.ready()) << run.s.dump();
    run.s.send(keys::ESC);
    EXPECT_EQ(run.s.wait_exit(), 0) << run.s.dump();
    const std::string& out = run.s.output();
    // Primary screen, cursor shown and in the terminal's own shape, plain rendition.
    EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_GT(out.rfind("\x1b[?25h"), out.rfind("\x1b[?25l"));
}

}  // namespace
}  // namespace dz::e2e
