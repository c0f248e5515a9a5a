// North American telephone numbers as people write and paste them ("+1 512 555 1234",
// "(512) 555-1234", "512.555.1234", "1-512-555-1234", "5125551234") or a bare area code
// ("512"), read down to their area code. Pure: no state, no screen, no file.
#pragma once
#include <cstdint>
#include <string_view>

namespace dz {

// The area code of text (blanks around it ignored): true with area_code set for a number
// of ten digits (eleven with the country code 1) whose area code and exchange begin with
// 2 to 9, or a bare area code of one to three digits (a registry may hold any code its
// form takes); false for anything else, area_code untouched.
bool nanp_area_code(std::string_view text, int16_t& area_code);

}  // namespace dz
