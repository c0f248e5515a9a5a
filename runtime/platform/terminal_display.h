// The display on a terminal: cells are kept as the program wants them and as the terminal
// shows them, and each flush sends only the changed cells with the fewest bytes (relative
// moves, renditions naming only what changed, erase and repeat on runs). The output goes
// to a sink, so a benchmark can count the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/platform/display.h"
#include "runtime/platform/sgr.h"
#include "runtime/platform/terminfo.h"

namespace dz::platform {

struct output_sink {
    virtual ~output_sink() = default;
    virtual void write(const char* data, size_t len) = 0;
};

struct terminal_options {
    int16_t mode = 3;  // 3 colour, 7 monochrome
    colour_model model = colour_model::ansi16;
    bool utf8 = true;
    bool shape_control = true;  // the terminal takes DECSCUSR cursor shapes
    terminal_caps caps;
    int rows = 25, cols = 80;      // terminal size; the screen is clipped to it
    bool size_notice = false;      // below 80x24 a notice covers the middle and keys wait
    bool controls_tty = false;     // suspend and resume hand the real terminal over
    bool blank_any_colour = true;  // a blank may keep the foreground in force (saves bytes)
};

// The terminal settings the environment asks for: TERM and its terminfo entry, NO_COLOR,
// COLORTERM and the locale.
terminal_options options_from_environment();

class terminal_display final : public display {
public:
    terminal_display(const terminal_options& options, output_sink& sink);
    ~terminal_display() override;

    int16_t video_mode() override;
    int16_t columns() override { return 80; }
    bool ega_vga() override { return true; }
    void store(int row, int col, uint8_t ch, uint8_t attr) override;
    uint16_t cursor_shape() override;
    void set_cursor_shape(uint16_t shape) override;
    void set_cursor(int row, int col) override;
    void clear(uint8_t attr) override;
    void flush() override;
    void bell() override;
    void suspend() override;
    void resume() override;

    // The terminal shows something unknown (size change, stop and continue, Ctrl-C): forget
    // the shadow; the next flush clears and rewrites every row ever written. On the
    // controlling terminal the size is read again.
    void contents_lost() override;
    // A new terminal size.
    void resize(int rows, int cols);
    // At least 80x24 (rows 1-24 show every cell of the screen), or no size notice asked for.
    bool screen_visible() override;

    // The smallest terminal that shows the whole screen.
    static constexpr int needed_rows = 24, needed_cols = 80;

    // The shape word reported at start-up; it stands for the terminal's own cursor.
    static constexpr uint16_t startup_shape = 0x0607;

    struct impl;

private:
    std::unique_ptr<impl> p_;
};

// The terminal display in use on the controlling terminal, or null (memory display).
terminal_display* active_terminal_display();

}  // namespace dz::platform
