#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz::sqlite {

// (S6): BEGIN alone takes no snapshot; the first read does, so it is taken at once and the
// reads that follow see the file as it stands now.
int16_t open_file::snapshot(bool on) {
    const busy_wait_end busy_told;
    open_file* f = this;
    f->ahead.valid = false;
    if (!on) return status_of(exec(f->db, "COMMIT"));
    f->release();
    int64_t seq = 0, count = 0;
    int16_t st = status_of(exec(f->db, "BEGIN"));
    if (st == BS_OK) st = f->read_counters(seq, count);
    if (st != BS_OK) {
        if (!sqlite3_get_autocommit(f->db)) exec(f->db, "ROLLBACK");
        return st;
    }
    return BS_OK;
}

}  // namespace dz::sqlite
