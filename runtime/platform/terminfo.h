// What the terminal named by TERM can do, read from its compiled terminfo entry (no
// terminal library is linked): colours, erase-characters, repeat-character and whether
// erasing uses the current background colour, and what its Backspace key sends.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dz::platform {

struct terminal_caps {
    bool found = false;  // a terminfo entry was read
    int colors = 0;      // the colours capability; 0 when absent
    bool ech = false;    // erase characters (CSI n X)
    bool rep = false;    // repeat the preceding character (CSI n b)
    bool bce = false;    // erasing fills with the current background colour
    bool csr = false;    // scrolling region (CSI t;b r)
    bool am = true;      // writing the last column wraps ...
    bool xenl = true;    // ... only when the next character comes
    uint8_t kbs = 0;     // the one byte the Backspace key sends (key_backspace); 0 when unknown
    bool cup = true;     // the cursor can be moved to a row and column
};

// Reads the entry for the terminal type (TERMINFO, ~/.terminfo, TERMINFO_DIRS and the
// system directories). Names with a slash or starting with a dot are refused. Without an
// entry, a few well-known families are assumed from the name.
// True when TERM names the Linux console ("linux", "linux-16color" ...): it takes no DECSCUSR
// cursor shapes (it would show the parameters) and sends its own function keys. The one
// place that decides it, for the display, the terminal modes and the key decoder alike.
bool linux_console_from_environment();

terminal_caps read_terminal_caps(const char* term);

// Reads the capabilities from the bytes of one compiled entry; false when they are not one.
bool parse_terminfo(const uint8_t* data, size_t size, terminal_caps& caps);

}  // namespace dz::platform
