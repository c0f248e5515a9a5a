// DZFILE: export, import, check, lookup and info of the area-code file from the shell.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    int status = dz::EXIT_DONE;
    switch (cmd.action) {
        case dz::file_action::export_csv: status = dz::run_export(cmd); break;
        case dz::file_action::import_csv: status = dz::run_import(cmd); break;
        case dz::file_action::lookup: status = dz::run_lookup(cmd); break;
        case dz::file_action::info: status = dz::run_info(); break;
        case dz::file_action::history: status = dz::run_history(cmd); break;
        case dz::file_action::revert: status = dz::run_revert(cmd); break;
        default: status = dz::run_check(); break;
    }
    // An answer the output did not take (a full disk) is a failure, not a success.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (status == dz::EXIT_DONE) {
            dz::complain("standard output: %s", std::strerror(errno ? errno : EIO));
            status = dz::EXIT_FAULT;
        }
    }
    return status;
}
