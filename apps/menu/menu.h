// DZMAIN: the title screen with its boxed menu of three items, the menu loop in which a
// letter only moves the highlight, and the running of a program with the screen suspended.
#pragma once
#include <cstdint>

namespace dz {

struct main_menu_item {
    int16_t group;  // -1 ends the table
    int16_t row;
    int16_t col;
    const char* text;
    int16_t attr;
};

constexpr int16_t MENU_ITEM_COUNT = 3;
extern const main_menu_item menu_items[MENU_ITEM_COUNT + 1];
// The program each item runs, in item order; empty: leave the program.
extern const char* const menu_programs[MENU_ITEM_COUNT];

// The screen and the loop; returns when the user presses Esc.
void menu_main();
void menu_screen();
void menu_title();
void menu_items_draw(const main_menu_item* items, int16_t group);
// The chosen item, or -1 for Esc.
int16_t menu_run(const main_menu_item* items, int16_t count, int16_t current);
// The item a letter or digit moves to: the first after current (going around, current
// compared last) whose text begins with it, case ignored; current when none does.
int16_t menu_find_letter(const main_menu_item* items, int16_t count, int16_t current, int16_t key);
[[noreturn]] void menu_exit(const char* program);

}  // namespace dz
