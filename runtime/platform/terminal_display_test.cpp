#include "runtime/platform/terminal_display.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <random>
#include <string>

#include "runtime/platform/cp437.h"

namespace dz::platform {
namespace {

// The display's output fed straight into a terminal emulator.
struct emulator final : output_sink {
    VTerm* vt;
    VTermScreen* screen;
    std::string bytes;
    int rows, cols;
    emulator(int r, int c) : rows(r), cols(c) {
        vt = vterm_new(r, c);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~emulator() override { vterm_free(vt); }
    void write(const char* data, size_t len) override {
        bytes.append(data, len);
        vterm_input_write(vt, data, len);
    }
    VTermScreenCell at(int r, int c) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        return cell;
    }
};

int pc_of(const VTermColor& c) {
    static constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return -1;
    return ansi_to_pc[c.indexed.idx & 7] | (c.indexed.idx & 8);
}

terminal_options xterm(int rows = 25, int cols = 80) {
    terminal_options o;
    o.caps = read_terminal_caps("xterm-256color");
    o.rows = rows;
    o.cols = cols;
    return o;
}

struct wanted {
    uint8_t ch = ' ', attr = 0x07;
    bool set = false;
};

// Every cell the display was given must show on the terminal exactly: the glyph, and the
// colours (a blank's foreground does not show, so it is free).
void expect_matches(const emulator& e, const wanted (&want)[25][80], int rows, int cols) {
    int bad = 0;
    for (int r = 0; r < rows && r < 25; ++r)
        for (int c = 0; c < cols && c < 80; ++c) {
            const wanted& w = want[r][c];
            if (!w.set) continue;
            VTermScreenCell got = e.at(r, c);
            char32_t ch = got.chars[0] ? got.chars[0] : U' ';
            char32_t expect = cp437_to_unicode(w.ch);
            bool blank = expect == U' ';
            bool ok = ch == expect && pc_of(got.bg) == ((w.attr >> 4) & 7) &&
                      (blank || pc_of(got.fg) == (w.attr & 15)) &&
                      (blank || static_cast<bool>(got.attrs.blink) == static_cast<bool>(w.attr & 0x80));
            if (!ok && ++bad <= 5)
                ADD_FAILURE() << "cell " << r << "," << c << " want " << int(w.ch) << "/" << std::hex
                              << int(w.attr) << " got U+" << uint32_t(ch) << " fg " << std::dec << pc_of(got.fg)
                              << " bg " << pc_of(got.bg);
        }
}

// Random screens: runs of line glyphs, text, blanks; rows shifted like a scrolled list;
// clears. Whatever the display chooses (moves, repeats, erases, scrolling), the terminal
// must end up showing exactly the cells asked for.
void random_screens(int rows, int cols, unsigned seed) {
    emulator e(rows, cols);
    terminal_display d(xterm(rows, cols), e);
    wanted want[25][80];
    std::mt19937 rng(seed);
    const uint8_t attrs[] = {0x1F, 0x1E, 0x4F, 0x17, 0x07, 0x70, 0x9E, 0x2F};
    const uint8_t glyphs[] = {' ', ' ', 0xCD, 0xBA, 0xC9, 'A', 'z', '_', 0x00, 0xB0, 0x82};
    auto put = [&](int r, int c, uint8_t ch, uint8_t a) {
        d.store(r, c, ch, a);
        want[r][c] = {ch, a, true};
    };
    for (int round = 0; round < 60; ++round) {
        int what = static_cast<int>(rng() % 10);
        if (what == 0) {
            uint8_t a = attrs[rng() % 8];
            d.clear(a);
            for (auto& row : want)
                for (auto& w : row) w = {' ', a, true};
        } else if (what <= 2) {
            // A block of rows moves by one, as a list scrolled by a line.
            int top = static_cast<int>(rng() % 10), bottom = top + 3 + static_cast<int>(rng() % 10);
            bool up = rng() % 2;
            wanted copy[25][80];
            std::copy(&want[0][0], &want[0][0] + 25 * 80, &copy[0][0]);
            for (int r = top; r <= bottom; ++r) {
                int from = up ? r + 1 : r - 1;
                for (int c = 0; c < 80; ++c) {
                    wanted w = (from >= top && from <= bottom) ? copy[from][c] : wanted{'x', 0x1F, true};
                    if (!w.set) w = {' ', 0x07, true};
                    put(r, c, w.ch, w.attr);
                }
            }
        } else {
            for (int runs = static_cast<int>(rng() % 12); runs >= 0; --runs) {
                int r = static_cast<int>(rng() % 24), c = static_cast<int>(rng() % 80);
                int n = 1 + static_cast<int>(rng() % 30);
                uint8_t ch = glyphs[rng() % sizeof glyphs], a = attrs[rng() % 8];
                bool same = rng() % 2;
                for (int k = 0; k < n && c + k < 80; ++k)
                    put(r, c + k, same ? ch : glyphs[rng() % sizeof glyphs], a);
            }
        }
        d.flush();
        expect_matches(e, want, rows, cols);
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round << " seed " << seed;
            return;
        }
    }
}

TEST(TerminalDisplay, random_screens_show_exactly) {
    for (unsigned seed = 1; seed <= 20; ++seed) random_screens(25, 80, seed);
}

// Glyphs written down here, not taken from the table under test: a swap of two table
// entries would otherwise pass every comparison above.
TEST(TerminalDisplay, pc_glyphs_show_as_their_unicode_characters) {
    struct {
        uint8_t ch;
        char32_t shown;
    } glyphs[] = {{0xDA, U'\u250C'}, {0xD9, U'\u2518'}, {0xC9, U'\u2554'}, {0xBF, U'\u2510'},
                  {0xC0, U'\u2514'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xB0, U'\u2591'},
                  {0xDB, U'\u2588'}, {0x9B, U'\u00A2'}, {0x82, U'\u00E9'}, {0x7F, U'\u2302'}};
    emulator e(25, 80);
    terminal_display d(xterm(), e);
    for (int i = 0; i < static_cast<int>(std::size(glyphs)); ++i) d.store(0, i, glyphs[i].ch, 0x07);
    d.flush();
    for (int i = 0; i < static_cast<int>(std::size(glyphs)); ++i) {
        EXPECT_EQ(uint32_t(e.at(0, i).chars[0]), uint32_t(glyphs[i].shown)) << std::hex << int(glyphs[i].ch);
        EXPECT_EQ(unicode_to_cp437_high(glyphs[i].shown), glyphs[i].ch >= 0x80 ? glyphs[i].ch : 0)
            << std::hex << int(glyphs[i].ch);
    }
}

TEST(TerminalDisplay, smaller_and_larger_terminals) {
    random_screens(24, 80, 7);   // tmux's default: rows 1-24 show every screen
    random_screens(20, 60, 8);   // clipped, nothing wraps into view
    random_screens(30, 100, 9);  // the screen at the top left
}

TEST(TerminalDisplay, unchanged_cells_send_nothing) {
    emulator e(25, 80);
    terminal_display d(xterm(), e);
    d.set_cursor_shape(0x2000);
    for (int c = 0; c < 80; ++c) d.store(3, c, 'A' + c % 26, 0x1F);
    d.flush();
    size_t before = e.bytes.size();
    for (int c = 0; c < 80; ++c) d.store(3, c, 'A' + c % 26, 0x1F);
    d.flush();
    EXPECT_EQ(e.bytes.size(), before);
    // One cell changed: a move and the character, the colours in force stay.
    d.store(3, 10, 'q', 0x1F);
    d.flush();
    EXPECT_EQ(e.bytes.substr(before), "\x1b[11Gq");  // same row: a column move
}

TEST(TerminalDisplay, renditions_name_only_what_changed) {
    struct sgr_case {
        uint8_t from, to;
        colour_model model;
        const char* bytes;
    };
    // clang-format off
    const sgr_case cases[] = {
        {0x1F, 0x1E, colour_model::ansi16, "\x1b[93m"},
        {0x1F, 0x4F, colour_model::ansi16, "\x1b[41m"},
        {0x1F, 0x9F, colour_model::ansi16, "\x1b[5m"},
        {0x9F, 0x1E, colour_model::ansi16, "\x1b[25;93m"},
        {0x07, 0x4F, colour_model::truecolor, "\x1b[38;2;255;255;255;48;2;170;0;0m"},
        {0x07, 0x70, colour_model::mono, "\x1b[7m"},
        {0x0F, 0x07, colour_model::mono, "\x1b[m"},   // a reset is shorter than 22
        {0x0F, 0x09, colour_model::mono, "\x1b[4m"},
        {0x09, 0x07, colour_model::mono, "\x1b[m"},
        {0x07, 0x01, colour_model::mono, "\x1b[4m"},
        {0x07, 0x87, colour_model::mono, "\x1b[5m"},
    };
    // clang-format on
    for (const auto& c : cases) {
        rendition from = rendition_of(c.from, c.model), to = rendition_of(c.to, c.model);
        char buf[SGR_MAX];
        int n = sgr_change(&from, to, c.model, buf);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.bytes)
            << std::hex << int(c.from) << "->" << int(c.to);
    }
    EXPECT_TRUE(attr_invisible(0x00, colour_model::mono));
    EXPECT_FALSE(attr_invisible(0x00, colour_model::ansi16));
}

