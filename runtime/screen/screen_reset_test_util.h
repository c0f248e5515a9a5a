// Every test of a program that links the screen library starts from the screen's start-up
// state, however the test before it ended (windows left open, a hook installed, a table
// remembered), so a test program passes run whole as well as one test at a time.
#pragma once
#include "runtime/screen/bar_menu.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/wait_notice.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/each_test_reset.h"

namespace dz {

inline void screen_reset() {
    window_stack_reset();
    bar_menu_reset();
    wait_notice_reset();
    keys_reset();
    help_install_viewer(nullptr);
    setup_record = setup_record_t{};
}

}  // namespace dz
