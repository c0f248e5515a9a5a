#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz::sqlite {

// (6): BEGIN alone takes no snapshot; the first read does, so it is taken at once and the
// reads that follow see the file as it stands now.
int16_t sqlite_engine_impl::snapshot_reads(void* position_block, bool on) {
    const busy_wait_end busy_told;  // as in call: a wait for another writer ends here
    open_file* f = open_files().find(position_block);
    if (!f) return BS_NOT_OPEN;
    if (on == f->in_snapshot) return BS_OK;
    f->ahead.valid = false;
    if (!on) {
        f->in_snapshot = false;
        return status_of(exec(f->db, "COMMIT"));
    }
    f->release();
    int64_t seq = 0, count = 0;
    int16_t st = status_of(exec(f->db, "BEGIN"));
    if (st == BS_OK) st = f->read_counters(seq, count);
    if (st != BS_OK) {
        if (!sqlite3_get_autocommit(f->db)) exec(f->db, "ROLLBACK");
        return st;
    }
    f->in_snapshot = true;
    return BS_OK;
}

}  // namespace dz::sqlite
