// Each test starts from the libraries' start-up state (screen_reset_test_util.h).
#include "runtime/screen/screen_reset_test_util.h"

DZ_RESET_BEFORE_EACH_TEST(dz::screen_reset)
