#include "runtime/data/access/db.h"
#include "runtime/data/access/db_test_util.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/data/access/engine_choice.h"
#include "runtime/data/record/btrv.h"
#include "runtime/data/record/file_layout.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/message.h"
#include "runtime/screen/wait_notice.h"
#include "runtime/base/mem_alloc.h"

namespace dz {

namespace {

constexpr int16_t MAX_NAME = 14;

struct layer_state {
    file_slot slots[DB_MAX_FILES];
    int16_t exact_mode[DB_MAX_FILES];
    int16_t key_count[DB_MAX_FILES];  // keys of the slot's key table
    int16_t key_seg_max = 0;
    uint8_t record_scratch[DB_SCRATCH];
    uint8_t saved_key[DB_SCRATCH];
    uint8_t update_scratch[DB_SCRATCH];
};
layer_state db;

file_slot* open_slot(int16_t slot) {
    if (slot < 0 || slot >= DB_MAX_FILES || !db.slots[slot].in_use) return nullptr;
    return &db.slots[slot];
}

// A wait inside the record manager (another user's record, another writer's lock on the
// file, a server that does not answer) said aloud instead of a frozen screen; Esc tells
// the record manager to give the wait up.
constexpr const char* WAIT_TAIL = " - waiting ...";
constexpr size_t NOTICE_WIDTH = 78;  // the notice's row from column 2

std::string wait_text(const btrv_wait_news& news) {
    if (news.cause == wait_cause::server) return "Waiting for the server ...";
    const std::string head = "Record in use by ";
    std::string who = news.holder && *news.holder ? news.holder : "another user";
    // The holder's name gives way, so the row still ends with the tail.
    const size_t room = NOTICE_WIDTH - head.size() - std::strlen(WAIT_TAIL);
    if (who.size() > room) who.resize(room);
    return head + who + WAIT_TAIL;
}

struct notice_state {
    std::string shown;
} notice;

bool say_wait(const btrv_wait_news& news) {
    if (news.phase == wait_phase::ends) {
        wait_notice_clear();
        notice.shown.clear();
        return true;
    }
    const std::string text = wait_text(news);
    if (news.phase == wait_phase::begins || text != notice.shown) {
        wait_notice_show(text.c_str());
        notice.shown = text;
    }
    return !key_escape_typed();
}

// A locked read whose wait the user gave up, or whose record this program holds through
// another open: the record is locked by someone else, which the caller is told as such.
int16_t read_error(int16_t slot, int16_t status, const char* routine) {
    return status == BS_RECORD_IN_USE ? DB_LOCKED : db_error(slot, status, routine);
}

// A failed write, said; and when the record manager cannot tell whether it was stored
// after all (the server's session lost at its commit), that is said too: retrying blindly
// could make it twice.
int16_t write_error(int16_t slot, int16_t status, const char* routine) {
    const bool doubt = btrv_write_in_doubt();
    const int16_t r = db_error(slot, status, routine);
    if (doubt) pause_message("The change may or may not have been stored");
    return r;
}

void free_slot(int16_t slot) {
    file_slot& s = db.slots[slot];
    std::free(s.position_block);
    std::free(s.key_buffer);
    s = file_slot{};
    db.exact_mode[slot] = 0;
    db.key_count[slot] = 0;
}

// Releases a slot whose open failed after the file was opened: nothing may stay behind.
void abandon_slot(int16_t slot) {
    file_slot& s = db.slots[slot];
    int16_t len = s.record_length;
    (void)btrv(B_CLOSE, s.position_block, nullptr, &len, nullptr, 0);  // the open's failure is what is said
    free_slot(slot);
}

// An open that fails: said (db_error) while the slot still names the file, then the slot
// given back, closing the file first when it was opened.
int16_t failed_open(int16_t slot, int16_t status, const char* routine, bool opened = false) {
    const int16_t r = db_error(slot, status, routine);
    if (opened)
        abandon_slot(slot);
    else
        free_slot(slot);
    return r;
}

bool key_in_range(int16_t slot) {
    const int16_t k = db.slots[slot].key_number;
    return k >= 0 && k < db.key_count[slot];
}

// The search value: the current key's first segment, from the caller's record.
void copy_search_value(int16_t slot, const void* record) {
    if (!key_in_range(slot)) return;  // the record manager refuses the key number
    const file_slot& s = db.slots[slot];
    const key_place& k = s.key_layout[s.key_number];
    std::memcpy(s.key_buffer, static_cast<const uint8_t*>(record) + k.position - 1, static_cast<size_t>(k.length));
}

int16_t first_segment_length(int16_t slot) {
    if (!key_in_range(slot)) return 0;
    const file_slot& s = db.slots[slot];
    return s.key_layout[s.key_number].length;
}

int16_t call(int16_t slot, int16_t op, void* record) {
    file_slot& s = db.slots[slot];
    return btrv(op, s.position_block, record, &s.record_length, s.key_buffer, s.key_number);
}

struct table_walk {
    int segments = 0;
    int keys = 0;
    int duplicates = 0;
    int16_t largest = 0;      // L: the longest segment, integers counted 8 longer
    int16_t longest_key = 0;  // all segments of one key together
    bool in_record = true;    // every segment lies inside the record
};

// One pass over a key table. Keys' first segments go to layout (when given, at most
// DB_MAX_KEYS of them) and the longest segment raises seg_max.
table_walk walk_key_table(const int16_t* table, int16_t record_length, key_place* layout, int16_t& seg_max) {
    table_walk w;
    bool first = true;
    int16_t key_length = 0;
    // A table without its -1 ends after one segment too many for any file.
    for (const int16_t* e = table; e && *e != -1 && w.segments <= MAX_SEGMENTS; e += 5) {
        const int16_t pos = e[0], len = e[1], dup = e[2], type = e[3], more = e[4];
        if (pos < 0 || len < 1 || pos + len > record_length) w.in_record = false;
        if (layout && first && w.keys < DB_MAX_KEYS) {
            layout[w.keys] = {static_cast<int16_t>(pos + 1), len};
        }
        if (len > seg_max) seg_max = len;
        const int16_t counted = static_cast<int16_t>(len + (type == 1 ? 8 : 0));
        if (counted > w.largest) w.largest = counted;
        if (dup == 1) ++w.duplicates;
        key_length = static_cast<int16_t>((first ? 0 : key_length) + (len > 0 ? len : 0));
        if (key_length > w.longest_key) w.longest_key = key_length;
        ++w.segments;
        first = more == 0;
        if (first) ++w.keys;
    }
    return w;
}

// The description of a new file; BS_OK, or 73 (too many segments) or 74 (no page size).
int16_t build_file_spec(const int16_t* table, int16_t record_length, const table_walk& w,
                        uint8_t (&fspec)[FILE_SPEC_LENGTH]) {
    if (w.segments > MAX_SEGMENTS) return BS_TOO_MANY_SEGMENTS;
    int16_t page = 0;
    for (int16_t p = 512; p <= 4096; p = static_cast<int16_t>(p + 512)) {
        if (p >= record_length + 8 * w.duplicates + 6 && p >= 8 * (w.largest + 6)) {
            page = p;
            break;
        }
    }
    if (page == 0) return BS_NO_PAGE_SIZE;
    if (page == 512 && w.segments > 8) page = 1024;

    std::memset(fspec, 0, sizeof fspec);
    put16(fspec + SPEC_RECORD_LENGTH, record_length);
    put16(fspec + SPEC_PAGE_SIZE, page);
    put16(fspec + SPEC_KEY_COUNT, w.keys);
    int i = 0;
    for (const int16_t* e = table; *e != -1 && i < w.segments; e += 5, ++i) {
        uint8_t* seg = fspec + SPEC_HEADER + SPEC_SEGMENT * i;
        int16_t flags = KF_MODIFIABLE | KF_EXTENDED;
        if (e[2] == 1) flags |= KF_DUPLICATES;
        if (e[4] != 0) flags |= KF_SEGMENTED;
        put16(seg + SEG_POSITION, e[0] + 1);  // counted from 1 in the description
        put16(seg + SEG_LENGTH, e[1]);
        put16(seg + SEG_FLAGS, flags);
        seg[SEG_EXT_TYPE] = e[3] == 0 ? KT_STRING : (e[3] == 1 ? KT_INTEGER : KT_FLOAT);
    }
    return BS_OK;
}

int16_t create_file(int16_t slot, const int16_t* table, const table_walk& w) {
    file_slot& s = db.slots[slot];
    uint8_t fspec[FILE_SPEC_LENGTH];
    const int16_t built = build_file_spec(table, s.record_length, w, fspec);
    if (built != BS_OK) {
        return failed_open(slot, built, built == BS_TOO_MANY_SEGMENTS ? "CRT 1" : "CRT 2");
    }
    int16_t len = FILE_SPEC_LENGTH;
    const int16_t st = btrv(B_CREATE, s.position_block, fspec, &len, s.name, 0);
    return st == BS_OK ? DB_OK : db_error(slot, st, "CRT 3");
}

}  // namespace

int16_t db_open(const char* base_name, int16_t record_length, int16_t open_mode, const int16_t* key_table,
                int16_t /*field_count*/, const db_field* /*fields*/) {
    use_engine_choice();
    btrv_set_wait_hook(say_wait);
    // While the program waits for a key, the engine gives back what it holds for a moment only.
    set_key_wait_hook([] { btrv_idle(); });
    int16_t slot = 0;
    while (slot < DB_MAX_FILES && db.slots[slot].in_use) ++slot;
    if (slot == DB_MAX_FILES) {
        pause_message("Max Number of Open Files Exceeded");
        return DB_REPORTED;
    }
    file_slot& s = db.slots[slot];
    s.in_use = 1;

    // The name as it will be opened; one that does not fit is refused, shown clipped.
    const char* base = base_name ? base_name : "";
    const bool dotted = std::strchr(base, '.') != nullptr;
    const size_t base_len = std::strlen(base);
    const size_t full = base_len + (dotted ? 0 : 4);
    std::memcpy(s.name, base, base_len < MAX_NAME ? base_len : MAX_NAME);
    if (!dotted && base_len < MAX_NAME) std::strncat(s.name, ".DAT", static_cast<size_t>(MAX_NAME) - base_len);

    s.position_block = static_cast<uint8_t*>(mem_alloc(POSITION_BLOCK_SIZE));
    if (!s.position_block) {
        pause_message("The O/S Cannot Allocate Enough Memory");
        free_slot(slot);
        return DB_REPORTED;
    }
    if (full > MAX_NAME || base_len == 0) {
        return failed_open(slot, BS_BAD_FILE_NAME, "OPEN 3");
    }
    // Records and keys must fit the 2048-byte scratch areas and the caller's record.
    if (record_length < 1 || record_length > DB_SCRATCH) {
        return failed_open(slot, BS_BAD_RECORD_LENGTH, "OPEN 3");
    }
    const table_walk w = walk_key_table(key_table, record_length, s.key_layout, db.key_seg_max);
    if (!w.in_record && w.segments <= MAX_SEGMENTS) {
        return failed_open(slot, BS_BAD_KEY_POSITION, "OPEN 3");
    }
    db.key_count[slot] = static_cast<int16_t>(w.keys < DB_MAX_KEYS ? w.keys : DB_MAX_KEYS);

    // 3 x key_seg_max as the record manager's classic sizing, but never shorter than the
    // longest key of this file, which the record manager writes back in full.
    int kb = 3 * db.key_seg_max;
    if (kb < w.longest_key) kb = w.longest_key;
    if (kb < 1) kb = 1;
    s.key_buffer = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(kb)));
    if (!s.key_buffer) {
        pause_message("The O/S Cannot Allocate Enough Memory");
        free_slot(slot);
        return DB_REPORTED;
    }
    s.key_number = 0;
    s.current = 0;
    s.record_length = record_length;
    db.exact_mode[slot] = 0;

    // A file that cannot be removed is not opened as if it were new: its records are there.
    if (open_mode == DB_OPEN_REPLACE) {
        if (const int16_t removed = btrv_remove_file(s.name); removed != BS_OK)
            return failed_open(slot, removed, "OPEN 3");
    }

    int16_t st = btrv(B_OPEN, s.position_block, nullptr, &s.record_length, s.name, 0);
    if (st == BS_OK) {
        uint8_t fspec[FILE_SPEC_LENGTH];
        int16_t len = FILE_SPEC_LENGTH;
        st = btrv(B_STAT, s.position_block, fspec, &len, s.key_buffer, 0);
        if (st != BS_OK) {
            return failed_open(slot, st, "OPEN 2", true);
        }
        const auto stored = static_cast<int16_t>(fspec[0] | fspec[1] << 8);
        if (stored != record_length) {
            pause_message("Record Length Change in Existing Datafile %s", s.name);
            abandon_slot(slot);
            return DB_REPORTED;
        }
        return slot;
    }
    if (st == BS_NOT_STARTED) {
        free_slot(slot);
        pause_message("Btrieve Not Started");
        return DB_REPORTED;
    }
    if (st == BS_FILE_NOT_FOUND && open_mode != DB_OPEN_EXISTING) {
        const int16_t created = create_file(slot, key_table, w);
        if (created == DB_REPORTED) {
            if (db.slots[slot].in_use) free_slot(slot);
            return DB_REPORTED;
        }
        st = btrv(B_OPEN, s.position_block, nullptr, &s.record_length, s.name, 0);
        if (st != BS_OK) {
            return failed_open(slot, st, "OPEN 1");
        }
        return slot;
    }
    return failed_open(slot, st, "OPEN 2");
}

