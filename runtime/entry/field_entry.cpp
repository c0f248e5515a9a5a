// The field editor: one edit buffer for the whole program, a modal key loop per call,
// validation by type letter on Enter, and the YES/NO control.
#include "runtime/entry/field_entry.h"

#include <cstring>

#include "runtime/entry/text.h"
#include "runtime/screen/clicks.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/help_hook.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"
#include "runtime/screen/window.h"

namespace dz {

int16_t insert_mode = 1;
int16_t edit_fill_char = '_';
int16_t edit_fill_attr = 1;

namespace {

constexpr const char* MSG_REAL_CHAR = "Unacceptable character in Real Number";
constexpr const char* MSG_REAL = "Unacceptable Real Number";
constexpr const char* MSG_REAL_MINUS = "Invalid Real Number ... 2 minus signs";
constexpr const char* MSG_OVERFLOW = "Overflow ... Number Too Large";
constexpr const char* MSG_SIGNED_DIGITS = "Valid Characters are -, 0 thru 9";
constexpr const char* MSG_DIGITS = "Valid Characters are 0 thru 9";
constexpr const char* MSG_LETTERS = "The only characters accepted are A - Z, a - z";
constexpr const char* MSG_ALNUM = "The only characters accepted are A - Z, a - z, 0 - 9, . ";
constexpr const char* MSG_YES_NO = "The only characters accepted are Y, y, N, n";
constexpr const char* MSG_NEGATIVE = "Only a negative number accepted";
constexpr const char* MSG_POSITIVE = "Only a positive number accepted";

// Longest type string looked at; the types in use are a few letters.
constexpr int16_t TYPE_MAX = 15;

struct entry_state {
    char edit[EDIT_MAX + 1] = {};
    paste_filter filter = nullptr;
};
entry_state state;

// Room for a paste as the key layer hands it over (the terminal's is cut to fit).
constexpr int16_t PASTE_ROOM = 257;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_numeric_type(char t) { return t == 'I' || t == 'F' || t == 'L'; }

bool in_list(const int16_t* keys, int16_t key) {
    if (keys == nullptr) return false;
    for (; *keys != 0; ++keys)
        if (*keys == key) return true;
    return false;
}

// Validators return null when the text is accepted, else the message that rejects it.
const char* sign_check(char modifier, bool negative) {
    if (modifier == '+' && negative) return MSG_POSITIVE;
    if (modifier == '-' && !negative) return MSG_NEGATIVE;
    return nullptr;
}

const char* validate_alpha(const char* text, char modifier) {
    if (modifier == 'A') return nullptr;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (modifier == 'N') {
            if (!is_letter(c) && !is_digit(c) && c != ' ' && c != '.') return MSG_ALNUM;
        } else if (!is_letter(c) && c != ' ') {
            return MSG_LETTERS;
        }
    }
    return nullptr;
}

const char* validate_whole(char* text, char modifier, long maximum) {
    str_adjust(text, ADJ_TRIM_LEFT | ADJ_TRIM_RIGHT);
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long magnitude = 0;
    for (; *p; ++p) {
        if (!is_digit(*p)) return modifier == '+' ? MSG_DIGITS : MSG_SIGNED_DIGITS;
        const int d = *p - '0';
        if ((maximum - d) / 10 < magnitude) return MSG_OVERFLOW;
        magnitude = magnitude * 10 + d;
    }
    return sign_check(modifier, negative);
}

const char* validate_real(char* text, char modifier) {
    str_adjust(text, ADJ_TRIM_LEFT | ADJ_TRIM_RIGHT);
    const char lead = (text[0] == '+' || text[0] == '-') ? text[0] : 0;
    const char* p = text + (lead ? 1 : 0);
    int digits = 0;
    while (is_digit(*p)) ++p, ++digits;
    // After the whole digits only a "." or the end may come; a trailing "-" follows a ".".
    if (*p != '\0' && *p != '.') return MSG_REAL_CHAR;
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) ++p, ++digits;
    }
    if (digits == 0) return MSG_REAL;
    const bool trailing = *p == '-';
    if (trailing) ++p;
    if (*p != '\0') return MSG_REAL_CHAR;
    if (trailing && lead == '-') return MSG_REAL_MINUS;
    // "+1.5-" would become "-+1.5": two signs are not a number.
    if (trailing && lead == '+') return MSG_REAL_CHAR;
    if (trailing) {
        const size_t len = std::strlen(text);
        std::memmove(text + 1, text, len - 1);
        text[0] = '-';
    }
    return sign_check(modifier, trailing || lead == '-');
}

const char* validate_yes_no(char* text, char modifier) {
    if (text[0] != '\0') text[1] = '\0';
    switch (text[0]) {
        case 'Y':
        case 'y':
        case 'N':
        case 'n': text[0] = static_cast<char>(text[0] & ~0x20); return nullptr;
        case '\0':
            if (modifier == 'Y' || modifier == 'N') {
                text[0] = modifier;
                text[1] = '\0';
                return nullptr;
            }
            return MSG_YES_NO;
        default: return MSG_YES_NO;
    }
}

