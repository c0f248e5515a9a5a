#include "runtime/platform/terminfo.h"

#include <gtest/gtest.h>

namespace dz::platform {
namespace {

// What the Backspace key sends decides whether ^H is Backspace (vt100) or Ctrl-Backspace.
TEST(Terminfo, backspace_key_of_the_entry) {
    struct row {
        const char* term;
        uint8_t kbs;
    };
    const row rows[] = {
        {"vt100", 8}, {"vt220", 8}, {"xterm", 127}, {"xterm-256color", 127}, {"no-such-terminal", 0}};
    for (const row& r : rows) EXPECT_EQ(read_terminal_caps(r.term).kbs, r.kbs) << r.term;
}

}  // namespace
}  // namespace dz::platform
