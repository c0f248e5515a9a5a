// Runs a program in a pseudo-terminal of 80x25 (TERM=xterm-256color, a UTF-8 locale) and
// reads its screen through a real terminal emulator: type keys as a terminal sends them,
// wait for output to settle or for a text to appear, read rows and cell colours, and check
// the exit status. Rows and columns are 1-based, as on the screen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/toolkit/temp_dir.h"

struct VTerm;
struct VTermScreen;

namespace dz::e2e {

// Keys as xterm sends them.
namespace keys {
inline constexpr const char* ENTER = "\r";
inline constexpr const char* ESC = "\x1b";
inline constexpr const char* TAB = "\t";
inline constexpr const char* SHIFT_TAB = "\x1b[Z";
inline constexpr const char* BACKSPACE = "\x7f";
inline constexpr const char* CTRL_C = "\x03";
inline constexpr const char* UP = "\x1b[A";
inline constexpr const char* DOWN = "\x1b[B";
inline constexpr const char* RIGHT = "\x1b[C";
inline constexpr const char* LEFT = "\x1b[D";
inline constexpr const char* HOME = "\x1b[H";
inline constexpr const char* END = "\x1b[F";
inline constexpr const char* INS = "\x1b[2~";
inline constexpr const char* DEL = "\x1b[3~";
inline constexpr const char* PGUP = "\x1b[5~";
inline constexpr const char* PGDN = "\x1b[6~";
// F1..F12
std::string f(int n);
}  // namespace keys

// The path of a built program (DZ_BIN_DIR/name).
std::string program_path(const char* name);

// The whole of a file as bytes ("" when it cannot be read).
std::string read_file(const std::string& path);

// A fresh empty directory under the temporary directory, removed with its contents
// when the object goes.
class temp_dir : public test::temp_dir {
public:
    temp_dir() : test::temp_dir("dz-e2e") {}
};

// A cell's colour as the terminal holds it.
struct colour {
    bool is_default = true;  // the terminal's default colour (no SGR colour in force)
    int index = -1;          // 0..255 for an indexed colour, -1 for RGB or default
    uint8_t r = 0, g = 0, b = 0;
    // PC colour number (0..15) of an ANSI index 0..15, -1 otherwise.
    int pc() const;
};

struct cell_info {
    std::string text;  // UTF-8 of the cell (" " for an empty cell)
    char32_t ch = ' ';
    colour fg, bg;
    bool bold = false, underline = false, blink = false, reverse = false;
};

class session {
public:
    // What the program set through terminal modes.
    struct terminal_props {
        bool visible = true;
        int shape = 1;
    };

    struct options {
        std::string program;                                   // path of the executable
        std::vector<std::string> args;                         // argv[1..]
        std::string cwd;                                       // working directory ("" = the current one)
        std::vector<std::pair<std::string, std::string>> env;  // added or replaced
        std::vector<std::string> unset;                        // removed from the environment
        int rows = 25, cols = 80;
    };

    explicit session(const options& opt);
    // A program with arguments in a working directory ("" = the current one).
    explicit session(std::string program, std::vector<std::string> args = {}, std::string cwd = {});
    ~session();  // kills the program if it still runs
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    bool started() const { return pid_ > 0; }

    // Writes bytes to the terminal as typed keys.
    void send(std::string_view bytes);
    // send, then wait until the output settles.
    void press(std::string_view key, int quiet_ms = 60);

    // Reads output until none has arrived for quiet_ms and the program waits for input
    // again (true), or max_ms passed (then true only when the output was quiet by then).
    bool settle(int quiet_ms = 60, int max_ms = 5000);
    // True when the program and every process it started wait for a key, a child or a
    // continue (or have ended), as far as /proc tells.
    bool waits_for_input() const;
    // Reads output until row shows text (row 0: anywhere on the screen); false after max_ms.
    bool wait_for_text(int row, std::string_view text, int max_ms = 5000);

    // Screen contents, 1-based.
    std::string row_text(int row) const;  // UTF-8, trailing blanks kept (all columns)
    std::string screen_text() const;      // every row, newline-separated
    cell_info cell(int row, int col) const;
    // Cursor: 1-based position and whether it is shown; shape 1 block, 2 underline, 3 bar.
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const { return props_.visible; }
    int cursor_shape() const { return props_.shape; }

    // Waits for the program to end (reading its output meanwhile): its exit status, 128 +
    // the signal for a signal, or -1 when it did not end within max_ms (it is killed).
    int wait_exit(int max_ms = 5000);
    bool running();

    // Sends a signal to the program.
    void send_signal(int sig);
    // Changes the terminal size (the program gets SIGWINCH).
    void resize(int rows, int cols);
    // True while the terminal is in the program's raw mode (no line editing, no echo).
    bool terminal_raw() const;

    // Every cell's text, colours and renditions, one line a row: two equal pictures are
    // the same screen to the eye.
    std::string picture() const;
    // Reads output until the picture is want (true), or max_ms passed (false).
    bool wait_for_picture(const std::string& want, int max_ms = 5000);
    // Writes bytes onto the terminal from outside the program, as `echo text > /dev/pts/N`
    // or a `wall` message would.
    void write_from_outside(std::string_view bytes);

    // Every byte the program wrote to the terminal.
    const std::string& output() const { return output_; }
    // The whole screen for failure messages.
    std::string dump() const;

private:
    bool pump(int timeout_ms);  // true when output arrived

    int pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    bool exited_ = false;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_, cols_;
    terminal_props props_;
    std::string output_;
};

// "" when two pictures are equal, else the first row that differs in both.
std::string picture_difference(const std::string& want, const std::string& got);

}  // namespace dz::e2e
