#include "apps/file/registry.h"

#include <cstring>

#include "runtime/base/byte_order.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/engine_choice.h"

namespace dz {

namespace {

struct status_word {
    int16_t status;
    const char* text;
};

// The statuses a tool run can meet, in words a shell user knows.
constexpr status_word status_words[] = {
    {BS_IO_ERROR, "Input/output error"},
    {BS_NOT_OPEN, "file not open"},
    {BS_KEY_NOT_FOUND, "record not found"},
    {BS_DUPLICATE, "duplicate key value"},
    {BS_NOT_STARTED, "the record manager cannot start"},
    {BS_BAD_RECORD_LENGTH, "not a file of area-code records"},
    {BS_NOT_DATA_FILE, "not a data file"},
    {BS_ACCESS_DENIED, "Permission denied"},
    {BS_RECORD_IN_USE, "record in use by another user"},
    {BS_FILE_IN_USE, "file in use by another user"},
};

}  // namespace

std::string registry_file_name() { return std::string(DZFILE_NAME) + ".DAT"; }

std::string status_text(int16_t status) {
    // The cause, where the record manager can name it ("the directory is read-only", the
    // server's own words): said here, it is not said again when the program ends.
    if (std::string why = btrv_failure_reason(); !why.empty()) {
        btrv_failure_reason_told();
        return why;
    }
    // A missing file reads as every other tool says it; the rest keep their number.
    if (status == BS_FILE_NOT_FOUND) return "No such file or directory";
    for (const auto& w : status_words)
        if (w.status == status) return std::string(w.text) + " (status " + std::to_string(status) + ")";
    return "record manager status " + std::to_string(status);
}

registry::~registry() { close(); }

int16_t registry::open(bool create) {
    close();
    use_engine_choice();
    std::string name = registry_file_name();
    int16_t len = DZFILE_RECORD_LENGTH;
    int16_t st = btrv(B_OPEN, position_block_, nullptr, &len, name.data(), 0);
    if (st == BS_FILE_NOT_FOUND && create) {
        uint8_t fspec[FILE_SPEC_LENGTH];
        st = db_file_spec(dzfile_keys, DZFILE_RECORD_LENGTH, fspec);
        int16_t spec_len = FILE_SPEC_LENGTH;
        if (st == BS_OK) st = btrv(B_CREATE, position_block_, fspec, &spec_len, name.data(), 0);
        len = DZFILE_RECORD_LENGTH;
        if (st == BS_OK) st = btrv(B_OPEN, position_block_, nullptr, &len, name.data(), 0);
    }
    if (st != BS_OK) return st;
    open_ = true;
    // The screen programs refuse a file of other records the same way.
    uint8_t fspec[FILE_SPEC_LENGTH];
    int16_t spec_len = FILE_SPEC_LENGTH;
    st = btrv(B_STAT, position_block_, fspec, &spec_len, key_buffer_, 0);
    if (st == BS_OK && get_le16(fspec) != DZFILE_RECORD_LENGTH) st = BS_BAD_RECORD_LENGTH;
    if (st != BS_OK) close();
    return st;
}

void registry::close() {
    if (!open_) return;
    int16_t len = DZFILE_RECORD_LENGTH;
    (void)btrv(B_CLOSE, position_block_, nullptr, &len, nullptr, 0);  // nothing is left to save
    open_ = false;
}

int16_t registry::record_count(uint32_t& count) {
    uint8_t fspec[FILE_SPEC_LENGTH];
    int16_t len = FILE_SPEC_LENGTH;
    const int16_t st = btrv(B_STAT, position_block_, fspec, &len, key_buffer_, 0);
    if (st == BS_OK) std::memcpy(&count, fspec + 6, 4);
    return st;
}

int16_t registry::snapshot(bool on) { return btrv_snapshot(position_block_, on); }

int16_t registry::batch(bool on) { return btrv_batch(position_block_, on); }

int16_t registry::read(int16_t op, int16_t key, uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    int16_t len = DZFILE_RECORD_LENGTH;
    return btrv(op, position_block_, record, &len, key_buffer_, static_cast<int16_t>(key - 1));
}

int16_t registry::first(int16_t key, uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    return read(B_GET_FIRST, key, record);
}

int16_t registry::next(int16_t key, uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    return read(B_GET_NEXT, key, record);
}

int16_t registry::integrity_check(std::string& report) {
    char words[2048];
    const int16_t st = btrv_integrity_check(position_block_, words, sizeof words);
    report = words;
    return st;
}

int16_t registry::add(const uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    uint8_t data[DZFILE_RECORD_LENGTH];
    std::memcpy(data, record, sizeof data);
    int16_t len = DZFILE_RECORD_LENGTH;
    return btrv(B_INSERT, position_block_, data, &len, key_buffer_, 0);
}

int16_t registry::add_many(const uint8_t* records, int count, int16_t* statuses) {
    return btrv_insert_many(position_block_, records, count, statuses);
}

int16_t registry::find(int16_t area_code, uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    std::memset(record, 0, sizeof record);
    ac_set(record, area_code);
    std::memcpy(key_buffer_, record + AC_POS, AC_LEN);
    int16_t len = DZFILE_RECORD_LENGTH;
    return btrv(B_GET_EQUAL, position_block_, record, &len, key_buffer_, 0);
}

int16_t registry::replace(const uint8_t (&record)[DZFILE_RECORD_LENGTH], outcome& done) {
    done = outcome::unchanged;
    // Another user may delete the record between our read and write, or add it between
    // our failed read and our add: then the other way is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint8_t stored[DZFILE_RECORD_LENGTH];
        std::memcpy(stored, record, sizeof stored);
        std::memcpy(key_buffer_, record + AC_POS, AC_LEN);
        int16_t len = DZFILE_RECORD_LENGTH;
        int16_t st = btrv(B_GET_EQUAL + B_LOCK_BIAS, position_block_, stored, &len, key_buffer_, 0);
        if (st == BS_KEY_NOT_FOUND) {
            st = add(record);
            if (st == BS_DUPLICATE) continue;
            if (st == BS_OK) done = outcome::added;
            return st;
        }
        if (st != BS_OK) return st;
        if (std::memcmp(stored, record, sizeof stored) == 0) {
            len = DZFILE_RECORD_LENGTH;
            return btrv(B_UNLOCK, position_block_, nullptr, &len, nullptr, 0);
        }
        std::memcpy(stored, record, sizeof stored);
        len = DZFILE_RECORD_LENGTH;
        st = btrv(B_UPDATE, position_block_, stored, &len, key_buffer_, 0);
        if (st == BS_NO_POSITION) continue;
        if (st != BS_OK) {
            len = DZFILE_RECORD_LENGTH;
            (void)btrv(B_UNLOCK, position_block_, nullptr, &len, nullptr, 0);  // the update's status is the news
            return st;
        }
        done = outcome::replaced;
        return BS_OK;
    }
    return BS_RECORD_IN_USE;
}

