#include "apps/common/record_fields.h"

#include <cstdio>
#include <cstdlib>

#include "apps/common/area_code.h"
#include "runtime/entry/field_entry.h"
#include "runtime/entry/picture.h"
#include "runtime/entry/text.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/keys.h"

namespace dz {

namespace {

constexpr int16_t FIELD_ATTR = 2;
constexpr int16_t AC_WIDTH = 3;
constexpr int16_t HELP_AC = 26;
constexpr int16_t HELP_STATE = 27;
constexpr int16_t HELP_CITY = 28;

char* field_text(uint8_t* record, int pos) { return reinterpret_cast<char*>(record + pos); }
const char* field_text(const uint8_t* record, int pos) {
    return reinterpret_cast<const char*>(record + pos);
}

// A text field: start from its present value, upper-case what was typed, store it padded.
int16_t enter_text(field_place at, uint8_t* record, int pos, int16_t width, int16_t help,
                   const char* type) {
    char value[CITY_LEN + 1];
    str_copy_n(value, field_text(record, pos), width);
    const int16_t exit_key =
        field_entry(at.row, at.col, FIELD_ATTR, width, help, type, value, KEY_ESC, KEY_TAB);
    str_upper(value);
    str_copy_pad(field_text(record, pos), value, width);
    win_put_field(at.row, at.col, FIELD_ATTR, width, value);
    return exit_key;
}

}  // namespace

int16_t enter_ac_at(field_place at, uint8_t* record) {
    // Clipped to the field: codes typed here have at most three digits, but a record
    // written elsewhere may hold any 16-bit value.
    char wide[8];
    std::snprintf(wide, sizeof wide, "%d", ac_get(record));
    char value[AC_WIDTH + 1];
    str_copy_n(value, wide, AC_WIDTH);
    const int16_t exit_key =
        field_entry(at.row, at.col, FIELD_ATTR, AC_WIDTH, HELP_AC, "I", value, KEY_ESC, KEY_TAB);
    ac_set(record, static_cast<int16_t>(std::strtol(value, nullptr, 10)));
    show_ac_at(at, record);
    return exit_key;
}

int16_t enter_state_at(field_place at, uint8_t* record) {
    return enter_text(at, record, STATE_POS, STATE_LEN, HELP_STATE, "A");
}

int16_t enter_city_at(field_place at, uint8_t* record) {
    return enter_text(at, record, CITY_POS, CITY_LEN, HELP_CITY, "AA");
}

int16_t enter_key_field(const record_places& places, int16_t key, uint8_t* record) {
    switch (key) {
    case KEY_AREA_CODE: return enter_ac_at(places.ac, record);
    case KEY_STATE: return enter_state_at(places.state, record);
    default: return enter_city_at(places.city, record);
    }
}

void show_ac_at(field_place at, const uint8_t* record) {
    win_puts(at.row, at.col, FIELD_ATTR, "%s", pic_format(ac_get(record), "ZZZ"));
}

void show_record_at(const record_places& places, const uint8_t* record) {
    show_ac_at(places.ac, record);
    win_put_field(places.state.row, places.state.col, FIELD_ATTR, STATE_LEN,
                  field_text(record, STATE_POS));
    win_put_field(places.city.row, places.city.col, FIELD_ATTR, CITY_LEN,
                  field_text(record, CITY_POS));
}

void blank_fields_at(const record_places& places) {
    win_hline(places.ac.row, places.ac.col, FIELD_ATTR, AC_WIDTH, '_');
    win_hline(places.state.row, places.state.col, FIELD_ATTR, STATE_LEN, '_');
    win_hline(places.city.row, places.city.col, FIELD_ATTR, CITY_LEN, '_');
}

}  // namespace dz
