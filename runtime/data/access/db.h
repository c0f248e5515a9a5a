// The access layer over btrv: a table of 8 open files known to callers by slot number,
// opening (and creating) keyed files, key choice, status mapping and the record reads,
// inserts, updates and deletes with their position and exact-match rules.
#pragma once
#include <cstdint>

#include "runtime/data/record/btrv.h"

namespace dz {

constexpr int16_t DB_MAX_FILES = 8;
constexpr int DB_SCRATCH = 2048;  // record and key scratch areas: the longest record
constexpr int DB_MAX_KEYS = 64;

// Layer result codes.
constexpr int16_t DB_OK = 0;
constexpr int16_t DB_REPORTED = -1;   // failure already shown to the user
constexpr int16_t DB_NOT_FOUND = -2;  // file not found
constexpr int16_t DB_NOT_OPEN = -3;
constexpr int16_t DB_DIFF_KEY = -4;
constexpr int16_t DB_NO_KEY = -5;  // key value not found
constexpr int16_t DB_DUPLICATE = -6;
constexpr int16_t DB_TOP = -7;
constexpr int16_t DB_END = -8;
constexpr int16_t DB_LOCKED = -9;
constexpr int16_t DB_NO_MORE = -11;  // no more records with the exact key
constexpr int16_t DB_ENTER_VALUE = -90;
constexpr int16_t DB_ESCAPED = -99;  // key selection abandoned

// Open modes.
constexpr int16_t DB_OPEN_CREATE = 1;  // open, create when absent
constexpr int16_t DB_OPEN_EXISTING = 2;
constexpr int16_t DB_OPEN_REPLACE = 3;  // delete, then create

struct key_place {
    int16_t position;  // counted from 1
    int16_t length;
};

struct file_slot {
    uint8_t in_use;
    int16_t key_number;     // counted from 0
    int16_t record_length;  // also the data length of every call on the slot
    uint8_t current;
    char name[15];
    uint8_t* position_block;  // 128 bytes
    uint8_t* key_buffer;
    key_place key_layout[DB_MAX_KEYS];
};

// A field-table entry as the programs pass it; db_open does not read it.
struct db_field {
    const char* name;
    int16_t type;  // 1 integer, 0 text
    int16_t length;
    int16_t word1, word2;
    int16_t position;
};

// Key table: segments of five words (position from 0, length, duplicates 1, type, 1 when
// another segment of the same key follows), ended by a word -1.
[[nodiscard]] int16_t db_open(const char* base_name, int16_t record_length, int16_t open_mode,
                              const int16_t* key_table, int16_t field_count = 0, const db_field* fields = nullptr);
[[nodiscard]] int16_t db_close(int16_t slot);
// The file description db_open sends when it creates a file of this record length and
// key table, for programs that talk to the record manager without the screens: BS_OK, or
// the status db_open would report (27, 28, 73 too many segments, 74 no page size fits).
int16_t db_file_spec(const int16_t* key_table, int16_t record_length, uint8_t (&fspec)[FILE_SPEC_LENGTH]);
[[nodiscard]] int16_t db_set_key(int16_t slot, int16_t key);  // key counted from 1
int16_t db_error(int16_t slot, int16_t status, const char* routine);

[[nodiscard]] int16_t db_reset(int16_t slot, void* record);
[[nodiscard]] int16_t db_get_exact(int16_t slot, void* record);
[[nodiscard]] int16_t db_get_partial(int16_t slot, void* record);
[[nodiscard]] int16_t db_get_next(int16_t slot, void* record);
[[nodiscard]] int16_t db_get_prev(int16_t slot, void* record);
[[nodiscard]] int16_t db_get_last(int16_t slot, void* record);
[[nodiscard]] int16_t db_add(int16_t slot, void* record);
[[nodiscard]] int16_t db_update(int16_t slot, void* record);
[[nodiscard]] int16_t db_delete(int16_t slot);
[[nodiscard]] int16_t db_unlock(int16_t slot);
[[nodiscard]] int16_t db_check_unique(int16_t slot, void* record, int16_t key);
// True when the slot's file is open for reading only: its adds, updates and deletes fail.
bool db_read_only(int16_t slot);
// Makes the file's views for SQL readers where the engine has them (btrv_publish_view),
// for a program that writes; the engine's status, never shown: work goes on without them.
int16_t db_publish_view(int16_t slot, const record_view& view);

// The name the slot's file was opened by ("" for a slot not in use or outside 0..7).
const char* db_name(int16_t slot);

// Closes every file still open and forgets the layer's state. A fresh start, as at program start, for a process that runs many (tests).
void db_layer_reset();

}  // namespace dz
