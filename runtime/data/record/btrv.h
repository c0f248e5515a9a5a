// The record manager: one call, btrv, with an operation code, a caller-owned 128-byte
// position block, data buffer and length, key buffer and key number; the position block
// names an open file, and every get leaves the returned record's key value (for the key
// number used) in the key buffer and its length in *data_length. Open and create take the
// file name, zero-terminated, as key buffer. Behind it sits one keyed-file engine, chosen
// once per process by the chooser the access layer installs; the layers above see only this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/data/record/btrv_status.h"
#include "runtime/data/record/history.h"
#include "runtime/data/record/record_view.h"

namespace dz {

// Operation codes. Adding B_LOCK_BIAS to a read asks for a single-record wait lock.
constexpr int16_t B_OPEN = 0;
constexpr int16_t B_CLOSE = 1;
constexpr int16_t B_INSERT = 2;
constexpr int16_t B_UPDATE = 3;
constexpr int16_t B_DELETE = 4;
constexpr int16_t B_GET_EQUAL = 5;
constexpr int16_t B_GET_NEXT = 6;
constexpr int16_t B_GET_PREV = 7;
constexpr int16_t B_GET_GE = 9;
constexpr int16_t B_GET_FIRST = 12;
constexpr int16_t B_GET_LAST = 13;
constexpr int16_t B_CREATE = 14;
constexpr int16_t B_STAT = 15;
constexpr int16_t B_UNLOCK = 27;
constexpr int16_t B_LOCK_BIAS = 100;

constexpr int POSITION_BLOCK_SIZE = 128;
constexpr int16_t FILE_SPEC_LENGTH = 1040;  // 16-byte header + 64 segment descriptions
constexpr int MAX_SEGMENTS = 64;
constexpr int MAX_KEY_LENGTH = 255;  // a key's segments together
constexpr int MAX_RECORD_LENGTH = 4090;

// Key flags of a segment description.
constexpr int16_t KF_DUPLICATES = 1;
constexpr int16_t KF_MODIFIABLE = 2;
constexpr int16_t KF_SEGMENTED = 16;
constexpr int16_t KF_EXTENDED = 256;
// Extended key types.
constexpr uint8_t KT_STRING = 0;
constexpr uint8_t KT_INTEGER = 1;
constexpr uint8_t KT_FLOAT = 2;

// The engine behind btrv (record_engine.h): the core decodes and checks each call, keeps
// the open files and their positions, and asks the engine only to store, find and lock.
struct record_engine;

// The engine in use: the chosen engine unless another was installed. No exception leaves
// these calls: one thrown inside the engine (memory ran out) comes back as BS_IO_ERROR.
[[nodiscard]] int16_t btrv(int16_t operation, void* position_block, void* data, int16_t* data_length,
                           void* key_buffer, int16_t key_number) noexcept;

// Why the last btrv call failed, in words a user can act on, beside its status: "the
// directory is read-only", "cannot reach the server (db1, dialzone): Connection refused",
// "permission denied for schema dialzone"; "" after a call that succeeded or when the status
// says all the engine knows.
std::string btrv_failure_reason();
// The caller has told the user that reason (a tool, on standard error): the engine does not
// tell the same failure again when the program ends.
void btrv_failure_reason_told() noexcept;

// Delete-and-recreate's first half, by the engine in use (see record_engine::remove): the
// file and what the engine keeps beside it for that file alone. Name matched without regard
// to case; BS_OK when it is gone or was never there.
[[nodiscard]] int16_t btrv_remove_file(const char* name) noexcept;

// The engine's own integrity check of an open file: BS_OK when it passes, otherwise
// BS_IO_ERROR with the engine's words in report (zero-terminated, cut to report_size).
[[nodiscard]] int16_t btrv_integrity_check(void* position_block, char* report, size_t report_size) noexcept;

// While on, reads of this open file see one consistent state of it and take no wait
// locks (an export never blocks behind a user's Change). BS_OK, or the engine's status.
[[nodiscard]] int16_t btrv_snapshot(void* position_block, bool on) noexcept;

// While on, this open's inserts, updates and deletes may go to the file together, many in
// one transaction (a bulk import); off commits what is pending: BS_OK when all of it is
// stored, otherwise the status, and none of it is. Close commits too. Other users wait for
// a pending batch, so a caller turns it off and on again often (every few milliseconds).
[[nodiscard]] int16_t btrv_batch(void* position_block, bool on) noexcept;

// Inserts `count` records (each the file's record length, one after another): statuses[i]
// is what an insert of record i gives. BS_OK when the call went through (then look at each
// status), otherwise its status and none of them was stored. Stands on no record after.
[[nodiscard]] int16_t btrv_insert_many(void* position_block, const uint8_t* records, int count,
                                       int16_t* statuses) noexcept;

// True when this open of a file may only be read (the SQLite engine in a directory this
// user cannot write): its inserts, updates and deletes give BS_ACCESS_DENIED.
bool btrv_read_only(void* position_block) noexcept;

// The program waits for a key: the engine gives back what it holds only for a moment.
void btrv_idle() noexcept;

// Whether this open file keeps a history of its changes (history.h): BS_OK with `on` set.
[[nodiscard]] int16_t btrv_history_state(void* position_block, bool& on) noexcept;
// Its entries, newest first, those at or after `since` (history_time's form; "" for all):
// BS_OK, or BS_BAD_OPERATION when the engine keeps none.
[[nodiscard]] int16_t btrv_history(void* position_block, const std::string& since,
                                   std::vector<history_entry>& entries) noexcept;
// Removes the entries before `before` (history_time's form); `removed` says how many.
[[nodiscard]] int16_t btrv_history_prune(void* position_block, const std::string& before,
                                         int64_t& removed) noexcept;

// What the engine in use has to tell the user at the shell once the program has given the
// terminal back: whole lines, "" when nothing (also when no engine was chosen yet).
std::string btrv_exit_words() noexcept;

// Makes the file's views for SQL readers (record_view.h) where the engine speaks SQL and
// they are missing; BS_OK also where the engine has none to make. A write: a program that
// only reads never asks.
[[nodiscard]] int16_t btrv_publish_view(void* position_block, const record_view& view) noexcept;

// Installs an engine for btrv (nullptr: the engine cannot start, every call gives 20).
void btrv_use_engine(record_engine* engine);

// Otherwise the first call that needs an engine asks the chooser installed here (nullptr from
// it: none can start, every call gives 20). With neither installed the call is a fault of
// the program's wiring and ends it (fatal).
using btrv_engine_chooser = record_engine* (*)();
void btrv_choose_engine_with(btrv_engine_chooser chooser);

// A wait inside the engine that lasts (a record another user holds, another writer's lock
// on the file, a server that does not answer) is told to the hook installed here: once at
// half a second (begins), again at least every 50 ms while it goes on (goes_on),
// and when it ends. The hook answers whether to go on waiting; false (the user pressed
// Esc) makes the engine give the wait up: a record wait ends in BS_RECORD_IN_USE, a server
// wait closes the session and ends as a lost connection does (BS_IO_ERROR).
enum class wait_phase : uint8_t { begins, goes_on, ends };
enum class wait_cause : uint8_t { record, server };
struct btrv_wait_news {
    wait_phase phase;
    wait_cause cause;
    const char* holder;  // who holds the record, as the engine can tell it; "" unknown
};
using btrv_wait_hook = bool (*)(const btrv_wait_news& news);
void btrv_set_wait_hook(btrv_wait_hook hook);

// True when the last btrv call was a write that failed in a way that leaves open whether
// it was stored (the server's session was lost at its commit, and not even the server
// could tell afterwards): a message must say so (record_engine::take_write_in_doubt).
bool btrv_write_in_doubt() noexcept;

// Forgets the engine in use and its chooser, as at program start; with no file open.
// A fresh start, as at program start, for a process that runs many (tests).
void btrv_reset();

}  // namespace dz
