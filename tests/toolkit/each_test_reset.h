// A test program whose modules keep state runs their resets before every test, so it passes
// run whole as well as one test at a time: its module_reset_test.cpp says which, once, with
// DZ_RESET_BEFORE_EACH_TEST(first_reset, ...), which appends the listener as the program starts.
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

template <typename... Reset>
void run_resets(Reset... resets) {
    (resets(), ...);
}

}  // namespace dz

// The resets (functions of no arguments) run in the order given before every test.
#define DZ_RESET_BEFORE_EACH_TEST(...)                                                  \
    namespace {                                                                         \
    const bool dz_resets_installed =                                                    \
        ::dz::reset_before_each_test_with([] { ::dz::run_resets(__VA_ARGS__); });       \
    }
