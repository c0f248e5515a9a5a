#include "apps/file/row_check.h"

#include <cstdio>
#include <cstring>

#include "apps/common/area_file/record_fields.h"
#include "runtime/entry/code_page.h"

namespace dz {

namespace {

// 'x' (U+0078); a control character only by its number, since printed it would act.
std::string character_name(const std::string& text, const utf8_conversion& c) {
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c.character));
    if (c.character < 0x20 || c.character == 0x7F || (c.character >= 0x80 && c.character < 0xA0))
        return std::string("control character ") + number;
    return "'" + text.substr(c.at, c.length) + "' (" + number + ")";
}

}  // namespace

bool check_row(const std::vector<std::string>& fields, uint8_t (&record)[DZFILE_RECORD_LENGTH],
               std::string& reason) {
    std::memset(record, 0, sizeof record);
    if (fields.size() != DZFILE_FIELD_COUNT) {
        reason = "expected 3 fields, found " + std::to_string(fields.size());
        return false;
    }
    for (int16_t key = BY_AREA_CODE; key <= BY_CITY; ++key) {
        const std::string& text = fields[static_cast<size_t>(key - 1)];
        const std::string name = CSV_HEADER[key - 1];
        std::string cp437;
        const utf8_conversion conv = utf8_to_cp437(text, cp437);
        if (conv.result == utf8_conversion::invalid_utf8) {
            reason = name + ": not valid UTF-8";
            return false;
        }
        if (conv.result == utf8_conversion::no_place) {
            reason = name + ": " + character_name(text, conv) + " has no place in the screens' code page";
            return false;
        }
        // The form takes an empty area code as 0; in a file it is far more likely a slip.
        if (key == BY_AREA_CODE && cp437.find_first_not_of(' ') == std::string::npos) {
            reason = name + ": missing";
            return false;
        }
        if (const char* why = take_field_text(key, cp437.c_str(), record)) {
            reason = name + ": " + why;
            return false;
        }
        if (key == BY_AREA_CODE && cp437.find_first_of("0123456789") == std::string::npos) {
            reason = name + ": no digits";
            return false;
        }
    }
    return true;
}

}  // namespace dz
