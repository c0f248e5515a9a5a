// Screen output benchmark: drives the window library through a fixed set of screen
// transitions on the terminal display (xterm-256color, UTF-8) and prints, for each, the
// cells stored, the bytes sent to the terminal, the UTF-8 bytes of the changed cells alone,
// and the bytes ncurses sends for the same change on the same terminal type. Then the CPU
// time of a full compose.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "apps/common/program/view_start.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/terminal_display.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/scripted_keys.h"

namespace {

using namespace dz;
using dz::platform::display;

struct cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const cell&) const = default;
};
struct frame {
    cell cells[25][80];
};

struct counting_sink final : platform::output_sink {
    size_t bytes = 0;
    void write(const char*, size_t len) override { bytes += len; }
};

// Forwards to the terminal display, counting stores and keeping the frame the library
// asked for.
struct recording_display final : display {
    platform::terminal_display& inner;
    long stores = 0;
    frame now;
    explicit recording_display(platform::terminal_display& d) : inner(d) {}
    int16_t video_mode() override { return inner.video_mode(); }
    int16_t columns() override { return inner.columns(); }
    bool ega_vga() override { return inner.ega_vga(); }
    void store(int row, int col, uint8_t ch, uint8_t attr) override {
        ++stores;
        if (row >= 0 && row < 25 && col >= 0 && col < 80) now.cells[row][col] = {ch, attr};
        inner.store(row, col, ch, attr);
    }
    uint16_t cursor_shape() override { return inner.cursor_shape(); }
    void set_cursor_shape(uint16_t s) override { inner.set_cursor_shape(s); }
    void set_cursor(int row, int col) override { inner.set_cursor(row, col); }
    void clear(uint8_t attr) override {
        for (auto& r : now.cells)
            for (auto& c : r) c = {' ', attr};
        inner.clear(attr);
    }
    void flush() override { inner.flush(); }
    void suspend() override { inner.suspend(); }
    void resume() override { inner.resume(); }
};

int glyph_bytes(uint8_t ch) {
    char buf[4];
    return platform::cp437_glyph(ch, true, buf);
}

// ncurses on a pipe, told it is an 80x25 xterm-256color.
class curses_screen {
public:
    curses_screen() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
        read_fd_ = fds[0];
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        fcntl(read_fd_, F_SETFL, O_NONBLOCK);
        out_ = fdopen(fds[1], "w");
        in_ = std::fopen("/dev/null", "r");
        setenv("LINES", "25", 1);
        setenv("COLUMNS", "80", 1);
        screen_ = newterm("xterm-256color", out_, in_);
        if (!screen_) {
            std::fprintf(stderr, "ncurses: no xterm-256color entry\n");
            std::exit(1);
        }
        set_term(screen_);
        start_color();
        curs_set(0);
        leaveok(stdscr, TRUE);
        refresh();
        drain();
    }
    ~curses_screen() {
        endwin();
        drain();
        delscreen(screen_);
    }
    // Paints the frame and returns the bytes ncurses wrote for it.
    size_t paint(const frame& f) {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) put(r, c, f.cells[r][c]);
        refresh();
        return drain();
    }

