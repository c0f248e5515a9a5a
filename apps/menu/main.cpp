// DZMAIN: the menu program the user starts.
#include "apps/common/program/program_args.h"
#include "apps/menu/menu.h"
#include "runtime/entry/field_entry.h"
#include "runtime/help/view/help_view.h"

int main(int argc, char** argv) {
    dz::program_args(argc, argv, "dzmain", "menu program: runs the inquiry and the maintenance program");
    dz::insert_mode = 0;
    dz::help_set_file("VALDEX", "dzmain.hlp");
    dz::menu_main();
    dz::menu_exit("");
}
