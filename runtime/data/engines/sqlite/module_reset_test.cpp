// Each test starts with this folder's engine installed for btrv, as the access layer would
// choose it without a server, and nothing chosen by an earlier test (tests/toolkit/each_test_reset.h).
#include "runtime/data/engines/sqlite/sqlite_engine.h"
#include "runtime/data/record/btrv.h"
#include "tests/toolkit/each_test_reset.h"

namespace dz::test {

inline void use_sqlite_engine() { btrv_use_engine(&sqlite_engine()); }

}  // namespace dz::test

DZ_RESET_BEFORE_EACH_TEST(dz::btrv_reset, dz::test::use_sqlite_engine)