const char* validate(char* text, char type, char modifier) {
    switch (type) {
        case 'A': return validate_alpha(text, modifier);
        case 'I': return validate_whole(text, modifier, 32767L);
        case 'L': return validate_whole(text, modifier, 2147483647L);
        case 'F': return validate_real(text, modifier);
        case 'Y': return validate_yes_no(text, modifier);
        default: return nullptr;
    }
}

struct parsed_type {
    char upper[TYPE_MAX + 1];
    bool fixed;
    char default_answer;
    bool clear_first;
    char letter;
    char modifier;
};

parsed_type parse_type(const char* type) {
    parsed_type p{};
    str_upper(str_copy_n(p.upper, type, TYPE_MAX));
    p.fixed = std::strchr(p.upper, 'R') != nullptr;
    if (const char* y = std::strchr(p.upper, 'Y'); y && (y[1] == 'Y' || y[1] == 'N')) p.default_answer = y[1];
    p.clear_first = std::strchr(p.upper, '0') != nullptr;
    const char* t = p.upper;
    while (*t == '0' || *t == 'R') ++t;
    p.letter = *t;
    p.modifier = p.letter ? t[1] : '\0';
    return p;
}

// One field being edited: its place, width and the edit text's length and cursor.
struct field {
    int16_t row, col, attr, width;
    int16_t len = 0, pos = 0;
    char* text;

    void draw_all() const {
        win_put_n(row, col, attr, len, text);
        win_hline(row, static_cast<int16_t>(col + len), edit_fill_attr, static_cast<int16_t>(width - len),
                  static_cast<uint8_t>(edit_fill_char));
    }
    void draw_from_cursor() const {
        win_put_n(row, static_cast<int16_t>(col + pos), attr, static_cast<int16_t>(len - pos), text + pos);
    }
    void fill_after_end() const {
        win_putc(row, static_cast<int16_t>(col + len), edit_fill_attr, static_cast<uint8_t>(edit_fill_char));
    }
    int16_t end_position() const { return len < width ? len : static_cast<int16_t>(width - 1); }

    void type_char(char c) {
        const bool room = insert_mode ? len < width : len <= width;
        if (!room || pos >= width) {
            beep();
            return;
        }
        if (insert_mode) {
            std::memmove(text + pos + 1, text + pos, static_cast<size_t>(len - pos) + 1);
            ++len;
        } else if (pos == len) {
            text[len + 1] = '\0';
            ++len;
        }
        text[pos] = c;
        win_put_n(row, col, attr, len, text);
        if (pos < width - 1) ++pos;
    }
    void remove_at(int16_t at) {
        std::memmove(text + at, text + at + 1, static_cast<size_t>(len - at));
        --len;
    }
    void backspace() {
        if (len == 0) return;
        if (pos > 0) --pos;
        remove_at(pos);
        draw_from_cursor();
        fill_after_end();
    }
    // With the cursor just past the end the last character goes, as the screen shows.
    // A paste: the field's text goes, the printable characters are typed in while there is
    // room, and a paste that brings more than fits beeps once. A paste of nothing printable
    // leaves the field alone.
    void paste(const char* pasted, paste_filter filter) {
        char kept[PASTE_ROOM];
        int n = 0;
        for (const char* p = pasted; *p && n < PASTE_ROOM - 1; ++p)
            if (*p >= 32 && *p <= 126) kept[n++] = *p;
        kept[n] = '\0';
        char filtered[PASTE_ROOM];
        const char* typed = kept;
        if (filter && filter(kept, filtered, PASTE_ROOM)) typed = filtered;
        if (*typed == '\0') return;
        text[0] = '\0';
        len = pos = 0;
        win_hline(row, col, edit_fill_attr, width, static_cast<uint8_t>(edit_fill_char));
        for (const char* p = typed; *p; ++p) {
            if (*p < 32 || *p > 126) continue;
            if (len >= width) {
                beep();
                break;
            }
            type_char(*p);
        }
    }
    void del() {
        if (len == 0) return;
        const int16_t at = pos < len ? pos : static_cast<int16_t>(len - 1);
        remove_at(at);
        win_put_n(row, static_cast<int16_t>(col + at), attr, static_cast<int16_t>(len - at), text + at);
        if (pos >= len && pos != 0) --pos;
        fill_after_end();
    }
};

}  // namespace

field_paste_filter::field_paste_filter(paste_filter filter) : previous_(state.filter) { state.filter = filter; }
field_paste_filter::~field_paste_filter() { state.filter = previous_; }

const char* field_validate(char* text, const char* type) {
    const parsed_type pt = parse_type(type);
    return validate(text, pt.letter, pt.modifier);
}

