// Every test of a program that links the help system starts from the libraries' start-up
// state (screen_reset_test_util.h), with no record file open and no help request's state left.
#pragma once
#include "runtime/help/files/help_file.h"
#include "runtime/help/files/help_installed.h"
#include "runtime/help/view/help_view.h"
#include "runtime/screen/screen_reset_test_util.h"
#include "runtime/support/recfile.h"

namespace dz {

inline void help_reset() {
    screen_reset();
    help_files_reset();
    help_view_reset();
    help_set_installed_dir(nullptr);
    recfile_reset();
}

}  // namespace dz
