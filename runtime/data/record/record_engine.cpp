#include "runtime/data/record/record_engine.h"

#include <cstring>

namespace dz {

int16_t read_description(const char* tag, const uint8_t* stored, int length, file_layout& layout,
                         std::vector<uint8_t>& description) {
    if (!tag || std::strcmp(tag, FORMAT_TAG) != 0 || !stored || parse_file_spec(stored, length, layout) != BS_OK)
        return BS_NOT_DATA_FILE;
    description.assign(stored, stored + length);
    return BS_OK;
}

}  // namespace dz
