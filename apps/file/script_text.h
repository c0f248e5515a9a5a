// Texts for scripts and people from stored records: a record's text field in UTF-8, and a
// JSON string literal, escaped so that any text stays one valid JSON value.
#pragma once
#include <cstdint>
#include <string>

namespace dz {

// A zero-padded text field of a record (CP437) as UTF-8, without its padding.
std::string field_utf8(const uint8_t* field, int length);

// "text" with quotes, backslashes and control characters escaped.
std::string json_string(const std::string& text);

}  // namespace dz
