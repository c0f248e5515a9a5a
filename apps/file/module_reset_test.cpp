// Each test starts from the libraries' start-up state: no window or data file left by the
// test before (data_reset_test_util.h); dzfile links no help system.
#include "runtime/data/access/data_reset_test_util.h"

DZ_RESET_BEFORE_EACH_TEST(dz::data_reset)
