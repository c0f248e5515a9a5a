#include "runtime/platform/terminal_display.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/platform/cell_runs.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/cursor_moves.h"
#include "runtime/platform/moved_rows.h"
#include "runtime/platform/row_damage.h"
#include "runtime/platform/screen_cells.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/tty.h"

namespace dz::platform {
namespace {

constexpr int ROWS = SCREEN_ROWS;
constexpr int COLS = SCREEN_COLS;
constexpr uint8_t NOTICE_ATTR = 0x70;  // black on light grey; reverse in monochrome

using cell = screen_cell;

// What the display writes besides cursor moves (cursor_moves.h), runs (cell_runs.h) and
// renditions (sgr.h), by their ECMA-48 and DEC names.
constexpr std::string_view ED_SCREEN = "\x1b[2J";      // erase the whole screen
constexpr std::string_view DECTCEM_HIDE = "\x1b[?25l";  // cursor hidden
constexpr std::string_view DECTCEM_SHOW = "\x1b[?25h";  // cursor shown
constexpr std::string_view LF = "\n";                   // at the region's bottom: scrolls it up
constexpr std::string_view RI = "\x1bM";                // at the region's top: scrolls it down
constexpr std::string_view DECSTBM_RESET = "\x1b[r";    // scrolling region: the whole screen
constexpr std::string_view BEL = "\a";
// DECSCUSR cursor styles. The PC's cursor blinks: blinking underline 3, blinking block 1.
constexpr std::string_view DECSCUSR_DEFAULT = "\x1b[0 q";
constexpr std::string_view DECSCUSR_UNDERLINE = "\x1b[3 q";
constexpr std::string_view DECSCUSR_BLOCK = "\x1b[1 q";

// DECSTBM: the scrolling region rows top..bottom (0-based in, 1-based out).
void append_decstbm(std::string& out, int top, int bottom) {
    out += "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
}

enum class cursor_kind : uint8_t { standard, underline, block };

struct display_registry {
    terminal_display* active = nullptr;
} registry;

}  // namespace

struct terminal_display::impl {
    terminal_options opt;
    output_sink& sink;

    cell want[ROWS][COLS];
    cell shown[ROWS][COLS];
    bool known[ROWS][COLS]{};
    row_damage<ROWS, COLS> damage;

    char glyph[256][4];
    uint8_t glyph_len[256];
    rendition rend[256];
    bool invisible[256];

    // What the terminal is doing now.
    int cr = -1, cc = -1;       // cursor row (-1 unknown), column (-1 unknown)
    bool wrap_pending = false;  // the last column was just written
    rendition style;
    bool style_known = false;
    bool visible_known = false, visible_shown = true;
    bool kind_known = false;
    cursor_kind kind_shown = cursor_kind::standard;

    // What the program asked for.
    uint16_t shape = terminal_display::startup_shape;
    int want_r = 0, want_c = 0;
    bool clear_pending = false;
    uint8_t clear_attr = 0x07;
    bool suspended = false;

    std::string out;

    impl(const terminal_options& o, output_sink& s) : opt(o), sink(s) {
        for (int i = 0; i < 256; ++i) {
            auto ch = static_cast<uint8_t>(i);
            glyph_len[i] = static_cast<uint8_t>(cp437_glyph(ch, opt.utf8, glyph[i]));
            rend[i] = rendition_of(ch, opt.model);
            invisible[i] = attr_invisible(ch, opt.model);
        }
        out.reserve(16384);
    }

    int rows() const { return opt.rows < ROWS ? opt.rows : ROWS; }
    int cols() const { return opt.cols < COLS ? opt.cols : COLS; }
    bool fits() const {
        return !opt.size_notice ||
               (opt.rows >= terminal_display::needed_rows && opt.cols >= terminal_display::needed_cols);
    }

