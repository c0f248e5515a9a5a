// Each test starts from the libraries' start-up state (screen_reset_test_util.h), with no
// record file left open.
#include "runtime/screen/screen_reset_test_util.h"
#include "runtime/support/recfile.h"

namespace dz {
namespace {

void support_reset() {
    screen_reset();
    recfile_reset();
}

const bool installed = reset_before_each_test_with(support_reset);

}  // namespace
}  // namespace dz
