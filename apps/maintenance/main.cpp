// DZEDIT: the maintenance program.
#include "apps/common/program/program_args.h"
#include "apps/maintenance/edit.h"
#include "runtime/support/chain_exit.h"

int main(int argc, char** argv) {
    dz::program_args(argc, argv, "dzedit", "maintenance program: add, change, delete and inquire on DZFILE.DAT");
    dz::edit_start();
    dz::edit_open_files();
    dz::edit_command_loop();
    dz::edit_close_files();
    dz::chain_exit("", "");
}
