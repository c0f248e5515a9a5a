// DZFILE: export, import, check, lookup and info of the area-code file from the shell.
#include <cstdlib>
#include <string>

#include "apps/file/file_command.h"
#include "runtime/data/access/exit_words.h"

int main(int argc, char** argv) {
    // Registered first, so it runs last: after the terminal is given back.
    std::atexit(dz::tell_exit_words);
    dz::program_args(argc, argv, dz::dzfile_help);
    dz::file_command cmd;
    std::string error;
    if (!dz::parse_command(argc, argv, cmd, error)) {
        dz::complain("%s", error.c_str());
        dz::program_usage(stderr, dz::dzfile_help);
        return dz::EXIT_USAGE;
    }
    switch (cmd.action) {
        case dz::file_action::export_csv: return dz::run_export(cmd);
        case dz::file_action::import_csv: return dz::run_import(cmd);
        case dz::file_action::lookup: return dz::run_lookup(cmd);
        case dz::file_action::info: return dz::run_info();
        case dz::file_action::history: return dz::run_history(cmd);
        case dz::file_action::revert: return dz::run_revert(cmd);
        default: return dz::run_check();
    }
}
