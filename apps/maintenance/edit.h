// DZEDIT: the maintenance program. A framed screen with a small record form, a bar menu of
// Add, Change, Delete, Inquire and eXit, and the four commands on the one record buffer.
#pragma once
#include <cstdint>

#include "apps/common/area_file/record_fields.h"

namespace dz {

// The slot of DZFILE and the record buffer shared by every command.
extern int16_t edit_slot;
extern uint8_t edit_record[20];
// Where the form shows the area code, the state and the city.
inline constexpr record_places edit_places = {{11, 37}, {11, 51}, {13, 38}};

void edit_start();
void edit_open_files();
void edit_close_files();

void edit_title();
void edit_screen();
void edit_blank_fields();
void edit_show_record();
void edit_clear_record();

void edit_command_loop();

void cmd_add();
void cmd_change();
void cmd_delete();
void cmd_inquire();

// Field entries on the form; each returns last_exit_key.
int16_t enter_ac();
int16_t enter_state();
int16_t enter_city();
// Each program has its own search-value entry, so the name is the program's: one binary
// linking both never mixes them up.
namespace maintenance {
int16_t enter_search_value(int16_t key);
}

// KEY_TAB: the field before; KEY_ESC: -1; anything else (Enter): the field after.
int16_t next_field(int16_t exit_key, int16_t field);

// The key selection of Change, Delete and Inquire; the chosen key becomes the slot's
// current key. false when the user escaped.
bool choose_key(int16_t& key, int16_t& match_type);
// The read that follows a search value: Enter searches (exact or partial by match type),
// Tab reads the record before the present position. The layer result.
int16_t search_read(int16_t exit_key, int16_t match_type);

enum class search_end : uint8_t { found, failed, escaped };
// One search of Change and Delete: the placeholders, the search value, the read and the
// record shown. A failed read's message has been confirmed; after Esc the placeholders are
// back. A found record holds the read's lock.
search_end search_record(int16_t key, int16_t match_type);

int16_t add_fields();
int16_t check_area_code(int16_t exit_key, int16_t field);
int16_t change_fields();
int16_t confirm_delete();
int16_t prompt_next_prev();
// The yes/no question on screen row 24: 1 for YES, 0 for NO.
int16_t ask_yes_no(int16_t help_topic, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace dz
