// The rules of a walk through a keyed file that every engine keeps: where an open file
// stands, what a read asks for and when it is refused, and what the caller gets back.
// The place (key, encoded value, sequence) outlives its record, so next and previous go
// on from where a record stood after another user deleted it.
#pragma once
#include <cstdint>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/file_layout.h"
#include "runtime/data/record/key_encoding.h"

namespace dz {

enum read_kind { READ_FIRST, READ_LAST, READ_EQUAL, READ_GE, READ_NEXT, READ_PREV, READ_KINDS };

// The read an operation (without its lock bias) asks for; false for any other operation.
bool read_kind_of(int16_t op, read_kind& kind);

// A record as an engine's read found it: its id, its place in the key read by, its bytes.
struct found_record {
    int64_t id = 0;
    key_bytes k;
    int64_t s = 0;  // sequence among duplicates (0 in a unique key)
    uint8_t rec[MAX_RECORD_LENGTH];
};

void copy_record(found_record& to, const found_record& from, int16_t record_length);

struct record_position {
    bool positioned = false;  // a place to go on from
    bool on_record = false;   // and its record is there to update or delete
    int16_t key = 0;
    key_bytes k;
    int64_t s = 0;
    int64_t id = 0;

    void stand_on(int16_t key_number, const key_bytes& value, int64_t sequence, int64_t record_id) {
        positioned = on_record = true;
        key = key_number;
        k = value;
        s = sequence;
        id = record_id;
    }
};

// A read checked and ready: the place it searches from and its status when nothing is there.
struct read_request {
    read_kind kind = READ_FIRST;
    int16_t key = 0;
    key_bytes search;  // the encoded search value (equal, greater or equal) or the place
    int64_t search_s = 0;
    int16_t not_found = BS_END_OF_FILE;
};

// Checks a read against the file and its position: BS_OK with `out` set, or the status
// that refuses it (6 key number, 8 no position, 7 another key, 22 no data buffer,
// 21 no key buffer).
int16_t start_read(const record_position& at, const file_layout& layout, read_kind kind, int16_t key,
                   const void* data, const int16_t* data_length, const void* key_buffer, read_request& out);

// Gives the caller the record a read found: as much of it as the data buffer holds and
// that length, its key value in the key buffer, the file's new position. BS_OK, or
// BS_BUFFER_SHORT when the record was cut.
int16_t give_record(record_position& at, const file_layout& layout, const read_request& read,
                    const found_record& row, void* data, int16_t* data_length, void* key_buffer);

// Writes the key value of `record` for `key` into the key buffer (when there is one).
void reply_key(const file_layout& layout, int key, const uint8_t* record, void* key_buffer);

}  // namespace dz
