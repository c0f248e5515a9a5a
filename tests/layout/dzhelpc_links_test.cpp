// The help compiler builds the help pairs from their sources: it links the help pair's
// formats alone, no window, key or help file layer that a program shows help with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/layout/link_test_util.h"

namespace dz {
namespace {

TEST(DzhelpcLinks, CarriesNoUserInterface) {
    const std::set<std::string> program = strong_symbols(DZ_DZHELPC);
    ASSERT_FALSE(program.empty());
    for (const char* library : {DZ_UI_LIBRARIES}) {
        const std::set<std::string> ui = strong_symbols(library);
        EXPECT_FALSE(ui.empty()) << library;
        for (const std::string& name : ui) EXPECT_EQ(program.count(name), 0u) << name << " of " << library;
    }
}

}  // namespace
}  // namespace dz
