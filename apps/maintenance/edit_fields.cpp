#include "apps/maintenance/edit.h"
#include "runtime/screen/keys.h"

namespace dz {

int16_t enter_ac() { return enter_ac_at(edit_places.ac, edit_record); }
int16_t enter_state() { return enter_state_at(edit_places.state, edit_record); }
int16_t enter_city() { return enter_city_at(edit_places.city, edit_record); }

int16_t maintenance::enter_search_value(int16_t key) { return enter_key_field(edit_places, key, edit_record); }

int16_t next_field(int16_t exit_key, int16_t field) {
    if (exit_key == KEY_TAB) return static_cast<int16_t>(field - 1);
    if (exit_key == KEY_ESC) return -1;
    return static_cast<int16_t>(field + 1);
}

}  // namespace dz
