// For end-to-end tests that drive DZEDIT: its record form read as text, its command menu
// waited for, and a command chosen with its key and match.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {

// The form: area code, state and city as shown.
inline std::string form(const session& s) {
    return cells(s, 11, 37, 3) + "|" + cells(s, 11, 51, 2) + "|" + cells(s, 13, 38, 15);
}

inline void wait_menu(session& s) {
    ASSERT_TRUE(s.wait_for_text(24, "SELECT")) << s.dump();
    s.settle();
}

// Chooses a command, then key and match by their hot letters.
inline void command(session& s, const char* cmd, const char* key, const char* match) {
    s.press(cmd);
    ASSERT_TRUE(s.wait_for_text(0, "Key Selection")) << s.dump();
    s.press(key);
    ASSERT_TRUE(s.wait_for_text(0, "Type of Key Match")) << s.dump();
    s.press(match);
}

}  // namespace dz::e2e
