// The key-selection dialog: the user picks the key to search by (a menu of the active
// keys' labels) and the type of match (partial or exact). Choices and window places are
// remembered for the whole run.
#pragma once
#include <cstdint>

namespace dz {

// One entry per key in key order; key_select may cut label texts in place (more than 20
// active keys), so they must be writable.
struct key_label {
    char* label;
    int16_t active;  // non-zero: the key may be chosen
};

constexpr int16_t MATCH_PARTIAL = 0;
constexpr int16_t MATCH_EXACT = 1;

// key_number receives the chosen key counted from 1, or -1 when the user escaped or no
// key is active; match_type receives MATCH_PARTIAL or MATCH_EXACT when a key was chosen.
void key_select(key_label* labels, int16_t count, int16_t& key_number, int16_t& match_type);

// Forgets the choices and places remembered. A fresh start, as at program start, for a process that runs many (tests).
void key_select_reset();

}  // namespace dz
