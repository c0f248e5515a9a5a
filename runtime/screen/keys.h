// Reading the keyboard: get_key composes the screen, waits for a key and translates it
// into a key code; key_poll does the same only when a key is waiting.
#pragma once
#include <cstdint>

namespace dz {

constexpr int16_t KEY_ENTER = 1;
constexpr int16_t KEY_TAB = 2;
constexpr int16_t KEY_ESC = 3;
constexpr int16_t KEY_BS = 4;
constexpr int16_t KEY_F1 = 5;
constexpr int16_t KEY_F2 = 6;
constexpr int16_t KEY_F3 = 7;
constexpr int16_t KEY_F4 = 8;
constexpr int16_t KEY_F5 = 9;
constexpr int16_t KEY_F6 = 10;
constexpr int16_t KEY_F7 = 11;
constexpr int16_t KEY_F8 = 12;
constexpr int16_t KEY_F9 = 13;
constexpr int16_t KEY_F10 = 14;
constexpr int16_t KEY_LEFT = 15;
constexpr int16_t KEY_RIGHT = 16;
constexpr int16_t KEY_UP = 17;
constexpr int16_t KEY_DOWN = 18;
constexpr int16_t KEY_INS = 19;
constexpr int16_t KEY_DEL = 20;
constexpr int16_t KEY_HOME = 21;
constexpr int16_t KEY_END = 22;
constexpr int16_t KEY_PGUP = 23;
constexpr int16_t KEY_PGDN = 24;
// A paste, from get_key_or_paste only: no key of the keyboard has this code.
constexpr int16_t KEY_PASTE = 256;

// How the last field entry, yes/no answer or menu choice ended: 0 after Enter, else the
// key code that ended it. Written by the field editor and the bar menu.
extern int16_t last_exit_key;

// Composes, waits for a key and returns its code: 1..24 for the keys above, 32..126 for
// characters, other control codes as themselves, 0 for a meaningless key, negative for
// characters 128..255. Ctrl-C (and a terminal resize) repaints and keeps waiting.
// When the keyboard input has ended for good the program ends orderly (status 0).
int16_t get_key();
// While the screen is suspended (a message stands on the plain terminal): shows prompt
// once the library's own key mode is in force, waits for one key read in that mode, and
// gives the terminal back as it was.
void wait_key_suspended(const char* prompt);
// As get_key, but a paste (a terminal's bracketed paste) comes back as KEY_PASTE with its
// characters, CP437 and control characters as they came, zero-terminated in into (at most
// size - 1 of them). get_key drops pastes: only a caller that takes text asks for them.
int16_t get_key_or_paste(char* into, int16_t size);
// get_key when a key is waiting, else 0 at once.
int16_t key_poll();
// While the program waits on something outside it (a wait notice stands): reads the keys
// typed meanwhile without blocking and tells whether Esc was among them. The others (and
// clicks and pastes) are dropped, not kept for later: typed at a frozen screen, they were
// meant for none that follows. Ctrl-C and a size change repaint, as in get_key; input that has ended counts
// as Esc (nobody is left to wait for).
bool key_escape_typed();
// Called by get_key right before it blocks waiting for a key (the PostgreSQL engine gives
// back the record locks it holds beyond the current record then). nullptr: none.
void set_key_wait_hook(void (*hook)());
// BIOS scan code and character code to key code.
int16_t key_translate(int16_t scan, int16_t ch);

// Removes the key-wait hook and forgets keys and pastes waiting to be handed out, and how the
// last entry ended. A fresh start, as at program start, for a process that runs many (tests).
void keys_reset();

}  // namespace dz