int16_t db_file_spec(const int16_t* key_table, int16_t record_length, uint8_t (&fspec)[FILE_SPEC_LENGTH]) {
    if (record_length < 1 || record_length > DB_SCRATCH) return BS_BAD_RECORD_LENGTH;
    int16_t seg_max = 0;
    const table_walk w = walk_key_table(key_table, record_length, nullptr, seg_max);
    if (!w.in_record && w.segments <= MAX_SEGMENTS) return BS_BAD_KEY_POSITION;
    return build_file_spec(key_table, record_length, w, fspec);
}

int16_t db_publish_view(int16_t slot, const record_view& view) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    return btrv_publish_view(s->position_block, view);
}

int16_t db_close(int16_t slot) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    const int16_t st = btrv(B_CLOSE, s->position_block, nullptr, &s->record_length, nullptr, 0);
    if (st != BS_OK) return db_error(slot, st, "CLOSE");
    free_slot(slot);
    return DB_OK;
}

int16_t db_set_key(int16_t slot, int16_t key) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    s->key_number = static_cast<int16_t>(key - 1);
    s->current = 0;
    return DB_OK;
}

int16_t db_error(int16_t slot, int16_t status, const char* routine) {
    switch (status) {
        case BS_NOT_OPEN: return DB_NOT_OPEN;
        case BS_KEY_NOT_FOUND: return DB_NO_KEY;
        case BS_DUPLICATE: return DB_DUPLICATE;
        case BS_DIFFERENT_KEY: return DB_DIFF_KEY;
        case BS_FILE_NOT_FOUND: return DB_NOT_FOUND;
        default: break;
    }
    const char* name = (slot >= 0 && slot < DB_MAX_FILES) ? db.slots[slot].name : "";
    pause_message("BTRIEVE ERROR %d, FILE %s, RTN %s", status, name, routine ? routine : "");
    return DB_REPORTED;
}

