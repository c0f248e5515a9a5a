// Typing and showing the three fields of the area-code record in place on a screen: the
// area code through "ZZZ", the state and the city upper-cased into their padded fields.
// The inquiry list and the maintenance form use them at their own positions.
#pragma once
#include <cstdint>

namespace dz {

struct field_place {
    int16_t row;
    int16_t col;
};

// Where a program shows the three fields (area code, state, major city).
struct record_places {
    field_place ac;
    field_place state;
    field_place city;
};

// The form's rules, shared by every way into the file: a field takes at most width
// characters, checked by its field type as the field editor checks it on Enter.
struct field_rule {
    int16_t width;
    const char* type;
    int16_t help_topic;
};
// The rule of key 1, 2 or 3's field.
const field_rule& rule_of(int16_t key);

// A text as the form takes it into key 1, 2 or 3's field of record: checked by the rule,
// then stored (the area code as its number, texts upper-cased and zero-padded). Null
// when taken, else why not (the field editor's message or "more than N characters").
const char* take_field_text(int16_t key, const char* text, uint8_t* record);

// One field entry in attribute index 2 with the exit keys Esc and Tab; the record field
// takes the value (unchanged after an exit key) and is shown again. Returns last_exit_key.
int16_t enter_ac_at(field_place at, uint8_t* record);
int16_t enter_state_at(field_place at, uint8_t* record);
int16_t enter_city_at(field_place at, uint8_t* record);
// The entry of key 1, 2 or 3's field.
int16_t enter_key_field(const record_places& places, int16_t key, uint8_t* record);

// The record's fields in attribute index 2.
void show_ac_at(field_place at, const uint8_t* record);
void show_record_at(const record_places& places, const uint8_t* record);
// "_" placeholders over the three fields in attribute index 2.
void blank_fields_at(const record_places& places);

}  // namespace dz
