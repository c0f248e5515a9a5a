// The display seam: what the window library needs of PC text video and the BIOS video
// services. Two implementations: the controlling terminal and an in-memory 80x25 array
// (tests, benchmarks). The first video_init picks one; tests pick memory beforehand.
#pragma once
#include <cstdint>

namespace dz::platform {

struct display {
    virtual ~display() = default;

    // BIOS service 0Fh: current mode (3 colour, 7 monochrome, 2 ...) and columns.
    virtual int16_t video_mode() = 0;
    virtual int16_t columns() = 0;
    // BIOS service 12h/10h: true when an EGA or VGA answers.
    virtual bool ega_vga() = 0;

    // One cell: CP437 byte and PC display attribute at 0-based row 0..24, column 0..79.
    virtual void store(int row, int col, uint8_t ch, uint8_t attr) = 0;

    // BIOS cursor services: shape word (start line << 8 | end line) and position.
    virtual uint16_t cursor_shape() = 0;
    virtual void set_cursor_shape(uint16_t shape) = 0;
    virtual void set_cursor(int row, int col) = 0;

    // BIOS scroll 07h with count 0 over the whole screen: blanks in one attribute.
    virtual void clear(uint8_t attr) = 0;

    // Retrace wait of a CGA; nothing to wait for elsewhere.
    virtual void wait_retrace() {}

    // Output is buffered; flushed before key reads, beep and child programs.
    virtual void flush() {}

    // The bell, on the display's own terminal (standard output may be redirected).
    virtual void bell() {}

    // Terminal modes off (child program, editor) and back on.
    virtual void suspend() {}
    virtual void resume() {}

    // What the terminal shows is not known any more (its size changed, something else wrote
    // to it, the user asked for a repaint): the next flush rewrites every cell, at the
    // terminal's size as it is now.
    virtual void contents_lost() {}
    // False while the terminal is too small for the screen; a notice saying so stands there.
    virtual bool screen_visible() { return true; }
};

// The display in use; created at the first call (the terminal unless one was installed).
display& video();

// Makes d (owned from now on) the display in use, before the first window opens; for
// tests and benchmarks that render into memory or a sink of their own.
void install_display(display* d);

// The program is ending: every terminal mode change is undone, in reverse order, so what
// it writes last stays on the user's screen. Safe more than once, and with any display.
void video_end();

}  // namespace dz::platform
