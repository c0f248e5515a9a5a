// Texts for scripts and people from stored records: a record's text field in UTF-8, and a
// JSON string literal, escaped so that any text stays one valid JSON value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dz {

// A zero-padded text field of a record (CP437) as UTF-8, without its padding.
std::string field_utf8(const uint8_t* field, int length);

// "text" with quotes, backslashes and control characters escaped; a byte that is not UTF-8
// becomes U+FFFD, so the value stays valid JSON.
std::string json_string(const std::string& text);

// A text from outside (an argument, a line of input) fit to quote in a message: control
// characters and bytes that are not UTF-8 as \xNN, cut after about `max` bytes with "...".
std::string quoted_input(const std::string& text, size_t max = 64);

}  // namespace dz
