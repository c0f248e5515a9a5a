#include "apps/menu/menu.h"

namespace dz {

const main_menu_item menu_items[MENU_ITEM_COUNT + 1] = {
    {1, 7, 32, "AREA CODE INQUIRY", 1},
    {1, 9, 30, "AREA CODE MAINTENANCE", 1},
    {1, 11, 29, "EXIT BACK TO DOS PROMPT", 1},
    {-1, 0, 0, nullptr, 0},
};

const char* const menu_programs[MENU_ITEM_COUNT] = {"DZVIEW", "DZEDIT", ""};

}  // namespace dz
