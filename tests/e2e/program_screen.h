// For the programs' end-to-end tests: the options that run one of the built programs in a
// test directory, and a run of screen cells read as text.
#pragma once
#include <string>

#include "tests/e2e/harness.h"

namespace dz::e2e {

// The built program name run with dir as its working directory.
inline session::options program_options(const char* name, const temp_dir& dir) {
    session::options opt;
    opt.program = program_path(name);
    opt.cwd = dir.path();
    return opt;
}

// Cells [col, col + n) of a row as text.
inline std::string cells(const session& s, int row, int col, int n) {
    std::string text;
    for (int c = col; c < col + n; ++c) text += s.cell(row, c).text;
    return text;
}

}  // namespace dz::e2e
