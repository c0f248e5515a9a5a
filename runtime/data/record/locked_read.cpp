#include "runtime/data/record/locked_read.h"

namespace dz {

namespace {
// Ends the snapshot of a scope, however the scope is left.
struct snapshot_scope {
    locked_read_steps& steps;
    int64_t version;
    explicit snapshot_scope(locked_read_steps& s) : steps(s), version(s.begin_snapshot()) {}
    ~snapshot_scope() { steps.end_snapshot(); }
    snapshot_scope(const snapshot_scope&) = delete;
    snapshot_scope& operator=(const snapshot_scope&) = delete;
};
}  // namespace

int16_t lock_then_recheck(locked_read_steps& steps, found_record& row, int64_t read_version, int16_t not_found) {
    for (;;) {
        if (row.id == steps.held()) return BS_OK;  // (L6)
        steps.release();                           // (L2)
        bool at_once = false;
        if (int16_t st = steps.lock(row.id, at_once); st != BS_OK) return st;

        const snapshot_scope now(steps);
        if (!(at_once && read_version >= 0 && now.version == read_version)) {  // (L3)
            const int64_t locked_id = row.id;
            bool found = false;
            if (int16_t st = steps.read(row, found); st != BS_OK) return st;
            if (!found) {
                steps.release();  // (L4)
                return not_found;
            }
            read_version = now.version;
            if (row.id != locked_id) continue;  // (L4): another record took its place
        }
        steps.fresh(row, now.version);
        return BS_OK;
    }
}

}  // namespace dz
