// Each test starts with no engine chosen for btrv, so a test's own database is the one its
// calls reach (tests/toolkit/each_test_reset.h).
#include "runtime/data/record/btrv.h"
#include "tests/toolkit/each_test_reset.h"

DZ_RESET_BEFORE_EACH_TEST(dz::btrv_reset)