    // The character the terminal is sent for a cell.
    uint8_t visual(const cell& c) const { return (c.ch == 0 || invisible[c.attr]) ? ' ' : c.ch; }
    bool blank(const cell& c) const { return visual(c) == ' '; }
    // Cells that look alike on the terminal compare equal.
    uint16_t look(const cell& c) const {
        return invisible[c.attr] ? static_cast<uint16_t>(' ' | 0x0700)
                                 : static_cast<uint16_t>(visual(c) | (c.attr << 8));
    }

    // The rendition a cell needs, given what is in force: a blank leaves the foreground,
    // blink and bold as they are, since they do not show on it.
    rendition target(const cell& c) const {
        rendition t = invisible[c.attr] ? rendition{} : rend[c.attr];
        if (opt.blank_any_colour && style_known && blank(c)) {
            if (opt.model == colour_model::mono) {
                t.bold = style.bold;
            } else if (t.bg >= 0 && (style.fg >= 0 || style.bg < 0)) {
                t.fg = style.fg;
            }
            t.blink = style.blink;
        }
        return t;
    }
    // Erasing paints only the background: no underline or reverse can show on it.
    bool erasable(const rendition& t) const { return opt.caps.bce && !t.underline && !t.reverse; }

    void emit_sgr(const rendition& t) {
        char buf[SGR_MAX];
        int n = sgr_change(style_known ? &style : nullptr, t, opt.model, buf);
        out.append(buf, static_cast<size_t>(n));
        style = t;
        style_known = true;
    }

    // The cells left of column c on row r, for moving over them by writing them once more:
    // only while they show in the rendition in force.
    lead_in lead_to(const cursor_at& from, int r, int c) const {
        lead_in lead;
        if (!style_known) return lead;
        const int need = lead_in_needed(from, c);
        for (int k = 0; k < need; ++k) {
            const int g = c - 1 - k;
            if (!known[r][g] || !(target(shown[r][g]) == style)) break;
            const uint8_t v = visual(shown[r][g]);
            lead.cells[k] = {glyph_len[v], glyph[v]};
        }
        return lead;
    }

    cursor_at cursor() const { return {cr, cc, wrap_pending}; }
    move_terms terms() const { return {opt.caps.am, opt.caps.xenl, opt.rows, opt.cols}; }
    void move_to(int r, int c, bool printing) {
        const lead_in lead = lead_to(cursor(), r, c);
        emit_move(out, plan_move(cursor(), r, c, printing, terms(), lead), cursor(), r, c, lead);
        cr = r;
        cc = c;
        wrap_pending = false;
    }

    // Where the cursor stands after writing up to column e of row r.
    void advanced(int r, int e) {
        const cursor_at at = cursor_after_write(r, e, terms());
        cr = at.row;
        cc = at.col;
        wrap_pending = at.wrap_pending;
    }

    bool changed(int r, int c) const { return !known[r][c] || !(shown[r][c] == want[r][c]); }

    void emit_row(int r) {
        int limit = cols();
        int end = damage.last(r) < limit - 1 ? damage.last(r) : limit - 1;
        // A terminal that wraps at once would scroll on its last cell.
        if (opt.caps.am && !opt.caps.xenl && r == opt.rows - 1 && end == opt.cols - 1) --end;
        int c = damage.first(r);
        while (c <= end) {
            if (!changed(r, c)) {
                ++c;
                continue;
            }
            // A run of cells that look alike, ending at its last changed cell.
            const cell w = want[r][c];
            uint16_t w_look = look(w);
            int last = c;
            for (int e = c + 1; e <= end && look(want[r][e]) == w_look; ++e)
                if (changed(r, e)) last = e;
            int n = last - c + 1;
            int next = -1;
            for (int e = last + 1; e <= end; ++e)
                if (changed(r, e)) {
                    next = e;
                    break;
                }

            uint8_t v = visual(w);
            int gl = glyph_len[v];
            rendition t = target(w);
            const run_costs costs = cost_run(n, gl, opt.caps.rep, opt.caps.ech && v == ' ' && erasable(t));
            const int literal = costs.literal, repeat = costs.repeat, erase = costs.erase;
            // The cursor after the run: past it, or (erase) still at its start.
            int after_write = 0, after_erase = 0;
            if (next >= 0) {
                const cursor_at at_start{r, c, false}, past_run = cursor_after_write(r, last, terms());
                after_erase = plan_move(at_start, r, next, true, terms(), lead_to(at_start, r, next)).cost;
                after_write = plan_move(past_run, r, next, true, terms(), lead_to(past_run, r, next)).cost;
            }
            int write_total = (repeat < literal ? repeat : literal) + after_write;
            bool use_erase = erase + after_erase < write_total;

            move_to(r, c, !use_erase);
            emit_sgr(t);
            const run_form form = use_erase          ? run_form::erase
                                  : repeat < literal ? run_form::repeat
                                                     : run_form::literal;
            append_run(out, form, glyph[v], gl, n, last == opt.cols - 2);
            if (form != run_form::erase) advanced(r, last);
            for (int k = c; k <= last; ++k) {
                shown[r][k] = want[r][k];
                known[r][k] = true;
            }
            c = last + 1;
        }
        damage.clean(r);
    }

