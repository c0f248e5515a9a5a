// Small text routines: trimming and upper-casing in place, bounded copies between
// zero-terminated texts and fixed-width record fields, and plain number-to-text.
// None of them touches the screen or a file; all work in caller-supplied memory.
#pragma once
#include <cstdint>

namespace dz {

inline constexpr int16_t ADJ_TRIM_LEFT = 1;   // remove leading blanks
inline constexpr int16_t ADJ_TRIM_RIGHT = 2;  // remove trailing blanks
inline constexpr int16_t ADJ_UPPER = 4;       // upper-case every letter

// Applies the ADJ_* flags in the order 1, 2, 4; only ' ' counts as a blank. Returns text.
char* str_adjust(char* text, int16_t flags);
// Upper-cases every letter in place. Returns text.
char* str_upper(char* text);
// Copies at most n characters of src (null gives "") and always terminates: dest needs n + 1 bytes.
char* str_copy_n(char* dest, const char* src, int16_t n);
// Characters before the terminator, counting at most n; 0 for a null text.
int16_t str_len_n(const char* text, int16_t n);
// Fills exactly n bytes of a record field: src characters while they last, then zero bytes.
// Never writes a terminator beyond the n bytes. Returns dest.
char* str_copy_pad(char* dest, const char* src, int16_t n);
// Plain decimal ("-" for negatives), keeping the first n characters (n at most 31); dest needs n + 1.
char* long_to_text(char* dest, int32_t value, int16_t n);
char* int_to_text(char* dest, int16_t value, int16_t n);
// Fixed notation with six decimals, trailing "0"s removed, cut to n characters, a final "." removed.
char* real_to_text(char* dest, double value, int16_t n);

}  // namespace dz
