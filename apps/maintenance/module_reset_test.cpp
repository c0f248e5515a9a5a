// Each test starts from the libraries' start-up state: no window, data file or help request
// left by the test before (data_reset_test_util.h, help_reset_test_util.h).
#include "runtime/data/access/data_reset_test_util.h"
#include "runtime/help/view/help_reset_test_util.h"

DZ_RESET_BEFORE_EACH_TEST(dz::data_reset, dz::help_reset)
