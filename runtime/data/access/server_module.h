// The server engine, loaded from its module when it is chosen: from lib/dialzone/engines
// beside the program's own directory (found through /proc/self/exe), never through the current
// directory, an environment variable or the library search path. A module that is missing,
// broken or of another build is not used: the engine cannot start (every call gives 20), and
// why is said at exit.
#pragma once
#include <string>

#include "runtime/data/record/btrv.h"

namespace dz {

// The engine reaching `server`, or nullptr when its module cannot be loaded (once per process).
record_engine* load_server_engine(const char* server);

// "cannot load the server engine (PATH): REASON" when the load failed, else "".
const std::string& server_module_failure();

}  // namespace dz
