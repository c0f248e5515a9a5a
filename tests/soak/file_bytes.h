// Whole files as bytes, for the damaged-file corpus: read, write, and the state of a
// directory's files before and after a program ran on them.
#pragma once
#include <optional>
#include <string>

namespace dz::soak {

using bytes = std::string;

// The file's bytes, or nothing when it is absent or not a regular file.
std::optional<bytes> read_bytes(const std::string& path);
bool write_bytes(const std::string& path, const bytes& b);

}  // namespace dz::soak
