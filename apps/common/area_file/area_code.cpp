#include "apps/common/area_file/area_code.h"

#include "runtime/base/byte_order.h"

namespace dz {

namespace {
char label_ac[] = "AREA CODE:";
char label_state[] = "STATE:";
char label_city[] = "MAJOR CITY:";
}  // namespace

key_label dzfile_labels[DZFILE_KEY_COUNT] = {
    {label_ac, 1},
    {label_state, 1},
    {label_city, 1},
};

const record_view dzfile_view = {
    "area_codes",
    "area_code_history",
    {{"area_code", true, AC_POS, AC_LEN},
     {"state", false, STATE_POS, STATE_LEN},
     {"major_city", false, CITY_POS, CITY_LEN}},
};

int16_t ac_get(const uint8_t* record) { return static_cast<int16_t>(get_le16(record + AC_POS)); }

void ac_set(uint8_t* record, int16_t code) { put_le16(record + AC_POS, static_cast<uint16_t>(code)); }

int16_t dzfile_open() {
    return db_open(DZFILE_NAME, DZFILE_RECORD_LENGTH, DZFILE_OPEN_MODE, dzfile_keys, DZFILE_FIELD_COUNT,
                   dzfile_fields);
}

}  // namespace dz
