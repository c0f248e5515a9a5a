// Each test starts from the libraries' start-up state (help_reset_test_util.h).
#include "runtime/help/view/help_reset_test_util.h"

DZ_RESET_BEFORE_EACH_TEST(dz::help_reset)
