// Each test starts from the libraries' start-up state (data_reset_test_util.h).
#include "runtime/data/access/data_reset_test_util.h"

namespace dz {
namespace {

const bool installed = reset_before_each_test_with(data_reset);

}  // namespace
}  // namespace dz
