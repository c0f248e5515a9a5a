#include "tests/toolkit/temp_dir.h"

#include <stdlib.h>

#include <system_error>

namespace dz::test {

temp_dir::temp_dir(const char* prefix) {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / (std::string(prefix) + "-XXXXXX")).string();
    if (ec) tmpl = "/tmp/" + std::string(prefix) + "-XXXXXX";
    if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
}

temp_dir::~temp_dir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

in_temp_dir::in_temp_dir(const char* prefix) : dir_(prefix) {
    if (!dir_.made()) return;
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    if (ec) return;
    std::filesystem::current_path(dir_.path(), ec);
    entered_ = !ec;
}

in_temp_dir::~in_temp_dir() {
    if (!entered_) return;
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

}  // namespace dz::test