int16_t field_entry_list(int16_t row, int16_t col, int16_t attr, int16_t width, int16_t help_topic,
                         const char* type, char* value, const int16_t* exit_keys) {
    if (width > EDIT_MAX) width = EDIT_MAX;
    if (width < 1) width = 1;

    const parsed_type pt = parse_type(type);
    const bool fixed = pt.fixed;
    const char default_answer = pt.default_answer;
    const char type_letter = pt.letter;
    if (pt.clear_first) value[0] = '\0';

    char* edit = state.edit;
    // A terminated value longer than the field is cut to it, so screen and text agree.
    str_copy_n(edit, value, width);

    const int16_t saved_shape = cursor_shape(1);
    cursor_shape(0);
    // The filter is this field's: a field opened from it (its help's editor name) has none.
    const paste_filter filter = state.filter;
    state.filter = nullptr;

    field f{row, col, attr, width, 0, 0, edit};
    for (bool accepted = false; !accepted;) {
        f.pos = 0;
        f.len = static_cast<int16_t>(std::strlen(edit));
        if (is_numeric_type(type_letter) && std::strcmp(edit, "0") == 0) {
            edit[0] = '\0';
            f.len = 0;
        }
        f.draw_all();
        cursor_shape(1);

        for (bool done = false; !done;) {
            win_set_cursor(row, static_cast<int16_t>(col + f.pos));
            char pasted[PASTE_ROOM];
            const int16_t key = get_key_or_paste(pasted, PASTE_ROOM);
            if (key == KEY_PASTE) {
                f.paste(pasted, filter);
                continue;
            }
            if (key != 0 && in_list(exit_keys, key)) {
                last_exit_key = key;
                goto finish;
            }
            if (key >= 32 && key <= 126) {
                f.type_char(static_cast<char>(key));
                continue;
            }
            switch (key) {
                case KEY_ENTER:
                    if (f.len == 0 && is_numeric_type(type_letter)) {
                        std::strcpy(edit, "0");
                        f.len = 1;
                    }
                    done = true;
                    break;
                case KEY_BS: f.backspace(); break;
                case KEY_DEL: f.del(); break;
                case KEY_F1: {
                    // A field opened from the help (the editor's name) uses the one edit buffer.
                    char typed[sizeof state.edit];
                    std::memcpy(typed, edit, sizeof typed);
                    help_show(help_topic);
                    std::memcpy(edit, typed, sizeof typed);
                    screen_update();
                    break;
                }
                case KEY_LEFT:
                    if (f.len == 0) break;
                    f.pos = f.pos == 0 ? f.end_position() : static_cast<int16_t>(f.pos - 1);
                    break;
                case KEY_RIGHT:
                    f.pos = (f.pos + 1 >= f.len || f.pos + 1 >= width) ? 0 : static_cast<int16_t>(f.pos + 1);
                    break;
                case KEY_HOME: f.pos = 0; break;
                case KEY_END: f.pos = f.end_position(); break;
                case KEY_UP:
                    str_copy_n(edit, value, width);
                    f.len = static_cast<int16_t>(std::strlen(edit));
                    f.pos = 0;
                    f.draw_all();
                    cursor_shape(1);
                    break;
                case KEY_DOWN:
                    edit[0] = '\0';
                    f.len = 0;
                    f.pos = 0;
                    win_hline(row, col, edit_fill_attr, width, static_cast<uint8_t>(edit_fill_char));
                    break;
                case KEY_INS: insert_mode = insert_mode ? 0 : 1; break;
                default: break;
            }
        }
        if (const char* message = validate(edit, type_letter, pt.modifier))
            pause_message("%s", message);
        else
            accepted = true;
    }
    last_exit_key = 0;
    if (fixed)
        str_copy_pad(value, edit, width);
    else
        str_copy_n(value, edit, width);

finish:
    if (value[0] == '\0' && default_answer != 0) {
        value[0] = default_answer;
        if (!fixed && width > 0) value[1] = '\0';
    }
    const int16_t shown = win_put_n(row, col, attr, width, value);
    win_hline(row, static_cast<int16_t>(col + shown), 1, static_cast<int16_t>(width - shown), ' ');
    cursor_shape(saved_shape);
    state.filter = filter;
    return last_exit_key;
}

int16_t yes_no_field_list(int16_t row, int16_t col, int16_t attr, int16_t help_topic, int16_t initial,
                          const int16_t* exit_keys) {
    const int16_t saved_shape = cursor_shape(1);
    bool yes = initial != 0;
    int16_t key = 0;
    click_map clicks;
    clicks.add(row, col, 3, KEY_ENTER);  // a click on the answer shown takes it
    for (;;) {
        win_put_field(row, col, attr, 3, yes ? "YES" : "NO");
        win_set_cursor(row, col);
        key = get_key(clicks);
        if (key == 'Y' || key == 'y') {
            yes = true;
            break;
        }
        if (key == 'N' || key == 'n') {
            yes = false;
            break;
        }
        if (key == KEY_ENTER) break;
        if (key == ' ') {
            yes = !yes;
            continue;
        }
        if (key == KEY_F1) {
            help_show(help_topic);
            screen_update();
            continue;
        }
        if (key != 0 && in_list(exit_keys, key)) break;
    }
    last_exit_key = key;
    cursor_shape(saved_shape);
    win_put_field(row, col, attr, 3, yes ? "YES" : "NO");
    return yes ? 1 : 0;
}

}  // namespace dz
