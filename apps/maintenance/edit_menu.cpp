#include "apps/maintenance/edit.h"
#include "runtime/screen/bar_menu.h"

namespace dz {

namespace {

constexpr int16_t MENU_HELP_TOPIC = 25;
constexpr int16_t ITEM_EXIT = 4;

// The terminator holds the highlight attribute indexes: 3 while moving, 5 when chosen.
// clang-format off
constexpr menu_item edit_menu[] = {
    {2, 23, "Add"},   {2, 28, "Change"}, {2, 36, "Delete"},
    {2, 44, "Inquire"}, {2, 53, "eXit"}, {3, 5, nullptr},
};
// clang-format on

constexpr void (*commands[])() = {cmd_add, cmd_change, cmd_delete, cmd_inquire};

}  // namespace

void edit_command_loop() {
    int16_t current = 0;
    for (;;) {
        current = menu_select(edit_menu, current, MENU_HELP_TOPIC);
        if (current < 0 || current >= ITEM_EXIT) return;
        commands[current]();
    }
}

}  // namespace dz