TEST(TerminalDisplay, cursor_shapes_and_visibility) {
    emulator e(25, 80);
    terminal_display d(xterm(), e);
    EXPECT_EQ(d.cursor_shape(), terminal_display::startup_shape);
    d.set_cursor_shape(0x2000);
    d.set_cursor(5, 5);
    d.flush();
    EXPECT_NE(e.bytes.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(e.bytes.find("\x1b[6;6H"), std::string::npos);  // a hidden cursor is not moved
    e.bytes.clear();
    d.set_cursor_shape(0x0B0C);
    d.flush();
    EXPECT_EQ(e.bytes, "\x1b[3 q\x1b[6;6H\x1b[?25h");
    e.bytes.clear();
    d.set_cursor_shape(0x010D);
    d.set_cursor(5, 6);
    d.flush();
    EXPECT_EQ(e.bytes, "\x1b[1 q\x1b[C");
    e.bytes.clear();
    d.set_cursor_shape(terminal_display::startup_shape);
    d.flush();
    EXPECT_EQ(e.bytes, "\x1b[0 q");
}

TEST(TerminalDisplay, mono_and_ascii_fallback) {
    emulator e(25, 80);
    terminal_options o = xterm();
    o.model = colour_model::mono;
    o.mode = 7;
    o.utf8 = false;
    terminal_display d(o, e);
    EXPECT_EQ(d.video_mode(), 7);
    const uint8_t text[] = {0xC9, 0xCD, 0xBB, 0xB3, 0x82, 'a'};
    for (int i = 0; i < 6; ++i) d.store(0, i, text[i], 0x07);
    d.store(1, 0, 'S', 0x00);  // invisible
    d.store(1, 1, 'U', 0x01);  // underline
    d.store(1, 2, 'R', 0x70);  // reverse
    d.flush();
    EXPECT_EQ(e.at(0, 0).chars[0], U'+');
    EXPECT_EQ(e.at(0, 1).chars[0], U'-');
    EXPECT_EQ(e.at(0, 3).chars[0], U'|');
    EXPECT_EQ(e.at(0, 4).chars[0], U'?');
    EXPECT_EQ(e.at(0, 5).chars[0], U'a');
    EXPECT_NE(e.at(1, 0).chars[0], U'S');
    EXPECT_TRUE(e.at(1, 1).attrs.underline);
    EXPECT_TRUE(e.at(1, 2).attrs.reverse);
    EXPECT_FALSE(e.at(1, 2).attrs.underline);
}

TEST(TerminalDisplay, contents_lost_repaints_every_written_row) {
    emulator e(25, 80);
    terminal_display d(xterm(), e);
    d.store(2, 2, 'K', 0x1F);
    d.flush();
    vterm_screen_reset(e.screen, 1);  // the terminal forgot everything
    d.contents_lost();
    d.flush();
    EXPECT_EQ(e.at(2, 2).chars[0], U'K');
    EXPECT_EQ(pc_of(e.at(2, 2).bg), 1);
    EXPECT_EQ(e.at(24, 0).chars[0], 0u);  // a row never written stays untouched
}

}  // namespace
}  // namespace dz::platform

