// What the link tests read of a built program or library: a command's output, and the
// symbols a file defines outright.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace dz {

inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (pclose(p) != 0) ADD_FAILURE() << command << " failed";
    } else {
        ADD_FAILURE() << command << " could not be run";
    }
    return out;
}

// Names of the code and data a file defines outright (not the weak copies of inline
// functions every library may carry).
inline std::set<std::string> strong_symbols(const std::string& file) {
    std::set<std::string> names;
    std::istringstream in(output_of("nm -P --defined-only '" + file + "' 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, type;
        if (!(words >> name >> type) || type.size() != 1) continue;
        if (std::string("TDBR").find(type[0]) != std::string::npos) names.insert(name);
    }
    return names;
}

}  // namespace dz
