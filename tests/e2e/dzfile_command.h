// dzfile as the end-to-end tests run it, without a terminal (command.h): in a test's
// directory, with its arguments and a text on its standard input.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/command.h"
#include "tests/e2e/harness.h"

namespace dz::e2e {

inline shell_command dzfile_command(const std::string& cwd, std::vector<std::string> args, std::string input = {}) {
    shell_command c;
    c.program = program_path("dzfile");
    c.args = std::move(args);
    c.cwd = cwd;
    c.input = std::move(input);
    return c;
}

inline command_result dzfile(const std::string& cwd, std::vector<std::string> args, std::string input = {}) {
    return run_command(dzfile_command(cwd, std::move(args), std::move(input)));
}

inline command_result dzfile(const temp_dir& dir, std::vector<std::string> args, std::string input = {}) {
    return dzfile(dir.path(), std::move(args), std::move(input));
}

}  // namespace dz::e2e