int16_t db_reset(int16_t slot, void* record) {
    if (!open_slot(slot)) return DB_NOT_OPEN;
    const int16_t st = call(slot, B_GET_FIRST + B_LOCK_BIAS, record);
    if (st == BS_END_OF_FILE) return DB_END;
    return st == BS_OK ? DB_OK : read_error(slot, st, "RESET");
}

int16_t db_get_exact(int16_t slot, void* record) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    db.exact_mode[slot] = 0;
    copy_search_value(slot, record);
    const int16_t st = call(slot, B_GET_EQUAL + B_LOCK_BIAS, record);
    if (st != BS_OK) return read_error(slot, st, "EXACT");
    s->current = 1;
    db.exact_mode[slot] = 1;
    return DB_OK;
}

int16_t db_get_partial(int16_t slot, void* record) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    db.exact_mode[slot] = 0;
    copy_search_value(slot, record);
    const int16_t st = call(slot, B_GET_GE + B_LOCK_BIAS, record);
    if (st == BS_END_OF_FILE) return DB_END;
    if (st != BS_OK) return read_error(slot, st, "PART");
    s->current = 1;
    return DB_OK;
}

namespace {
int16_t step(int16_t slot, void* record, int16_t op, int16_t at_end, const char* routine) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    const bool exact = db.exact_mode[slot] != 0;
    const int16_t seg = first_segment_length(slot);
    if (exact) {
        std::memcpy(db.record_scratch, record, static_cast<size_t>(s->record_length));
        std::memcpy(db.saved_key, s->key_buffer, static_cast<size_t>(seg));
    }
    const int16_t st = call(slot, static_cast<int16_t>(op + B_LOCK_BIAS), record);
    if (st == BS_END_OF_FILE) return at_end;
    if (st != BS_OK) return read_error(slot, st, routine);
    if (exact && std::memcmp(s->key_buffer, db.saved_key, static_cast<size_t>(seg)) != 0) {
        std::memcpy(record, db.record_scratch, static_cast<size_t>(s->record_length));
        return DB_NO_MORE;
    }
    s->current = 1;
    return DB_OK;
}
}  // namespace