    void scroll_moved_rows() {
        if (!opt.caps.csr || opt.cols < COLS) return;
        bool dirty[ROWS];
        for (int r = 0; r < ROWS; ++r) dirty[r] = damage.dirty(r);
        const scroll_plan plan = plan_scrolls({want, shown, known, dirty}, rows() - 1);
        for (int i = 0; i < plan.count; ++i)
            scroll_region(plan.scrolls[i].top, plan.scrolls[i].bottom, plan.scrolls[i].k);
    }
    // Scrolls rows top..bottom by one: k = 1 up (line feed at the bottom), -1 down.
    void scroll_region(int top, int bottom, int k) {
        append_decstbm(out, top, bottom);
        cr = cc = 0;  // setting the region homes the cursor
        wrap_pending = false;
        // The new line is erased in the background in force: keep it the default.
        if (!style_known || !(style == rendition{})) emit_sgr(rendition{});
        move_to(k == 1 ? bottom : top, 0, false);
        out.append(k == 1 ? LF : RI);
        out.append(DECSTBM_RESET);
        cr = cc = 0;
        if (k == 1) {
            std::memmove(&shown[top], &shown[top + 1], sizeof shown[0] * static_cast<size_t>(bottom - top));
            std::memmove(&known[top], &known[top + 1], sizeof known[0] * static_cast<size_t>(bottom - top));
            std::memset(known[bottom], 0, sizeof known[0]);
        } else {
            std::memmove(&shown[top + 1], &shown[top], sizeof shown[0] * static_cast<size_t>(bottom - top));
            std::memmove(&known[top + 1], &known[top], sizeof known[0] * static_cast<size_t>(bottom - top));
            std::memset(known[top], 0, sizeof known[0]);
        }
        // Every row of the region may now differ from what the program wants.
        for (int r = top; r <= bottom; ++r) damage.whole(r);
    }

    void emit_clear() {
        clear_pending = false;
        cell blank_cell{' ', clear_attr};
        rendition t = target(blank_cell);
        if (erasable(t)) {
            emit_sgr(t);
            out.append(ED_SCREEN);
            for (int r = 0; r < ROWS; ++r)
                for (int c = 0; c < COLS; ++c) shown[r][c] = blank_cell, known[r][c] = true;
        } else {
            // Erasing would not show this attribute: erase plainly, then write the blanks.
            emit_sgr(rendition{});
            out.append(ED_SCREEN);
            std::memset(known, 0, sizeof known);
        }
    }

    void hide_cursor() {
        if (visible_known && !visible_shown) return;
        out.append(DECTCEM_HIDE);
        visible_known = true;
        visible_shown = false;
    }

