// Runs a program without a terminal, as a shell pipeline would: standard input from a
// text, standard output and standard error collected apart, the exit status.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace dz::e2e {

struct command_result {
    int status = -1;  // exit status, 128 + signal, -1 when it could not run or outlasted the time
    std::string out, err;
};

struct shell_command {
    std::string program;                                   // path of the executable
    std::vector<std::string> args;                         // argv[1..]
    std::string cwd;                                       // working directory ("" = the current one)
    std::string input;                                     // all of standard input
    std::vector<std::pair<std::string, std::string>> env;  // added or replaced
    int max_ms = 60000;
};

command_result run_command(const shell_command& c);

}  // namespace dz::e2e
