// The controlling terminal's modes: raw input, the alternate screen and the cursor, kept
// on an undo list that is run in reverse on every way out: by the program's own ends
// (restore_terminal: the orderly exit, the end of input, fatal) and by the handlers of
// termination and crash signals, plus stop/continue and window-size-change handling.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dz::platform::tty {

// The terminal to draw on (stdout when it is one, else /dev/tty) and to read keys from
// (stdin when it is one, else the same device); -1 when there is no terminal.
int output_fd();
int input_fd();

// Raw mode, alternate screen, handlers. Safe to call again; false without a terminal.
bool enter();
// Raw input alone, without the alternate screen (a key read while the screen is handed
// back); leave() undoes it. False when the terminal is already entered or absent.
bool enter_input_only();
// Runs the undo list (async-signal-safe); the terminal is as it was before enter().
void leave();
bool entered();
// True once enter() has succeeded, whatever was undone since (a stop, a child program).
bool ever_entered();

// The erase character of the terminal's original settings (what Backspace sends).
uint8_t erase_char();

// Terminal size in rows and columns; false when unknown.
bool size(int& rows, int& cols);

// Writes everything (retrying interrupted and partial writes); drops output on errors.
void write_all(int fd, const char* data, size_t len);

// Set by SIGWINCH and after a stop/continue: the screen must be repainted. Returns and
// clears the flag.
bool take_repaint_request();
// Sleeps until a repaint request comes (true, the request taken) or the terminal hangs up
// (false). Input is left unread.
bool wait_repaint_request();
// Waits up to timeout_ms (-1: no limit) for input on the terminal: 1 when it can be read
// (or the terminal hung up), 0 when the time ran out, -1 with errno EINTR when a repaint
// request stands (left for take_repaint_request), -1 with another errno when the wait
// failed. A size change or continue that comes
// just before the wait ends it too: it is never left standing until the next key.
int wait_input(long timeout_ms);

// Ctrl-Z: stops the program's process group as the terminal's suspend key would, with the
// terminal given back meanwhile; true after the job was continued (a repaint request then
// stands). False when the group cannot be stopped (no job control: SIGTSTP ignored, or an
// orphaned group, whose stop the system discards); the terminal is then taken back at once.
bool stop_job();
// Set after a stop/continue or a resume: what the terminal shows is unknown. Returns and
// clears the flag.
bool take_contents_lost();

}  // namespace dz::platform::tty
