// One row of an import file as an area-code record: three UTF-8 fields (area code, state,
// major city) converted to the screens' code page and taken by the maintenance form's
// own rules, so an import stores exactly what a user could have typed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "apps/common/area_file/area_code.h"

namespace dz {

// The header every import file starts with and every export writes.
inline constexpr const char* CSV_HEADER[] = {"area_code", "state", "major_city"};

// Fills record (all 20 bytes) from the fields; true when the row is taken, else false
// with the reason, naming the field by its header name.
bool check_row(const std::vector<std::string>& fields, uint8_t (&record)[DZFILE_RECORD_LENGTH],
               std::string& reason);

}  // namespace dz
