// What an engine implements: the record core (btrv.cpp) has decoded and checked each call
// (operation and lock bias, buffers, key number, the position and its rules, snapshot and
// read-only refusals, the stat reply, the stored description, report truncation) and keeps
// each open's position; the engine only stores, finds and locks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/file_layout.h"
#include "runtime/data/record/key_encoding.h"
#include "runtime/data/record/read_rules.h"

namespace dz {

// Stored with every file, beside its description, by every engine.
constexpr const char* FORMAT_TAG = "DIALZONE KEYED FILE 1";

// A file's stored tag and description as an engine read them: BS_OK with `layout` and
// `description` set when they are a file of ours, BS_NOT_DATA_FILE otherwise.
int16_t read_description(const char* tag, const uint8_t* stored, int length, file_layout& layout,
                         std::vector<uint8_t>& description);

// A record as a write stored it: its id and its sequence under each key (0 in a unique key).
struct stored_record {
    int64_t id = 0;
    std::vector<int64_t> seqs;
};

// One open of a data file. The engine owns it from open until close.
struct engine_file {
    virtual ~engine_file() = default;
    // The file's layout and the description it keeps (record count cleared), set by the
    // engine's open (read_description).
    file_layout layout;
    std::vector<uint8_t> fspec;
    // True when this open may only be read: the core refuses its writes (46) and its
    // reads take no locks.
    virtual bool read_only() const { return false; }
    // Why, in words a user can act on ("the directory is read-only"); "" when not said.
    virtual std::string read_only_reason() const { return {}; }

    // The record `read` finds (the core checked it against the position): BS_OK with `row`
    // filled, read.not_found when there is none, or the status of a failure. With `lock`,
    // the record is returned locked by the lock protocol (locked_read.h).
    virtual int16_t find(const read_request& read, bool lock, found_record& row) = 0;
    // Stores a new record; `keys` are its encoded keys, one per key of the layout.
    virtual int16_t insert(const uint8_t* record, const std::vector<key_bytes>& keys, stored_record& out) = 0;
    // Replaces record `id` (the one the position stands on) and gives back its lock.
    virtual int16_t update(int64_t id, const uint8_t* record, const std::vector<key_bytes>& keys,
                           stored_record& out) = 0;
    // Deletes record `id` (the one the position stands on) and gives back its lock.
    virtual int16_t erase(int64_t id) = 0;
    // Gives back the lock of a locked read, if any.
    virtual int16_t unlock() = 0;
    // The number of records the file holds now (or in the snapshot while it is on).
    virtual int16_t count(int64_t& records) = 0;
    // Snapshot reads on or off (btrv_snapshot); the core asks only for a change.
    virtual int16_t snapshot(bool on) = 0;
    // The engine's own integrity check: BS_OK, or the status with its findings in `report`.
    virtual int16_t check(std::string& report) = 0;
    // Ends this open, its locks given back; the engine frees the object. A batch still on
    // is committed first.
    virtual int16_t close() = 0;

    // Writes in a batch (btrv_batch): while on, the engine may keep this open's writes in
    // one transaction; off commits them: BS_OK when every write it took since is stored,
    // otherwise none of them is. The engine also commits before any wait of its own for a
    // record another user holds, so it never waits holding what that user may wait for;
    // such a commit's failure is the status of the call that met it.
    virtual int16_t batch(bool on) {
        (void)on;
        return BS_OK;
    }
    // Stores new records, records[i] with its encoded keys keys[i]; statuses[i] is what
    // insert would have given for it (BS_DUPLICATE for a unique key stored already). After a
    // failure that is not a duplicate the rest are not tried: they carry its status too.
    // BS_OK when the call itself went through. A server engine sends them in one round trip.
    virtual int16_t insert_many(const std::vector<const uint8_t*>& records,
                                const std::vector<std::vector<key_bytes>>& keys, std::vector<int16_t>& statuses) {
        statuses.assign(records.size(), BS_OK);
        for (size_t i = 0; i < records.size(); ++i) {
            stored_record out;
            statuses[i] = insert(records[i], keys[i], out);
            if (statuses[i] != BS_OK && statuses[i] != BS_DUPLICATE) {
                for (size_t j = i + 1; j < records.size(); ++j) statuses[j] = statuses[i];
                break;
            }
        }
        return BS_OK;
    }

    // The file's history (history.h), for an engine that keeps one: whether it is kept, its
    // entries newest first from `since` on ("" for all), and the removal of those before
    // `before` (a write: refused on a read-only open or in a snapshot by the core).
    virtual int16_t history_state(bool& on) {
        on = false;
        return BS_OK;
    }
    virtual int16_t history_list(const std::string& since, std::vector<history_entry>& entries) {
        (void)since;
        entries.clear();
        return BS_BAD_OPERATION;
    }
    // The file's views for SQL readers (record_view.h), for an engine that speaks SQL.
    virtual int16_t publish_view(const record_view& view) {
        (void)view;
        return BS_OK;
    }
    virtual int16_t history_prune(const std::string& before, int64_t& removed) {
        (void)before;
        removed = 0;
        return BS_BAD_OPERATION;
    }
};

// The keyed-file service an engine provides. Names come as the caller gave them, never
// empty; the engine matches them without regard to case.
struct record_engine {
    virtual ~record_engine() = default;

    // Opens a data file: BS_OK with `file` set, or the status that refuses it.
    virtual int16_t open(const std::string& name, engine_file*& file) = 0;
    // Makes a data file of `layout`, keeping `description` (the bytes used, record count
    // cleared); BS_OK also when a file of ours is there already (never replaced).
    virtual int16_t create(const std::string& name, const file_layout& layout,
                           const std::vector<uint8_t>& description) = 0;
    // Removes a data file, so that the next create starts it anew, with whatever the engine
    // keeps beside it for that file alone (never what other users may hold open). BS_OK
    // when it is gone or was never there.
    virtual int16_t remove(const std::string& name) = 0;
    // The program waits for a key: what the engine holds only for a moment goes back.
    virtual void idle() {}
    // What the engine has to tell the user once the program has given the terminal back
    // (why a server could not be used, say): whole lines, "" when nothing.
    virtual std::string exit_words() { return {}; }
    // Why the call just made failed, in words a user can act on ("cannot reach the server
    // (db1, dialzone): Connection refused"), forgotten once taken; "" when the status says
    // all the engine knows. The core takes it after every call.
    virtual std::string take_failure_reason() { return {}; }
    // The caller has told the user that reason: what the engine would tell at exit of the
    // same failure need not be told again.
    virtual void failure_reason_told() {}
    // The schema (name space) the engine keeps its files in, where it has one and knows it
    // ("" otherwise).
    virtual std::string schema() { return {}; }
    // True, once, after a write whose fate the engine could not learn (its session was lost
    // at the commit and not even the server could tell afterwards); the core asks after
    // every call (btrv_write_in_doubt).
    virtual bool take_write_in_doubt() { return false; }
};

}  // namespace dz
