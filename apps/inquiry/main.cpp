// DZVIEW: the inquiry program.
#include <cstdlib>

#include "apps/common/program/program_args.h"
#include "apps/common/program/view_start.h"
#include "apps/inquiry/view.h"
#include "runtime/data/access/exit_words.h"
#include "runtime/entry/field_entry.h"
#include "runtime/help/view/help_view.h"
#include "runtime/support/chain_exit.h"

int main(int argc, char** argv) {
    // Registered first, so it runs last: after the terminal is given back.
    std::atexit(dz::tell_exit_words);
    dz::program_args(argc, argv, "dzview", "inquiry program: look up area codes in DZFILE.DAT");
    dz::insert_mode = 0;
    dz::help_set_file("", "dzview.hlp");
    dz::view_start();
    dz::view_open_files();
    dz::view_browse();
    dz::view_close_files();
    dz::chain_exit("", "");
}
