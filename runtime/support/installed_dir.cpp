#include "runtime/support/installed_dir.h"

#include "runtime/platform/programs.h"

namespace dz {

std::string installed_data_dir() {
    const std::string dir = platform::executable_dir();
    return dir.empty() ? "" : dir + "/../share/dialzone";
}

}  // namespace dz
