// Where the programs' shared data (help pairs, the sample registry, its time zones) is
// installed: <program dir>/../share/dialzone, as `make install` and the package lay it
// out; the build tree keeps the same shape (bin/ beside share/dialzone/).
#pragma once
#include <string>

namespace dz {

// The directory, or "" when the running program's own path is not known.
std::string installed_data_dir();

}  // namespace dz
