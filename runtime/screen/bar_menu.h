// Bar menu: the caller places items anywhere in the current window; one is current
// (upper case, highlighted), the others show a hot letter. Arrows, Tab and space move,
// Enter accepts, Esc leaves, F1 or "?" asks for help, a hot letter chooses at once.
#pragma once
#include <cstdint>

namespace dz {

// One entry of a caller-owned menu table. The table ends with an entry whose text is
// null; in it, row is the attribute index of the current item while choosing and col
// the attribute index of the chosen item once the choice is made.
struct menu_item {
    int16_t row;       // 1-based row in the current window
    int16_t col;       // 1-based column of the item's first character
    const char* text;  // zero-terminated ASCII, at most 79 characters
};

// Index of the chosen item, or -1 when the user pressed Esc (last_exit_key is then KEY_ESC).
int16_t menu_select(const menu_item* table, int16_t start, int16_t help_topic);
// Draws the table with current wrapped into range (only the two changed items when the same
// table was drawn last and no window opened or closed). A null table forgets the last one.
int16_t menu_draw(const menu_item* table, int16_t& current);
// The hot letter of an item text; pos receives its index (0 and the length for a blank text).
char hot_letter(const char* text, int16_t& pos);

// Forgets the last table drawn and the attributes set for it. A fresh start, as at program start, for a process that runs many (tests).
void bar_menu_reset();

}  // namespace dz
