// The stored id counter behind what the file holds (a damaged or hand-edited file): ids
// still never collide, and duplicates still keep the order they were written in.
#include <sqlite3.h>

#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"

namespace dz {
namespace {

using test::rec;

class IdCounter : public test::Engine {
protected:
    // Sets the stored counter behind the engine's back.
    void set_counter(int64_t seq) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2("DZFILE.DAT", &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        const std::string sql = "UPDATE dz_meta SET seq = " + std::to_string(seq) + " WHERE id = 1";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Reads the record of area code ac (locked, as the programs do before a change).
    void read_ac(int16_t ac, rec& r) {
        r = rec(ac, "", "");
        std::memcpy(kb, r.b, 2);
        ASSERT_EQ(op(B_GET_EQUAL + B_LOCK_BIAS, r, 0), BS_OK);
    }
    void change_state(int16_t ac, const char* state) {
        rec r;
        read_ac(ac, r);
        std::memcpy(r.b + 2, state, 2);
        ASSERT_EQ(op(B_UPDATE, r, 0), BS_OK);
    }
};

TEST_F(IdCounter, behind_the_highest_id_an_add_is_no_false_duplicate) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    ASSERT_EQ(add(202, "NJ", "TRENTON"), BS_OK);
    ASSERT_EQ(add(203, "NJ", "CAMDEN"), BS_OK);
    for (int64_t counter : {0, 1, 2}) {
        set_counter(counter);
        const auto ac = static_cast<int16_t>(300 + counter);
        EXPECT_EQ(add(ac, "NJ", "PATERSON"), BS_OK) << "counter " << counter;
    }
    // A real duplicate still is one.
    EXPECT_EQ(add(201, "NY", "OTHER"), BS_DUPLICATE);
    // Duplicates of a key come in the order they were added.
    EXPECT_EQ(walk(1), (std::vector<int16_t>{201, 202, 203, 300, 301, 302}));
}

// A changed key takes a sequence from the same counter, which can run ahead of every id:
// a record added or changed later still goes behind it.
TEST_F(IdCounter, behind_a_changed_key_duplicates_keep_their_order) {
    ASSERT_EQ(add(201, "NJ", "NEWARK"), BS_OK);
    ASSERT_EQ(add(212, "NY", "NEW YORK"), BS_OK);
    change_state(201, "NY");
    change_state(201, "NJ");  // now behind everything: counter 4, ids 1 and 2
    set_counter(0);
    ASSERT_EQ(add(609, "NJ", "TRENTON"), BS_OK);
    EXPECT_EQ(walk(1), (std::vector<int16_t>{201, 609, 212}));
    set_counter(0);
    change_state(212, "NJ");
    EXPECT_EQ(walk(1), (std::vector<int16_t>{201, 609, 212}));
}

}  // namespace
}  // namespace dz
