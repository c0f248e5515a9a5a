// Each test starts from the libraries' start-up state: no window, data file or help request
// left by the test before (help_reset_test_util.h); the menu program links no data layer.
#include "runtime/help/view/help_reset_test_util.h"

DZ_RESET_BEFORE_EACH_TEST(dz::help_reset)