private:
    static short ansi(int pc) {
        static constexpr short pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        return static_cast<short>(pc_to_ansi[pc & 7] + (pc & 8));
    }
    void put(int r, int c, cell cl) {
        short fg = ansi(cl.attr & 15), bg = ansi((cl.attr >> 4) & 7);
        short pair = static_cast<short>(fg * 8 + (bg & 7) + 1);
        if (!pair_ready_[pair]) {
            init_pair(pair, fg, bg);
            pair_ready_[pair] = true;
        }
        wchar_t wc[2] = {static_cast<wchar_t>(platform::cp437_to_unicode(cl.ch)), 0};
        cchar_t cc;
        setcchar(&cc, wc, (cl.attr & 0x80) ? A_BLINK : A_NORMAL, pair, nullptr);
        mvadd_wch(r, c, &cc);
    }
    size_t drain() {
        std::fflush(out_);
        size_t total = 0;
        char buf[65536];
        for (;;) {
            ssize_t n = read(read_fd_, buf, sizeof buf);
            if (n > 0) {
                total += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        return total;
    }
    int read_fd_;
    FILE* out_;
    FILE* in_;
    SCREEN* screen_;
    bool pair_ready_[16 * 8 + 2]{};
};

struct row_result {
    const char* name;
    long stores;
    size_t bytes;
    long changed_utf8;
    size_t curses_bytes;
};

class bench {
public:
    bench() {
        platform::terminal_options o;
        o.caps = platform::read_terminal_caps("xterm-256color");
        o.model = platform::colour_model::ansi16;
        o.utf8 = true;
        o.mode = 3;
        term_ = new platform::terminal_display(o, sink_);
        rec_ = new recording_display(*term_);
        platform::install_display(rec_);
        platform::use_scripted_keys();
    }

    // Runs one transition and records what it cost.
    template <typename F>
    void step(const char* name, F&& change) {
        frame before = rec_->now;
        long stores = rec_->stores;
        size_t bytes = sink_.bytes;
        change();
        screen_update();
        rec_->flush();
        long changed = 0;
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                if (!(before.cells[r][c] == rec_->now.cells[r][c]))
                    changed += glyph_bytes(rec_->now.cells[r][c].ch);
        size_t curses = curses_.paint(rec_->now);
        results_.push_back({name, rec_->stores - stores, sink_.bytes - bytes, changed, curses});
    }

    void report() const {
        std::printf("%-34s %8s %8s %10s %8s\n", "transition", "stores", "bytes", "cells-utf8", "ncurses");
        bool all_good = true;
        for (const auto& r : results_) {
            bool good = r.bytes <= r.curses_bytes;
            all_good = all_good && good;
            std::printf("%-34s %8ld %8zu %10ld %8zu%s\n", r.name, r.stores, r.bytes, r.changed_utf8,
                        r.curses_bytes, good ? "" : "  <- more than ncurses");
        }
        std::printf("bytes goal (never more than ncurses): %s\n", all_good ? "met" : "NOT met");
    }

    // CPU time of composing the whole screen again, per compose.
    void time_full_compose() {
        constexpr int rounds = 2000;
        auto cpu_us = [] {
            timespec ts{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
            return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
        };
        double t0 = cpu_us();
        for (int i = 0; i < rounds; ++i) {
            screen_resume();
            rec_->flush();
        }
        double same = (cpu_us() - t0) / rounds;
        size_t b0 = sink_.bytes;
        t0 = cpu_us();
        for (int i = 0; i < rounds; ++i) {
            term_->contents_lost();
            screen_resume();
            rec_->flush();
        }
        double full = (cpu_us() - t0) / rounds;
        std::printf("full compose, terminal up to date:   %7.2f us CPU\n", same);
        std::printf("full compose, every cell rewritten:  %7.2f us CPU (%zu bytes each)\n", full,
                    (sink_.bytes - b0) / rounds);
        std::printf("CPU goal (full compose under 50 us): %s\n", full < 50.0 ? "met" : "NOT met");
    }

private:
    counting_sink sink_;
    platform::terminal_display* term_;
    recording_display* rec_;
    curses_screen curses_;
    std::vector<row_result> results_;
};

// The browse list's rows: area code, state, city in the table of the title screen.
// clang-format off
const char* const cities[][3] = {
    {"201", "NJ", "JERSEY CITY"}, {"202", "DC", "WASHINGTON"},  {"203", "CT", "NEW HAVEN"},
    {"205", "AL", "BIRMINGHAM"},  {"206", "WA", "SEATTLE"},     {"207", "ME", "PORTLAND"},
    {"208", "ID", "BOISE"},       {"209", "CA", "STOCKTON"},    {"210", "TX", "SAN ANTONIO"},
    {"212", "NY", "NEW YORK"},    {"213", "CA", "LOS ANGELES"}, {"214", "TX", "DALLAS"},
    {"215", "PA", "PHILADELPHIA"}, {"216", "OH", "CLEVELAND"},  {"217", "IL", "SPRINGFIELD"},
    {"218", "MN", "DULUTH"},      {"219", "IN", "GARY"},
};
// clang-format on

void list_rows(int first, int highlight) {
    for (int i = 0; i < 15; ++i) {
        const auto& c = cities[first + i];
        int16_t row = static_cast<int16_t>(5 + i);
        int16_t attr = i == highlight ? 2 : 1;
        win_put_field(row, 17, attr, 10, "");
        win_puts(row, 20, attr, "%s", c[0]);
        win_put_field(row, 28, attr, 14, "");
        win_puts(row, 34, attr, "%s", c[1]);
        win_put_field(row, 43, attr, 22, "");
        win_puts(row, 47, attr, "%s", c[2]);
    }
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "C.UTF-8");
    bench b;
    b.step("first paint of the title screen", [] { view_start(); });
    b.step("status line shown",
           [] { status_line("^F1^ Help  ^Arrows^ Select  ^Enter^ Accept  ^Esc^ Exit > SELECT "); });
    b.step("status line changed", [] { status_line("^F1^ Help  ^PgUp^ ^PgDn^ Page  ^Esc^ Exit > BROWSE "); });
    b.step("message window opened", [] {
        win_open(10, 20, 5, 40);
        win_border(box_style, 6);
        win_center(3, 2, 6, 38, "Opening Files ... Please Wait");
    });
    b.step("message window closed", [] { win_close(); });
    b.step("15-row list drawn", [] { list_rows(0, 0); });
    b.step("highlight moved down a row", [] { list_rows(0, 1); });
    b.step("list scrolled by one", [] { list_rows(1, 1); });
    b.step("window opened", [] {
        win_open(6, 8, 8, 30);
        win_border(1, 5);
        win_puts(2, 3, 5, "Area code:");
        win_puts(3, 3, 5, "State:");
        win_puts(4, 3, 5, "City:");
    });
    b.step("window moved right by 4", [] { win_move(0, 4); });
    b.step("window moved down by 2", [] { win_move(2, 0); });
    b.step("window moved right by 20", [] { win_move(0, 20); });
    b.step("window closed", [] { win_close(); });
    b.report();
    b.time_full_compose();
    return 0;
}
