// Each test starts from the libraries' start-up state: no window, data file or help request
// left by the test before (data_reset_test_util.h, help_reset_test_util.h).
#include "runtime/data/access/data_reset_test_util.h"
#include "runtime/help/view/help_reset_test_util.h"

namespace dz {
namespace {

void program_reset() {
    data_reset();
    help_reset();
}

const bool installed = reset_before_each_test_with(program_reset);

}  // namespace
}  // namespace dz
