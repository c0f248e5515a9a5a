// In-place field entry on one row of the current window: typing, insert and overwrite,
// cursor movement, undo and clear, help on F1, validation by the field's type on Enter;
// and the YES/NO control. How the last edit ended is left in last_exit_key (keys.h).
#pragma once
#include <cstdint>
#include <type_traits>

namespace dz {

// Library words, one each for the whole program.
extern int16_t insert_mode;     // 1 insert (initially), 0 overwrite; toggled by KEY_INS
extern int16_t edit_fill_char;  // shown in the empty rest of a field while edited ('_')
extern int16_t edit_fill_attr;  // attribute index of that rest (1)

// The edit buffer holds at most this many characters; a wider field is clipped to it.
inline constexpr int16_t EDIT_MAX = 80;

// A paste into a field replaces its text: its characters are typed in until the field is
// full, the rest dropped with one beep; control characters and line breaks are left out.
// A paste filter lets the caller read the pasted text its own way first: true with the
// text to type instead in out (size bytes with the terminator), false to type the paste.
using paste_filter = bool (*)(const char* pasted, char* out, int16_t size);
// The paste filter of the field entries made while it lives (not of a field opened from one of
// them, as at F1); the one before comes back after.
class field_paste_filter {
public:
    explicit field_paste_filter(paste_filter filter);
    ~field_paste_filter();
    field_paste_filter(const field_paste_filter&) = delete;
    field_paste_filter& operator=(const field_paste_filter&) = delete;

private:
    paste_filter previous_;
};

// Checks an edit text by a field type string as the editor does on Enter, leaving it as
// the editor stores it (blanks trimmed for numbers, a trailing "-" moved to the front, a
// Y/N answer upper-cased). Null when accepted, else the message the editor shows.
// text needs room for at least 2 bytes (an empty "YN" text becomes "N").
const char* field_validate(char* text, const char* type);

// Zero-terminated exit-key lists; the templates below build them from the call's arguments.
int16_t field_entry_list(int16_t row, int16_t col, int16_t attr, int16_t width, int16_t help_topic,
                         const char* type, char* value, const int16_t* exit_keys);
int16_t yes_no_field_list(int16_t row, int16_t col, int16_t attr, int16_t help_topic, int16_t initial,
                          const int16_t* exit_keys);

// field_entry(row, col, attr, width, help, type, value, KEY_ESC, KEY_TAB, 0):
// 0 when Enter ended the edit with a valid value (stored in value), else the exit key
// that ended it (value as on entry, apart from the "0" flag and the default answer).
template <class... Keys>
int16_t field_entry(int16_t row, int16_t col, int16_t attr, int16_t width, int16_t help_topic, const char* type,
                    char* value, Keys... keys) {
    static_assert(((std::is_integral_v<Keys> || std::is_enum_v<Keys>)&&...), "exit keys are key codes");
    const int16_t list[] = {static_cast<int16_t>(keys)..., 0};
    return field_entry_list(row, col, attr, width, help_topic, type, value, list);
}

// yes_no_field(row, col, attr, help, initial, KEY_ESC, 0): 1 for YES, 0 for NO.
template <class... Keys>
int16_t yes_no_field(int16_t row, int16_t col, int16_t attr, int16_t help_topic, int16_t initial, Keys... keys) {
    static_assert(((std::is_integral_v<Keys> || std::is_enum_v<Keys>)&&...), "exit keys are key codes");
    const int16_t list[] = {static_cast<int16_t>(keys)..., 0};
    return yes_no_field_list(row, col, attr, help_topic, initial, list);
}

}  // namespace dz
