#include <cstring>

#include "apps/common/program/palettes.h"
#include "apps/menu/menu.h"
#include "runtime/screen/message.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/window.h"
#include "runtime/support/chain_exit.h"
#include "runtime/support/run_in_dir.h"

namespace dz {

namespace {

constexpr const char* HELP_EDITOR = "spfpc";

struct menu_state {
    int16_t current = 0;
};
menu_state state;

}  // namespace

void menu_main() {
    win_open(1, 1, 24, 80);
    std::strncpy(setup_record.editor_name, HELP_EDITOR, sizeof setup_record.editor_name - 1);
    setup_record.editor_name[sizeof setup_record.editor_name - 1] = '\0';
    app_palette_install();
    menu_screen();

    for (;;) {
        state.current = menu_run(menu_items, MENU_ITEM_COUNT, state.current);
        if (state.current < 0) return;
        if (menu_programs[state.current][0] == '\0') menu_exit(menu_programs[state.current]);
        // The command's result is not examined, but a program that never started would
        // otherwise pass without a word: the command processor used to say so itself.
        if (run_in_dir("%s", menu_programs[state.current]) < 0)
            pause_message("Can't execute %s", menu_programs[state.current]);
    }
}

void menu_exit(const char* program) { chain_exit("VALDEX", program); }

}  // namespace dz
