// Every test of a program that links the access layer starts from the libraries' start-up
// state (screen_reset_test_util.h), with no data file open, no key choice remembered and no
// engine chosen yet.
#pragma once
#include "runtime/data/access/db.h"
#include "runtime/data/access/key_select.h"
#include "runtime/data/record/btrv.h"
#include "runtime/screen/screen_reset_test_util.h"
#include "runtime/support/recfile.h"

namespace dz {

inline void data_reset() {
    screen_reset();
    db_layer_reset();
    key_select_reset();
    btrv_reset();
    recfile_reset();
}

}  // namespace dz
