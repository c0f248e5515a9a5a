// The area-code record (20 bytes) of the data file DZFILE and the tables every data
// program hands to the access layer and to key selection: key table, key label list and
// field table.
#pragma once
#include <cstdint>
#include "runtime/data/access/db.h"
#include "runtime/data/access/key_select.h"

namespace dz {

constexpr const char* DZFILE_NAME = "DZFILE";
constexpr int16_t DZFILE_RECORD_LENGTH = 20;
constexpr int16_t DZFILE_OPEN_MODE = DB_OPEN_CREATE;

// Record layout: positions and lengths of the fields.
constexpr int AC_POS = 0;  // 16-bit signed, low byte first
constexpr int AC_LEN = 2;
constexpr int STATE_POS = 2;  // two characters, zero-filled, no terminator
constexpr int STATE_LEN = 2;
constexpr int CITY_POS = 4;  // fifteen characters, zero-filled, no terminator
constexpr int CITY_LEN = 15;
constexpr int RECORD_END_POS = 19;  // always 0: ends the city when read as a string

// Keys numbered from 1 as the programs pass them to db_set_key.
constexpr int16_t BY_AREA_CODE = 1;
constexpr int16_t BY_STATE = 2;
constexpr int16_t BY_CITY = 3;
constexpr int16_t DZFILE_KEY_COUNT = 3;
constexpr int16_t DZFILE_FIELD_COUNT = 3;

// (position from 0, length, duplicates, type, continuation) per segment, then -1.
// clang-format off
inline constexpr int16_t dzfile_keys[] = {
    0, 2, 0, 1, 0,
    2, 2, 1, 0, 0,
    4, 15, 1, 0, 0,
    -1,
};
// clang-format on

inline constexpr db_field dzfile_fields[DZFILE_FIELD_COUNT] = {
    {"ac", 1, 2, 0, 0, 0},
    {"state", 0, 2, 0, 0, 2},
    {"majorcity", 0, 15, 0, 0, 4},
};

// The key label list ("AREA CODE:", "STATE:", "MAJOR CITY:"), writable as key_select
// requires; its texts are also the field labels of the maintenance form.
extern key_label dzfile_labels[DZFILE_KEY_COUNT];

// The records as SQL reporting tools read them on the server: area_codes (area_code,
// state, major_city) and area_code_history, made by the programs that write.
extern const record_view dzfile_view;

// The record buffer's fields.
int16_t ac_get(const uint8_t* record);
void ac_set(uint8_t* record, int16_t code);

// Opens DZFILE.DAT in the current directory (created empty when absent) with the tables
// above; the slot number or a negative layer result.
int16_t dzfile_open();

}  // namespace dz
