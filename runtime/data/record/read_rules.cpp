#include "runtime/data/record/read_rules.h"

#include <cstring>

namespace dz {

bool read_kind_of(int16_t op, read_kind& kind) {
    switch (op) {
        case B_GET_EQUAL: kind = READ_EQUAL; return true;
        case B_GET_NEXT: kind = READ_NEXT; return true;
        case B_GET_PREV: kind = READ_PREV; return true;
        case B_GET_GE: kind = READ_GE; return true;
        case B_GET_FIRST: kind = READ_FIRST; return true;
        case B_GET_LAST: kind = READ_LAST; return true;
        default: return false;
    }
}

void copy_record(found_record& to, const found_record& from, int16_t record_length) {
    to.id = from.id;
    to.s = from.s;
    to.k.length = from.k.length;
    std::memcpy(to.k.bytes, from.k.bytes, static_cast<size_t>(from.k.length));
    std::memcpy(to.rec, from.rec, static_cast<size_t>(record_length));
}

int16_t start_read(const record_position& at, const file_layout& layout, read_kind kind, int16_t key,
                   const void* data, const int16_t* data_length, const void* key_buffer, read_request& out) {
    if (key < 0 || key >= static_cast<int>(layout.keys.size())) return BS_BAD_KEY_NUMBER;
    const bool walk = kind == READ_NEXT || kind == READ_PREV;
    if (walk) {
        if (!at.positioned) return BS_NO_POSITION;
        if (key != at.key) return BS_DIFFERENT_KEY;
    }
    if (!data || !data_length) return BS_BUFFER_SHORT;
    out.kind = kind;
    out.key = key;
    out.search.length = 0;
    if (kind == READ_EQUAL || kind == READ_GE) {
        if (!key_buffer) return BS_KEY_BUFFER_SHORT;
        encode_key(layout.keys[static_cast<size_t>(key)], static_cast<const uint8_t*>(key_buffer), out.search);
    } else if (walk) {
        out.search = at.k;
    }
    out.search_s = at.s;
    out.not_found = kind == READ_EQUAL ? BS_KEY_NOT_FOUND : BS_END_OF_FILE;
    return BS_OK;
}

int16_t give_record(record_position& at, const file_layout& layout, const read_request& read,
                    const found_record& row, void* data, int16_t* data_length, void* key_buffer) {
    const int16_t reclen = layout.record_length;
    const int16_t room = *data_length;
    const int16_t n = room < reclen ? room : reclen;
    std::memcpy(data, row.rec, static_cast<size_t>(n > 0 ? n : 0));
    *data_length = n > 0 ? n : 0;
    at.stand_on(read.key, row.k, row.s, row.id);
    reply_key(layout, read.key, row.rec, key_buffer);
    return room < reclen ? BS_BUFFER_SHORT : BS_OK;
}

void reply_key(const file_layout& layout, int key, const uint8_t* record, void* key_buffer) {
    if (!key_buffer) return;
    key_bytes v;
    key_value(layout.keys[static_cast<size_t>(key)], record, v);
    std::memcpy(key_buffer, v.bytes, static_cast<size_t>(v.length));
}

}  // namespace dz
