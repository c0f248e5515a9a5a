// Each test starts from the libraries' start-up state (data_reset_test_util.h).
#include "runtime/data/access/data_reset_test_util.h"

DZ_RESET_BEFORE_EACH_TEST(dz::data_reset)