int16_t db_get_next(int16_t slot, void* record) { return step(slot, record, B_GET_NEXT, DB_END, "NEXT"); }

int16_t db_get_prev(int16_t slot, void* record) { return step(slot, record, B_GET_PREV, DB_TOP, "PREV"); }

int16_t db_get_last(int16_t slot, void* record) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    const int16_t st = call(slot, B_GET_LAST, record);
    if (st == BS_END_OF_FILE) return DB_END;
    if (st != BS_OK) return db_error(slot, st, "LAST");
    s->current = 1;
    return DB_OK;
}

int16_t db_add(int16_t slot, void* record) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    s->current = 0;
    s->key_number = 0;
    const int16_t st = call(slot, B_INSERT, record);
    return st == BS_OK ? DB_OK : write_error(slot, st, "ADDREC");
}

int16_t db_update(int16_t slot, void* record) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    if (s->current == 1) {
        s->current = 0;
    } else {
        // Nothing positioned: find and lock the stored record with the same key value.
        std::memcpy(db.update_scratch, record, static_cast<size_t>(s->record_length));
        const int16_t r = db_get_exact(slot, db.update_scratch);
        // Callers take an update's failure as reported: a wait given up is said here.
        if (r == DB_LOCKED) return db_error(slot, BS_RECORD_IN_USE, "UPDREC 2");
        if (r != DB_OK) return r;
        db.exact_mode[slot] = 0;
        s->current = 0;
    }
    const int16_t st = call(slot, B_UPDATE, record);
    return st == BS_OK ? DB_OK : write_error(slot, st, "UPDREC 2");
}

