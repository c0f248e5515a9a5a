// Each test starts from the libraries' start-up state (screen_reset_test_util.h).
#include "runtime/screen/screen_reset_test_util.h"

namespace dz {
namespace {

const bool installed = reset_before_each_test_with(screen_reset);

}  // namespace
}  // namespace dz