int16_t registry::remove(int16_t area_code, outcome& done) {
    done = outcome::absent;
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint8_t stored[DZFILE_RECORD_LENGTH] = {};
        ac_set(stored, area_code);
        std::memcpy(key_buffer_, stored + AC_POS, AC_LEN);
        int16_t len = DZFILE_RECORD_LENGTH;
        int16_t st = btrv(B_GET_EQUAL + B_LOCK_BIAS, position_block_, stored, &len, key_buffer_, 0);
        if (st == BS_KEY_NOT_FOUND) return BS_OK;
        if (st != BS_OK) return st;
        len = DZFILE_RECORD_LENGTH;
        st = btrv(B_DELETE, position_block_, stored, &len, key_buffer_, 0);
        if (st == BS_NO_POSITION) continue;  // deleted by another user meanwhile: look again
        if (st != BS_OK) {
            len = DZFILE_RECORD_LENGTH;
            (void)btrv(B_UNLOCK, position_block_, nullptr, &len, nullptr, 0);
            return st;
        }
        done = outcome::deleted;
        return BS_OK;
    }
    return BS_RECORD_IN_USE;
}

int16_t registry::history_state(bool& on) { return btrv_history_state(position_block_, on); }

int16_t registry::history(const std::string& since, std::vector<history_entry>& entries) {
    return btrv_history(position_block_, since, entries);
}

int16_t registry::history_prune(const std::string& before, int64_t& removed) {
    return btrv_history_prune(position_block_, before, removed);
}

int16_t registry::publish_view() { return btrv_publish_view(position_block_, dzfile_view); }

int16_t registry::read_locked(int16_t area_code, uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    std::memset(record, 0, sizeof record);
    ac_set(record, area_code);
    std::memcpy(key_buffer_, record + AC_POS, AC_LEN);
    int16_t len = DZFILE_RECORD_LENGTH;
    return btrv(B_GET_EQUAL + B_LOCK_BIAS, position_block_, record, &len, key_buffer_, 0);
}

int16_t registry::write_locked(const uint8_t (&record)[DZFILE_RECORD_LENGTH]) {
    uint8_t data[DZFILE_RECORD_LENGTH];
    std::memcpy(data, record, sizeof data);
    int16_t len = DZFILE_RECORD_LENGTH;
    return btrv(B_UPDATE, position_block_, data, &len, key_buffer_, 0);
}

int16_t registry::delete_locked() {
    uint8_t data[DZFILE_RECORD_LENGTH] = {};
    int16_t len = DZFILE_RECORD_LENGTH;
    return btrv(B_DELETE, position_block_, data, &len, key_buffer_, 0);
}

int16_t registry::unlock() {
    int16_t len = DZFILE_RECORD_LENGTH;
    return btrv(B_UNLOCK, position_block_, nullptr, &len, nullptr, 0);
}

}  // namespace dz