    // Cursor shape and visibility, from the BIOS shape word.
    void emit_cursor(bool before_cells) {
        bool hidden = shape & 0x2000;
        if (before_cells) {
            if (hidden) hide_cursor();
            return;
        }
        if (hidden) return;
        cursor_kind kind = cursor_kind::standard;
        if (shape != terminal_display::startup_shape) {
            int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
            kind = end - start + 1 <= 2 ? cursor_kind::underline : cursor_kind::block;
        }
        if (opt.shape_control && (!kind_known || kind != kind_shown)) {
            out.append(kind == cursor_kind::standard    ? DECSCUSR_DEFAULT
                       : kind == cursor_kind::underline ? DECSCUSR_UNDERLINE
                                                        : DECSCUSR_BLOCK);
            kind_known = true;
            kind_shown = kind;
        }
        if (want_r >= 0 && want_r < rows() && want_c >= 0 && want_c < cols()) move_to(want_r, want_c, false);
        if (!visible_known || !visible_shown) {
            out.append(DECTCEM_SHOW);
            visible_known = true;
            visible_shown = true;
        }
    }

    void lost() {
        std::memset(known, 0, sizeof known);
        damage.all_written();
        style_known = false;
        emit_sgr(rendition{});
        out.append(ED_SCREEN);
        cr = cc = -1;
        wrap_pending = false;
        visible_known = kind_known = false;
    }

    // A terminal too small for the screen: what fits of it, and over it in the middle a
    // notice of the size needed and the size now, so nobody waits at a prompt that cannot
    // be seen. The cells under the notice count as unknown.
    void emit_size_notice() {
        char now[48], needed[48];
        std::snprintf(now, sizeof now, "Terminal size %d x %d", opt.cols, opt.rows);
        std::snprintf(needed, sizeof needed, "Needed: %d x %d or larger", terminal_display::needed_cols,
                      terminal_display::needed_rows);
        const char* lines[] = {"", now, needed, ""};
        int first = 0, count = 4;
        if (opt.rows < count) first = 1, count = 2;  // the text lines alone
        int width = static_cast<int>(std::strlen(needed)) + 4;
        int shown_cols = cols();
        if (width > shown_cols) width = shown_cols;
        int n_rows = rows();
        int top = (n_rows - count) / 2;
        if (top < 0) top = 0;
        int left = (shown_cols - width) / 2;
        emit_sgr(rend[NOTICE_ATTR]);
        for (int i = 0; i < count && top + i < n_rows; ++i) {
            int r = top + i;
            const char* text = lines[first + i];
            int len = static_cast<int>(std::strlen(text));
            int pad = (width - len) / 2;
            if (pad < 0) pad = 0;
            int w = width;
            // A terminal that wraps at once would scroll on its last cell.
            if (opt.caps.am && !opt.caps.xenl && r == opt.rows - 1 && left + w == opt.cols) --w;
            if (w <= 0) continue;
            move_to(r, left, true);
            for (int k = 0; k < w; ++k) {
                int t = k - pad;
                out.push_back(t >= 0 && t < len ? text[t] : ' ');
                known[r][left + k] = false;
            }
            advanced(r, left + w - 1);
        }
    }

    void flush() {
        if (suspended) return;
        if (tty::take_contents_lost()) lost();
        bool visible = fits();
        if (!visible) hide_cursor();
        emit_cursor(true);
        if (clear_pending) emit_clear();
        scroll_moved_rows();
        int n = rows();
        for (int r = 0; r < ROWS; ++r) {
            if (!damage.dirty(r)) continue;
            if (r < n)
                emit_row(r);
            else
                damage.clean(r);
        }
        if (visible)
            emit_cursor(false);
        else
            emit_size_notice();
        if (!out.empty()) {
            sink.write(out.data(), out.size());
            out.clear();
        }
    }
};

terminal_display::terminal_display(const terminal_options& options, output_sink& sink)
    : p_(std::make_unique<impl>(options, sink)) {}

terminal_display::~terminal_display() {
    if (registry.active == this) registry.active = nullptr;
}

int16_t terminal_display::video_mode() { return p_->opt.mode; }

void terminal_display::store(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 0 || row >= ROWS || col < 0 || col >= COLS) return;
    if (p_->suspended) resume();
    auto& p = *p_;
    p.want[row][col] = {ch, attr};
    p.damage.stored(row, col);
}

