// The lock-then-recheck rule of a locked read, the same for every engine: the record a
// read found is locked, then judged under the lock, and what the caller gets is what is
// stored. The engine supplies the steps (its locks, its snapshots, its read); this file
// keeps their order.
//
// The lock protocol, which every engine keeps:
//  (L1) A record is changed or deleted only by a writer that holds its lock: taken for
//       the write when the open does not hold it already, and then never waited for (a
//       write refuses with 84 instead, so two writers never wait on each other).
//  (L2) An open holds at most one lock from a locked read; it is given back by the next
//       locked read, unlock, update and delete, by close, and with the holder's process
//       or session (a dead holder never blocks anyone).
//  (L3) A locked read returns a record only while holding its lock, and only once the
//       record is proved to be what is stored: either the lock came without a wait and
//       nothing was committed by another since the snapshot the record was read in, or
//       the record was read again in a snapshot begun under the lock. (A whole update can
//       slip in between a read and its lock, and its writer may have died since.)
//  (L4) When the record read again under the lock is another one (the locked record
//       moved out of the way or was deleted), the lock goes back and that record is
//       locked in turn, by (L3); when none is found, the lock goes back and the read ends
//       as not found.
//  (L5) A lock this same process holds through another open of the file is never waited
//       for: the read refuses with 84, since that wait would never end.
//  (L6) A record locked by this open since before it was read is fresh: by (L1) nobody
//       else can have changed it.
#pragma once
#include <cstdint>

#include "runtime/data/record/read_rules.h"

namespace dz {

class locked_read_steps {
public:
    virtual ~locked_read_steps() = default;
    // The record this open holds locked by (L2), or -1.
    virtual int64_t held() const = 0;
    // Gives back the lock held, if any.
    virtual void release() = 0;
    // Takes the lock on `id`, waiting while another holds it: BS_OK with `at_once` set
    // when it came without a wait, BS_RECORD_IN_USE by (L5), or the status of a failure.
    virtual int16_t lock(int64_t id, bool& at_once) = 0;
    // Begins a snapshot that lasts until end_snapshot; gives its version: the count of
    // commits by others it sees, -1 when unknown.
    virtual int64_t begin_snapshot() = 0;
    virtual void end_snapshot() = 0;
    // Reads the record the read finds, in the snapshot begun: BS_OK with `found` set
    // and `row` filled, BS_OK with `found` clear when there is none, or the error.
    virtual int16_t read(found_record& row, bool& found) = 0;
    // The record is fresh under its lock, still in the snapshot of `version` that proved
    // it (a walk can read ahead there).
    virtual void fresh(const found_record& row, int64_t version) {
        (void)row;
        (void)version;
    }
};

// Applies (L3)-(L6) to `row`, found in a snapshot of `read_version` (-1: unknown; earlier
// than the read only costs a needless second read). BS_OK with `row` locked and fresh,
// `not_found` by (L4), or the status of a failure.
int16_t lock_then_recheck(locked_read_steps& steps, found_record& row, int64_t read_version, int16_t not_found);

}  // namespace dz
