#include "runtime/platform/terminal_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/platform/cell_runs.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/cursor_moves.h"
#include "runtime/platform/moved_rows.h"
#include "runtime/platform/row_damage.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/tty.h"

namespace dz::platform {
namespace {

constexpr int ROWS = 25;
constexpr int COLS = 80;
constexpr int FAR = MOVE_FAR;
constexpr uint8_t NOTICE_ATTR = 0x70;  // black on light grey; reverse in monochrome

struct cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const cell&) const = default;
};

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

    // Rewriting the unchanged cells between the cursor and column c on row r instead of
    // moving over them: only while they show in the rendition in force.
    int cost(int r, int from, int c) const {
        // A forward move costs at most 5 bytes, so only a short gap can be cheaper.
        if (!style_known || from < 0 || c - from > 4) return FAR;
        int bytes = 0;
        for (int g = from; g < c; ++g) {
            if (!known[r][g] || !(target(shown[r][g]) == style)) return FAR;
            bytes += glyph_len[visual(shown[r][g])];
        }
        return bytes;
    }
    void write(std::string& to, int r, int from, int c) const {
        for (int g = from; g < c; ++g) {
            uint8_t v = visual(shown[r][g]);
            to.append(glyph[v], glyph_len[v]);
        }
    }

    cursor_at cursor() const { return {cr, cc, wrap_pending}; }
    move_terms terms() const { return {opt.caps.am, opt.caps.xenl, opt.rows, opt.cols}; }
    move_plan plan_move(int r, int c, bool printing) const {
        return platform::plan_move(cursor(), r, c, printing, terms(), *this);
    }
    void move_to(int r, int c, bool printing) {
        emit_move(out, plan_move(r, c, printing), cursor(), r, c, *this);
        cr = r;
        cc = c;
        wrap_pending = false;
    }

    // Where the cursor stands after writing up to column e of row r.
    void advanced(int r, int e) {
        cr = r;
        if (e + 1 < opt.cols) {
            cc = e + 1;
            wrap_pending = false;
        } else if (opt.caps.am && !opt.caps.xenl) {
            cr = cc = -1;  // wrapped already (or scrolled): ask again
            wrap_pending = false;
        } else {
            cc = -1;
            wrap_pending = opt.caps.am;
        }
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
                int save_r = cr, save_c = cc;
                bool save_w = wrap_pending;
                cr = r;
                cc = c;
                wrap_pending = false;
                after_erase = plan_move(r, next, true).cost;
                advanced(r, last);
                after_write = plan_move(r, next, true).cost;
                cr = save_r;
                cc = save_c;
                wrap_pending = save_w;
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

    bool row_is(const cell* want_row, int shown_row) const {
        for (int c = 0; c < COLS; ++c)
            if (!known[shown_row][c] || !(shown[shown_row][c] == want_row[c])) return false;
        return true;
    }
    int differing(int r) const {
        int n = 0;
        for (int c = 0; c < COLS; ++c) n += changed(r, c);
        return n;
    }

    // The scroll detector's view of the rows.
    bool dirty(int r) const { return damage.dirty(r); }
    bool moved(int r, int to) const { return row_is(want[r], to); }
    void scroll(int top, int bottom, int k) { scroll_region(top, bottom, k); }
    void scroll_moved_rows() {
        if (!opt.caps.csr || opt.cols < COLS) return;
        platform::scroll_moved_rows(rows() - 1, *this);
    }
    // Scrolls rows top..bottom by one: k = 1 up (line feed at the bottom), -1 down.
    void scroll_region(int top, int bottom, int k) {
        out += "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
        cr = cc = 0;  // setting the region homes the cursor
        wrap_pending = false;
        // The new line is erased in the background in force: keep it the default.
        if (!style_known || !(style == rendition{})) emit_sgr(rendition{});
        move_to(k == 1 ? bottom : top, 0, false);
        out.append(k == 1 ? "\n" : "\x1bM");
        out.append("\x1b[r");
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
            out.append("\x1b[2J");
            for (int r = 0; r < ROWS; ++r)
                for (int c = 0; c < COLS; ++c) shown[r][c] = blank_cell, known[r][c] = true;
        } else {
            // Erasing would not show this attribute: erase plainly, then write the blanks.
            emit_sgr(rendition{});
            out.append("\x1b[2J");
            std::memset(known, 0, sizeof known);
        }
    }

    // Cursor shape and visibility, from the BIOS shape word.
    void emit_cursor(bool before_cells) {
        bool hidden = shape & 0x2000;
        if (before_cells) {
            if (hidden && (!visible_known || visible_shown)) {
                out.append("\x1b[?25l");
                visible_known = true;
                visible_shown = false;
            }
            return;
        }
        if (hidden) return;
        cursor_kind kind = cursor_kind::standard;
        if (shape != terminal_display::startup_shape) {
            int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
            kind = end - start + 1 <= 2 ? cursor_kind::underline : cursor_kind::block;
        }
        if (opt.shape_control && (!kind_known || kind != kind_shown)) {
            // The PC's cursor blinks: blinking underline 3, blinking block 1, default 0.
            out.append(kind == cursor_kind::standard    ? "\x1b[0 q"
                       : kind == cursor_kind::underline ? "\x1b[3 q"
                                                        : "\x1b[1 q");
            kind_known = true;
            kind_shown = kind;
        }
        if (want_r >= 0 && want_r < rows() && want_c >= 0 && want_c < cols()) move_to(want_r, want_c, false);
        if (!visible_known || !visible_shown) {
            out.append("\x1b[?25h");
            visible_known = true;
            visible_shown = true;
        }
    }

    void lost() {
        std::memset(known, 0, sizeof known);
        damage.all_written();
        style_known = false;
        emit_sgr(rendition{});
        out.append("\x1b[2J");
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
        if (!visible && (!visible_known || visible_shown)) {
            out.append("\x1b[?25l");
            visible_known = true;
            visible_shown = false;
        }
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
    p_->sink.write("\a", 1);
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
    if (!tty::enter()) {
        std::fputs("This program needs a terminal.\n", stderr);
        std::exit(1);
    }
    terminal_options o = options_from_environment();
    o.controls_tty = true;
    o.size_notice = true;
    int rows, cols;
    if (tty::size(rows, cols)) o.rows = rows, o.cols = cols;
    auto* d = new terminal_display(o, terminal_sink);
    registry.active = d;
    return d;
}

}  // namespace dz::platform
