#include "runtime/support/secrets_guard.h"

#include "runtime/platform/secrets.h"

namespace dz {

void guard_secrets() {
    if (platform::environment_holds_secrets()) platform::keep_out_of_dumps();
}

}  // namespace dz
