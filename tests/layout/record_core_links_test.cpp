// The record core links nothing above its floor: the engines and the access layer sit on it,
// and the engine it serves is handed to it from above, so the core's own library needs only
// itself and the floors below to link (no cycle with the access layer).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layout/link_test_util.h"

namespace dz {
namespace {

// Names a file defines in any form (also weak copies of inline functions) or leaves undefined.
std::set<std::string> symbols(const std::string& file, bool defined) {
    std::set<std::string> names;
    std::istringstream in(output_of("nm -P " + std::string(defined ? "--defined-only" : "--undefined-only") +
                                    " '" + file + "' 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, type;
        if (words >> name >> type && type.size() == 1 && name.back() != ':') names.insert(name);
    }
    return names;
}

TEST(RecordCoreLinks, NeedsOnlyItselfAndTheFloorsBelow) {
    std::set<std::string> below;
    for (const char* library : {DZ_RECORD_LIBRARY, DZ_RECORD_FLOORS_BELOW}) {
        const std::set<std::string> defined = symbols(library, true);
        EXPECT_FALSE(defined.empty()) << library;
        below.insert(defined.begin(), defined.end());
    }
    const std::set<std::string> needed = symbols(DZ_RECORD_LIBRARY, false);
    ASSERT_FALSE(needed.empty());
    std::vector<std::string> from_above;
    for (const std::string& name : needed) {
        // The system's libraries define the rest; anything of ours must be found here, and no
        // database client is the core's.
        const bool ours = name.find("N2dz") != std::string::npos || name.rfind("_ZN2dz", 0) == 0;
        const bool client = name.rfind("sqlite3_", 0) == 0 || name.rfind("PQ", 0) == 0;
        if (client || (ours && !below.count(name))) from_above.push_back(name);
    }
    EXPECT_TRUE(from_above.empty()) << "first: " << from_above.front() << " (" << from_above.size() << " in all)";
}

}  // namespace
}  // namespace dz
