#include "apps/common/area_file/record_fields.h"

#include <cstdio>
#include <cstdlib>

#include "apps/common/area_file/area_code.h"
#include "runtime/entry/field_entry.h"
#include "runtime/entry/nanp_number.h"
#include "runtime/entry/picture.h"
#include "runtime/entry/text.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/keys.h"

namespace dz {

namespace {

constexpr int16_t FIELD_ATTR = 2;
constexpr field_rule rules[DZFILE_KEY_COUNT] = {
    {3, "I", 26},
    {STATE_LEN, "A", 27},
    {CITY_LEN, "AA", 28},
};
constexpr int text_pos[DZFILE_KEY_COUNT] = {AC_POS, STATE_POS, CITY_POS};

char* field_text(uint8_t* record, int pos) { return reinterpret_cast<char*>(record + pos); }
const char* field_text(const uint8_t* record, int pos) { return reinterpret_cast<const char*>(record + pos); }

int16_t key_index(int16_t key) { return key >= BY_AREA_CODE && key <= BY_CITY ? key - 1 : BY_CITY - 1; }

// An accepted text into its field, as the form keeps it.
void store_text(int16_t key, char* value, uint8_t* record) {
    if (key == BY_AREA_CODE) {
        ac_set(record, static_cast<int16_t>(std::strtol(value, nullptr, 10)));
        return;
    }
    str_upper(value);
    str_copy_pad(field_text(record, text_pos[key_index(key)]), value, rules[key_index(key)].width);
}

// A text field: start from its present value, upper-case what was typed, store it padded.
int16_t enter_text(field_place at, uint8_t* record, int16_t key) {
    const field_rule& rule = rules[key_index(key)];
    const int pos = text_pos[key_index(key)];
    char value[CITY_LEN + 1];
    str_copy_n(value, field_text(record, pos), rule.width);
    const int16_t exit_key =
        field_entry(at.row, at.col, FIELD_ATTR, rule.width, rule.help_topic, rule.type, value, KEY_ESC, KEY_TAB);
    store_text(key, value, record);
    win_put_field(at.row, at.col, FIELD_ATTR, rule.width, value);
    return exit_key;
}

}  // namespace

const field_rule& rule_of(int16_t key) { return rules[key_index(key)]; }

const char* take_field_text(int16_t key, const char* text, uint8_t* record) {
    const field_rule& rule = rule_of(key);
    static char too_long[40];
    if (str_len_n(text, static_cast<int16_t>(rule.width + 1)) > rule.width) {
        std::snprintf(too_long, sizeof too_long, "more than %d characters", rule.width);
        return too_long;
    }
    char value[CITY_LEN + 2];
    str_copy_n(value, text, rule.width);
    if (const char* why = field_validate(value, rule.type)) return why;
    store_text(key, value, record);
    return nullptr;
}

namespace {

// A pasted telephone number, in any form people write one, is its area code here.
bool area_code_of_paste(const char* pasted, char* out, int16_t size) {
    int16_t code = 0;
    if (!nanp_area_code(pasted, code)) return false;
    std::snprintf(out, static_cast<size_t>(size), "%d", code);
    return true;
}

}  // namespace

int16_t enter_ac_at(field_place at, uint8_t* record) {
    // Clipped to the field: codes typed here have at most three digits, but a record
    // written elsewhere may hold any 16-bit value.
    const field_rule& rule = rules[0];
    char wide[8];
    std::snprintf(wide, sizeof wide, "%d", ac_get(record));
    char value[8];
    str_copy_n(value, wide, rule.width);
    const field_paste_filter numbers(area_code_of_paste);
    const int16_t exit_key =
        field_entry(at.row, at.col, FIELD_ATTR, rule.width, rule.help_topic, rule.type, value, KEY_ESC, KEY_TAB);
    store_text(BY_AREA_CODE, value, record);
    show_ac_at(at, record);
    return exit_key;
}

int16_t enter_state_at(field_place at, uint8_t* record) { return enter_text(at, record, BY_STATE); }

int16_t enter_city_at(field_place at, uint8_t* record) { return enter_text(at, record, BY_CITY); }

int16_t enter_key_field(const record_places& places, int16_t key, uint8_t* record) {
    switch (key) {
        case BY_AREA_CODE: return enter_ac_at(places.ac, record);
        case BY_STATE: return enter_state_at(places.state, record);
        default: return enter_city_at(places.city, record);
    }
}

void show_ac_at(field_place at, const uint8_t* record) {
    win_puts(at.row, at.col, FIELD_ATTR, "%s", pic_format(ac_get(record), "ZZZ"));
}

void show_record_at(const record_places& places, const uint8_t* record) {
    show_ac_at(places.ac, record);
    win_put_field(places.state.row, places.state.col, FIELD_ATTR, STATE_LEN, field_text(record, STATE_POS));
    win_put_field(places.city.row, places.city.col, FIELD_ATTR, CITY_LEN, field_text(record, CITY_POS));
}

void blank_fields_at(const record_places& places) {
    win_hline(places.ac.row, places.ac.col, FIELD_ATTR, rules[0].width, '_');
    win_hline(places.state.row, places.state.col, FIELD_ATTR, STATE_LEN, '_');
    win_hline(places.city.row, places.city.col, FIELD_ATTR, CITY_LEN, '_');
}

}  // namespace dz
