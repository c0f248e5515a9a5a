// DZFILE.DAT through the record manager itself, for a tool without screens: opened (and
// for an import created, with the description the screen programs create it with), the
// stat count, reads in a key's order, adds, replacements under the same record lock as a
// Change, snapshot reads and the engine's integrity check. Results are record-manager
// statuses; status_text words them for a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/record/btrv.h"

namespace dz {

// The wait hook of every command: a wait inside the record manager that lasts is said on
// standard error ("waiting for the server ...", "DZFILE.DAT: in use by ann - waiting ..."),
// so a silent dzfile is not taken for a hung one. It never gives a wait up: Ctrl-C does.
bool say_wait(const btrv_wait_news& news);

// "DZFILE.DAT", the name the programs open.
std::string registry_file_name();

// Words for a record-manager status, as a message line ends with them.
std::string status_text(int16_t status);

class registry {
public:
    registry() = default;
    ~registry();
    registry(const registry&) = delete;
    registry& operator=(const registry&) = delete;

    // BS_OK, BS_FILE_NOT_FOUND when it is absent and create is false, another status, or
    // BS_BAD_RECORD_LENGTH when the file's records are not area-code records.
    int16_t open(bool create);
    void close();

    int16_t record_count(uint32_t& count);
    // While on, the reads see one state of the file and take no wait locks.
    int16_t snapshot(bool on);
    // While on, writes go to the file many in one transaction; off commits them (BS_OK when
    // all are stored, otherwise none of them is).
    int16_t batch(bool on);

    // Reads without locks in the order of key 1..3: BS_OK, BS_END_OF_FILE at the end.
    int16_t first(int16_t key, uint8_t (&record)[DZFILE_RECORD_LENGTH]);
    int16_t next(int16_t key, uint8_t (&record)[DZFILE_RECORD_LENGTH]);

    // The engine's own check of the file: BS_OK, or its status with its words in report.
    int16_t integrity_check(std::string& report);

    // The stored record of an area code, read without a lock: BS_OK or BS_KEY_NOT_FOUND.
    int16_t find(int16_t area_code, uint8_t (&record)[DZFILE_RECORD_LENGTH]);

    // A new record: BS_OK, or BS_DUPLICATE when its area code is stored.
    int16_t add(const uint8_t (&record)[DZFILE_RECORD_LENGTH]);
    // `count` new records one after another in `records` (one round trip to a server):
    // statuses[i] is what add gives for record i; BS_OK when the call went through.
    int16_t add_many(const uint8_t* records, int count, int16_t* statuses);
    enum class outcome : uint8_t { added, replaced, unchanged, deleted, absent };
    // The stored record with the same area code is read with a wait lock, as a Change reads
    // it, then written over unless it holds the same bytes already; a record not stored is
    // added. done tells which it was.
    int16_t replace(const uint8_t (&record)[DZFILE_RECORD_LENGTH], outcome& done);
    // The record of an area code, read with a wait lock as a Delete reads it, is deleted:
    // done is deleted, or absent when no such record is stored (BS_OK all the same).
    int16_t remove(int16_t area_code, outcome& done);

    // The file's history (btrv_history*): whether it is kept, entries newest first from
    // `since` on, and the removal of those before `before`.
    int16_t history_state(bool& on);
    int16_t history(const std::string& since, std::vector<history_entry>& entries);
    int16_t history_prune(const std::string& before, int64_t& removed);
    // The views for SQL readers on the server (dzfile_view), made by a command that writes.
    int16_t publish_view();

    // A revert's steps, under the lock a Change takes: the record of an area code read with
    // a wait lock (BS_KEY_NOT_FOUND when there is none), then written over or deleted, or
    // let go.
    int16_t read_locked(int16_t area_code, uint8_t (&record)[DZFILE_RECORD_LENGTH]);
    int16_t write_locked(const uint8_t (&record)[DZFILE_RECORD_LENGTH]);
    int16_t delete_locked();
    int16_t unlock();

private:
    int16_t read(int16_t op, int16_t key, uint8_t (&record)[DZFILE_RECORD_LENGTH]);

    uint8_t position_block_[POSITION_BLOCK_SIZE] = {};
    uint8_t key_buffer_[MAX_KEY_LENGTH] = {};
    bool open_ = false;
};

}  // namespace dz