int16_t db_delete(int16_t slot) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    const int16_t st = btrv(B_DELETE, s->position_block, nullptr, &s->record_length, nullptr, s->key_number);
    return st == BS_OK ? DB_OK : write_error(slot, st, "DEL");
}

int16_t db_unlock(int16_t slot) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    const int16_t st = btrv(B_UNLOCK, s->position_block, nullptr, &s->record_length, nullptr, s->key_number);
    return st == BS_OK ? DB_OK : db_error(slot, st, "UNLOCK");
}

int16_t db_check_unique(int16_t slot, void* record, int16_t key) {
    file_slot* s = open_slot(slot);
    if (!s) return DB_NOT_OPEN;
    std::memcpy(db.record_scratch, record, static_cast<size_t>(s->record_length));
    (void)db_set_key(slot, key);  // a key the file lacks makes the read below fail
    if (db_get_exact(slot, db.record_scratch) == DB_OK) {
        (void)db_unlock(slot);  // the access layer reports its own failures
        return DB_DUPLICATE;
    }
    db.exact_mode[slot] = 0;
    return DB_OK;
}

bool db_read_only(int16_t slot) {
    const file_slot* s = open_slot(slot);
    return s && btrv_read_only(s->position_block);
}

const char* db_name(int16_t slot) {
    if (slot < 0 || slot >= DB_MAX_FILES || !db.slots[slot].in_use) return "";
    return db.slots[slot].name;
}

const file_slot* db_slot(int16_t slot) {
    if (slot < 0 || slot >= DB_MAX_FILES) return nullptr;
    return &db.slots[slot];
}

int16_t db_exact_mode(int16_t slot) {
    if (slot < 0 || slot >= DB_MAX_FILES) return 0;
    return db.exact_mode[slot];
}

int16_t db_key_seg_max() { return db.key_seg_max; }

void db_layer_reset() {
    for (int16_t slot = 0; slot < DB_MAX_FILES; ++slot)
        if (open_slot(slot)) (void)db_close(slot);
    db = layer_state{};
    notice = notice_state{};
}

}  // namespace dz
