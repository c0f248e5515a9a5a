#include "runtime/screen/setup_record.h"

namespace dz {

setup_record_t setup_record{};

}  // namespace dz
