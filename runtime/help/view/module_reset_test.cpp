// Each test starts from the libraries' start-up state (help_reset_test_util.h).
#include "runtime/help/view/help_reset_test_util.h"

namespace dz {
namespace {

const bool installed = reset_before_each_test_with(help_reset);

}  // namespace
}  // namespace dz
