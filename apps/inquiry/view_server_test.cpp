// DZVIEW's browse on the server engine: the empty partial search over 1 000 area codes
// costs at most 40 round trips from the Enter that starts it, by the engine's own count.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "apps/common/area_file/area_code.h"
#include "apps/common/program/view_start.h"
#include "apps/inquiry/view.h"
#include "runtime/data/access/db.h"
#include "runtime/data/engines/postgres/postgres_engine.h"
#include "tests/server/test_server.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

TEST(ViewOnServer, EmptyPartialSearchOver1000AreaCodesCostsAtMost40RoundTrips) {
    DZ_REQUIRE_TEST_SERVER();
    char dir[] = "/tmp/dzview_server_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // The engine linked here, whose round trips this test counts (a program loads its own).
    btrv_use_engine(&postgres_engine(test::test_server_conninfo()));
    platform::use_memory_display();
    platform::scripted_keys& keys = platform::use_scripted_keys();
    view_start();
    view_slot = dzfile_open();
    ASSERT_GE(view_slot, 0);
    for (int16_t code = 100; code < 1100; ++code) {
        uint8_t record[20] = {};
        ac_set(record, code);
        std::memcpy(record + STATE_POS, "NJ", 2);
        std::memcpy(record + CITY_POS, "NEWARK", 6);
        ASSERT_EQ(db_add(view_slot, record), 0);
    }
    keys.push_text("ap");  // area code, partial match
    keys.push_text("\r");  // the empty value: every record
    keys.push(27, 1);      // Esc leaves the list
    const uint64_t before = postgres_round_trips();
    ASSERT_EQ(view_browse(), 0);
    EXPECT_LE(postgres_round_trips() - before, 40u);
    EXPECT_GT(postgres_round_trips() - before, 0u) << "the engine counted was not the one used";
    db_close(view_slot);
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing in the working directory";
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dz