uint16_t terminal_display::cursor_shape() { return p_->shape; }

void terminal_display::set_cursor_shape(uint16_t shape) { p_->shape = shape; }

void terminal_display::set_cursor(int row, int col) {
    p_->want_r = row;
    p_->want_c = col;
}

void terminal_display::clear(uint8_t attr) {
    auto& p = *p_;
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLS; ++c) p.want[r][c] = {' ', attr};
        p.damage.stored_row(r);
    }
    p.clear_pending = true;
    p.clear_attr = attr;
}

void terminal_display::flush() { p_->flush(); }

void terminal_display::bell() {
    p_->flush();
    p_->sink.write(BEL.data(), BEL.size());
}

void terminal_display::suspend() {
    if (p_->suspended) return;
    p_->flush();
    if (p_->opt.controls_tty) restore_terminal();
    p_->suspended = true;
}

void terminal_display::resume() {
    if (!p_->suspended) return;
    p_->suspended = false;
    if (p_->opt.controls_tty) {
        tty::enter();
        int rows, cols;
        if (tty::size(rows, cols)) p_->opt.rows = rows, p_->opt.cols = cols;
    }
    p_->lost();
}

void terminal_display::contents_lost() {
    int rows, cols;
    if (p_->opt.controls_tty && tty::size(rows, cols)) p_->opt.rows = rows, p_->opt.cols = cols;
    p_->lost();
}

void terminal_display::resize(int rows, int cols) {
    p_->opt.rows = rows;
    p_->opt.cols = cols;
    p_->lost();
}

bool terminal_display::screen_visible() { return p_->fits(); }

terminal_display* active_terminal_display() { return registry.active; }

terminal_options options_from_environment() {
    terminal_options o;
    const char* term = std::getenv("TERM");
    o.caps = read_terminal_caps(term);
    // Inside tmux or screen the emulator is the multiplexer whatever TERM says, and
    // tmux 3.3 and screen ignore CSI b: a user's TERM=xterm-256color there would garble rows.
    if (std::getenv("TMUX") || std::getenv("STY")) o.caps.rep = false;
    const char* no_colour = std::getenv("NO_COLOR");
    bool dumb = !term || !*term || std::strcmp(term, "dumb") == 0;
    bool mono = (no_colour && *no_colour) || dumb || o.caps.colors < 8;
    o.mode = mono ? 7 : 3;
    const char* colorterm = std::getenv("COLORTERM");
    bool truecolor =
        colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
    o.model = mono ? colour_model::mono : truecolor ? colour_model::truecolor : colour_model::ansi16;
    o.utf8 = locale_is_utf8();
    o.shape_control = !linux_console_from_environment();
    return o;
}

namespace {
struct tty_sink final : output_sink {
    void write(const char* data, size_t len) override {
        int fd = tty::output_fd();
        if (fd >= 0) tty::write_all(fd, data, len);
    }
} terminal_sink;
}  // namespace

display* make_terminal_display() {
    terminal_options o = options_from_environment();
    // Said before the terminal is touched: a screen of cursor moves would reach it as noise.
    if (!o.caps.cup) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "%s: needs a terminal that can move the cursor (TERM=%s)\n",
                     program_invocation_short_name, term ? term : "");
        std::exit(1);
    }
    if (!tty::enter()) {
        tty::leave();  // what the failed entry did change is undone
        std::fputs("This program needs a terminal.\n", stderr);
        std::exit(1);
    }
    o.controls_tty = true;
    o.size_notice = true;
    int rows, cols;
    if (tty::size(rows, cols)) o.rows = rows, o.cols = cols;
    auto* d = new terminal_display(o, terminal_sink);
    registry.active = d;
    return d;
}

}  // namespace dz::platform
