// A test program whose modules keep state runs their resets before every test, so it passes
// run whole as well as one test at a time: its module_reset_test.cpp appends the listener
// once, while the program starts.
#pragma once
#include <gtest/gtest.h>

namespace dz {

struct reset_before_each_test : testing::EmptyTestEventListener {
    void (*const reset)();
    explicit reset_before_each_test(void (*r)()) : reset(r) {}
    void OnTestStart(const testing::TestInfo&) override { reset(); }
};

inline bool reset_before_each_test_with(void (*reset)()) {
    testing::UnitTest::GetInstance()->listeners().Append(new reset_before_each_test(reset));
    return true;
}

}  // namespace dz