namespace dz::platform {
namespace {

// tmux and screen ignore the repeat sequence even when TERM names a terminal that has it.
TEST(TerminalDisplay, no_repeat_inside_a_multiplexer) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("TMUX");
    unsetenv("STY");
    bool plain = options_from_environment().caps.rep;
    setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
    EXPECT_FALSE(options_from_environment().caps.rep);
    unsetenv("TMUX");
    setenv("STY", "1.pts-0.host", 1);
    EXPECT_FALSE(options_from_environment().caps.rep);
    unsetenv("STY");
    EXPECT_EQ(options_from_environment().caps.rep, plain);
}

// Below 80x24 the notice stands in the middle of what fits; the cells around it show the
// screen, and once the terminal is large enough every cell is the screen's again.
TEST(TerminalDisplay, a_small_terminal_shows_the_size_notice_over_what_fits) {
    struct size_case {
        int rows, cols;
        int text_row, text_col;  // 0-based start of "Terminal size ..."
        const char* text;
    };
    // clang-format off
    const size_case cases[] = {
        {20, 60, 9, 19, "Terminal size 60 x 20"},
        {23, 80, 10, 29, "Terminal size 80 x 23"},
        {24, 79, 11, 29, "Terminal size 79 x 24"},
        {3, 40, 0, 9, "Terminal size 40 x 3"},   // too few rows for the blank lines
        {2, 20, 0, 0, "Terminal size 20 x 2"},   // cut to the width, nothing else shows
    };
    // clang-format on
    for (const size_case& c : cases) {
        emulator e(c.rows, c.cols);
        terminal_options o = xterm(c.rows, c.cols);
        o.size_notice = true;
        terminal_display d(o, e);
        EXPECT_FALSE(d.screen_visible()) << c.rows << "x" << c.cols;
        for (int r = 0; r < 24; ++r)
            for (int col = 0; col < 80; ++col) d.store(r, col, '.', 0x1F);
        d.set_cursor_shape(0x0B0C);
        d.flush();
        std::string got;
        for (int k = 0; k < static_cast<int>(std::strlen(c.text)) && c.text_col + k < c.cols; ++k)
            got += static_cast<char>(e.at(c.text_row, c.text_col + k).chars[0]);
        EXPECT_EQ(got, std::string(c.text).substr(0, got.size())) << c.rows << "x" << c.cols;
        EXPECT_GE(got.size(), 20u);
        EXPECT_EQ(pc_of(e.at(c.text_row, c.text_col).bg), 7) << c.rows << "x" << c.cols;
        if (c.rows > 2) {
            EXPECT_EQ(e.at(c.rows - 1, c.cols - 1).chars[0], U'.') << "the screen around it";
        }

        d.resize(25, 80);
        EXPECT_TRUE(d.screen_visible());
        vterm_set_size(e.vt, 25, 80);
        d.flush();
        EXPECT_EQ(e.at(c.text_row, c.text_col).chars[0], U'.') << "the notice gone";
        EXPECT_EQ(pc_of(e.at(c.text_row, c.text_col).bg), 1);
    }
}

}  // namespace
}  // namespace dz::platform
