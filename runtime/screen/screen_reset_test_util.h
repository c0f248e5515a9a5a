// Every test of a program that links the screen library starts from the screen's start-up
// state, however the test before it ended (windows left open, a hook installed, a table
// remembered), so a test program passes run whole as well as one test at a time.
#pragma once
#include <gtest/gtest.h>

#include "runtime/screen/bar_menu.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/setup_record.h"
#include "runtime/screen/wait_notice.h"
#include "runtime/screen/window.h"

namespace dz {

inline void screen_reset() {
    window_stack_reset();
    bar_menu_reset();
    wait_notice_reset();
    keys_reset();
    help_install_viewer(nullptr);
    setup_record = setup_record_t{};
}

// Runs the resets before each test: a floor's test program appends it once, with the
// resets of the floors it links.
struct reset_before_each_test : testing::EmptyTestEventListener {
    void (*const reset)();
    explicit reset_before_each_test(void (*r)()) : reset(r) {}
    void OnTestStart(const testing::TestInfo&) override { reset(); }
};

// Appends the listener while the test program starts (before main), once per program.
inline bool reset_before_each_test_with(void (*reset)()) {
    testing::UnitTest::GetInstance()->listeners().Append(new reset_before_each_test(reset));
    return true;
}

}  // namespace dz
