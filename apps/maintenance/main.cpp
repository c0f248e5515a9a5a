// DZEDIT: the maintenance program.
#include <cstdlib>

#include "apps/common/program/program_args.h"
#include "apps/maintenance/edit.h"
#include "runtime/data/access/exit_words.h"
#include "runtime/support/chain_exit.h"

int main(int argc, char** argv) {
    // Registered first, so it runs last: after the terminal is given back.
    std::atexit(dz::tell_exit_words);
    dz::program_args(argc, argv, "dzedit", "maintenance program: add, change, delete and inquire on DZFILE.DAT");
    dz::edit_start();
    dz::edit_open_files();
    dz::edit_command_loop();
    dz::edit_close_files();
    dz::chain_exit("", "");
}
