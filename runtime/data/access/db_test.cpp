#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/db_test_util.h"
#include "runtime/data/access/engine_suite_test_util.h"
#include "runtime/data/record/engine_test_util.h"
#include "runtime/data/record/engine_wait.h"
#include "runtime/screen/window.h"
#include "runtime/screen/message_probe_test_util.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace dz {
namespace {

using test::first_message;
using test::rec;

constexpr int16_t area_keys[] = {0, 2, 0, 1, 0, 2, 2, 1, 0, 0, 4, 15, 1, 0, 0, -1};

// A message window in the test process itself would end it quietly at the key wait
// (input has ended); make that a failure instead.
bool in_test = false;
void refuse_quiet_exit() {
    if (in_test) ::_exit(99);
}

class access_base : public test::scratch_dir {
protected:
    void SetUp() override {
        scratch_dir::SetUp();
        platform::use_memory_display();
        platform::use_scripted_keys();
        static bool registered = false;
        if (!registered) std::atexit(refuse_quiet_exit);
        registered = true;
        in_test = true;
    }
    void TearDown() override {
        in_test = false;
        scratch_dir::TearDown();
    }
    int16_t open_area(int16_t mode = DB_OPEN_CREATE) { return db_open("DZFILE", 20, mode, area_keys); }
    static int16_t add(int16_t slot, int16_t ac, const char* st, const char* city) {
        rec r(ac, st, city);
        return db_add(slot, r.b);
    }
    static int16_t page_size(int16_t slot) {
        uint8_t fspec[FILE_SPEC_LENGTH];
        int16_t len = FILE_SPEC_LENGTH;
        uint8_t kb[255];
        EXPECT_EQ(btrv(B_STAT, db_slot(slot)->position_block, fspec, &len, kb, 0), BS_OK);
        return static_cast<int16_t>(fspec[2] | fspec[3] << 8);
    }
};

// The access layer on every engine; what only the embedded engine does (a file in the
// working directory) is tested on it alone.
class Access : public test::each_engine<access_base> {};
class AccessSqlite : public access_base {};
INSTANTIATE_TEST_SUITE_P(each, Access, ::testing::ValuesIn(test::engines_under_test()), test::engine_name);

TEST_P(Access, open_names_slots_and_the_ninth_file) {
    const int16_t s0 = open_area();
    ASSERT_EQ(s0, 0);
    EXPECT_STREQ(db_slot(s0)->name, "DZFILE.DAT");
    // The server engine writes nothing to the working directory.
    EXPECT_EQ(std::filesystem::exists("DZFILE.DAT"), std::string(GetParam().name) == "sqlite");
    EXPECT_EQ(page_size(s0), 512);
    EXPECT_EQ(db_open("other.dz", 20, DB_OPEN_CREATE, area_keys), 1);
    EXPECT_STREQ(db_slot(1)->name, "other.dz");
    for (int16_t i = 2; i < DB_MAX_FILES; ++i) ASSERT_EQ(open_area(), i);
    ASSERT_EQ(add(0, 201, "NJ", "NEWARK"), DB_OK);

    EXPECT_EQ(first_message([&] { open_area(); }), "Max Number of Open Files Exceeded");
    in_test = false;
    platform::use_scripted_keys().push(13, 28);
    EXPECT_EQ(open_area(), DB_REPORTED);
    in_test = true;
    rec r;
    EXPECT_EQ(db_get_last(7, r.b), DB_OK);  // the other eight are untouched
    EXPECT_EQ(r.ac(), 201);
    ASSERT_EQ(db_close(3), DB_OK);
    EXPECT_EQ(db_close(3), DB_NOT_OPEN);
    EXPECT_EQ(open_area(), 3);  // a closed slot is handed out again
}

TEST_P(Access, open_modes) {
    EXPECT_EQ(open_area(DB_OPEN_EXISTING), DB_NOT_FOUND);  // no message
    EXPECT_FALSE(std::filesystem::exists("DZFILE.DAT"));
    int16_t s = open_area();
    ASSERT_EQ(add(s, 201, "NJ", "NEWARK"), DB_OK);
    ASSERT_EQ(db_close(s), DB_OK);
    s = open_area(DB_OPEN_EXISTING);
    rec r;
    ASSERT_EQ(db_get_last(s, r.b), DB_OK);
    ASSERT_EQ(db_close(s), DB_OK);
    s = open_area(DB_OPEN_REPLACE);  // emptied
    EXPECT_EQ(db_get_last(s, r.b), DB_END);
    ASSERT_EQ(db_close(s), DB_OK);
    s = db_open("dzfile", 20, DB_OPEN_EXISTING, area_keys);  // letter case does not matter
    EXPECT_EQ(s, 0);
}

// Open mode 3 on the server, once SQL views of the records were published: the file made
// anew is empty, its views go with the old one; while a view of somebody else's still reads
// the table, the file is kept whole and the open says it failed, never opens it as new.
TEST_P(Access, a_file_replaced_on_the_server_is_empty_unless_another_view_keeps_it) {
    if (std::string(GetParam().name) != "postgres") GTEST_SKIP() << "views are the server's";
    const record_view view{"area_codes", "area_code_history",
                           {{"area_code", true, 0, 2}, {"state", false, 2, 2}, {"major_city", false, 4, 15}}};
    int16_t s = open_area();
    ASSERT_EQ(add(s, 201, "NJ", "NEWARK"), DB_OK);
    ASSERT_EQ(db_publish_view(s, view), 0);
    ASSERT_EQ(db_close(s), DB_OK);
    s = open_area(DB_OPEN_REPLACE);
    ASSERT_GE(s, 0);
    rec r;
    EXPECT_EQ(db_get_last(s, r.b), DB_END);
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM pg_views WHERE viewname LIKE 'area_code%'"), "0");
    ASSERT_EQ(add(s, 202, "NJ", "TRENTON"), DB_OK);
    ASSERT_EQ(db_publish_view(s, view), 0);
    ASSERT_EQ(db_close(s), DB_OK);

    ASSERT_EQ(test::test_server_exec("CREATE VIEW dialzone.my_report AS SELECT id FROM dialzone.\"DZFILE.DAT\""), "");
    EXPECT_EQ(first_message([] { db_open("DZFILE", 20, DB_OPEN_REPLACE, area_keys); }),
              "BTRIEVE ERROR 2, FILE DZFILE.DAT, RTN OPEN 3");
    s = open_area(DB_OPEN_EXISTING);
    ASSERT_GE(s, 0);
    ASSERT_EQ(db_get_last(s, r.b), DB_OK);
    EXPECT_EQ(r.ac(), 202);
    ASSERT_EQ(db_close(s), DB_OK);
    EXPECT_EQ(test::test_server_value("SELECT count(*) FROM pg_views WHERE viewname IN ('area_codes', "
                                      "'area_code_history', 'my_report')"),
              "3");
}

TEST_P(Access, page_sizes) {
    const int16_t long_record[] = {0, 10, 0, 0, 0, -1};
    const int16_t s = db_open("LONG", 600, DB_OPEN_CREATE, long_record);
    ASSERT_GE(s, 0);
    EXPECT_EQ(page_size(s), 1024);
    std::vector<int16_t> nine;
    for (int16_t i = 0; i < 9; ++i) nine.insert(nine.end(), {i, 1, 0, 0, 0});
    nine.push_back(-1);
    const int16_t n = db_open("NINE", 20, DB_OPEN_CREATE, nine.data());
    ASSERT_GE(n, 0);
    EXPECT_EQ(page_size(n), 1024);
    EXPECT_EQ(db_key_seg_max(), 10);
}

TEST_P(Access, refusals_with_their_messages) {
    struct row {
        const char* what;
        std::function<void()> scenario;
        const char* message;
    };
    static const int16_t wide_key[] = {0, 600, 0, 0, 0, -1};
    static std::vector<int16_t> many;
    many.clear();
    for (int16_t i = 0; i < 65; ++i) many.insert(many.end(), {i, 1, 0, 0, 0});
    many.push_back(-1);
    // clang-format off
    const row rows[] = {
        {"record length change", [] { db_open("DZFILE", 22, 1, area_keys); },
         "Record Length Change in Existing Datafile DZFILE.DAT"},
        {"name too long", [] { db_open("ABCDEFGHIJK", 20, 1, area_keys); },
         "BTRIEVE ERROR 11, FILE ABCDEFGHIJK.DA, RTN OPEN 3"},
        {"record beyond the scratch areas", [] { db_open("BIG", 2049, 1, area_keys); },
         "BTRIEVE ERROR 28, FILE BIG.DAT, RTN OPEN 3"},
        {"key outside the record", [] { db_open("SHORT", 10, 1, area_keys); },
         "BTRIEVE ERROR 27, FILE SHORT.DAT, RTN OPEN 3"},
        {"more than 64 segments", [] { db_open("MANY", 100, 1, many.data()); },
         "BTRIEVE ERROR 73, FILE MANY.DAT, RTN CRT 1"},
        {"no page size fits", [] { db_open("WIDE", 1000, 1, wide_key); },
         "BTRIEVE ERROR 74, FILE WIDE.DAT, RTN CRT 2"},
        {"engine refuses the layout", [] {
             const int16_t long_key[] = {0, 300, 0, 0, 0, -1};
             db_open("LONGKEY", 400, 1, long_key);
         }, "BTRIEVE ERROR 29, FILE LONGKEY.DAT, RTN CRT 3"},
        {"not started", [] {
             btrv_use_engine(nullptr);
             db_open("DZFILE", 20, 1, area_keys);
         }, "Btrieve Not Started"},
        {"unmapped status", [] { db_error(0, 2, "NEXT"); }, "BTRIEVE ERROR 2, FILE , RTN NEXT"},
    };
    // clang-format on
    ASSERT_EQ(db_close(open_area()), DB_OK);
    const std::string before = test::file_bytes("DZFILE.DAT");
    for (const auto& r : rows) EXPECT_EQ(first_message(r.scenario), r.message) << r.what;
    EXPECT_EQ(test::file_bytes("DZFILE.DAT"), before);
    EXPECT_FALSE(std::filesystem::exists("MANY.DAT"));
    EXPECT_FALSE(std::filesystem::exists("WIDE.DAT"));
    // The mapped statuses give their codes without a message.
    const int16_t mapped[][2] = {{3, -3}, {4, -5}, {5, -6}, {7, -4}, {12, -2}};
    for (const auto& m : mapped) EXPECT_EQ(db_error(0, m[0], "X"), m[1]);
}

TEST_F(AccessSqlite, foreign_data_file_is_reported_and_kept) {
    { std::ofstream("DZFILE.DAT") << "not a data file\n"; }
    EXPECT_EQ(first_message([] { db_open("DZFILE", 20, 1, area_keys); }),
              "BTRIEVE ERROR 30, FILE DZFILE.DAT, RTN OPEN 2");
    EXPECT_EQ(test::file_bytes("DZFILE.DAT"), "not a data file\n");
}

class records_base : public access_base {
protected:
    void SetUp() override {
        access_base::SetUp();
        slot = open_area();
        ASSERT_EQ(slot, 0);
        for (const auto& d : data) ASSERT_EQ(add(slot, d.ac, d.st, d.city), DB_OK);
    }
    void TearDown() override {
        db_close(slot);
        access_base::TearDown();
    }
    struct row {
        int16_t ac;
        const char* st;
        const char* city;
    };
    // clang-format off
    static constexpr row data[] = {
        {201, "NJ", "NEWARK"}, {212, "NY", "NEW YORK"}, {609, "NJ", "TRENTON"},
        {718, "NY", "BROOKLYN"}, {973, "NJ", "NEWARK"}, {907, "AK", "ANCHORAGE"},
    };
    // clang-format on
    int16_t slot = -1;
};

class Records : public test::each_engine<records_base> {};
INSTANTIATE_TEST_SUITE_P(each, Records, ::testing::ValuesIn(test::engines_under_test()), test::engine_name);

TEST_P(Records, exact_walk_ends_with_no_more_and_restores_the_record) {
    ASSERT_EQ(db_set_key(slot, 2), DB_OK);
    rec r(0, "NJ", "");
    ASSERT_EQ(db_get_exact(slot, r.b), DB_OK);
    EXPECT_EQ(r.ac(), 201);
    ASSERT_EQ(db_get_next(slot, r.b), DB_OK);
    EXPECT_EQ(r.ac(), 609);
    ASSERT_EQ(db_get_next(slot, r.b), DB_OK);
    EXPECT_EQ(r.ac(), 973);
    EXPECT_EQ(db_get_next(slot, r.b), DB_NO_MORE);
    EXPECT_EQ(r.ac(), 973);  // the third record, not the NY one read past it
    EXPECT_EQ(r.state(), "NJ");
    // Backwards from the first of them as well.
    rec q(0, "NJ", "");
    ASSERT_EQ(db_get_exact(slot, q.b), DB_OK);
    EXPECT_EQ(db_get_prev(slot, q.b), DB_NO_MORE);
    EXPECT_EQ(q.ac(), 201);
}

TEST_P(Records, partial_and_the_ends_of_the_file) {
    ASSERT_EQ(db_set_key(slot, 3), DB_OK);
    rec r(0, "", "NEW");
    ASSERT_EQ(db_get_partial(slot, r.b), DB_OK);
    EXPECT_EQ(r.city(), "NEW YORK");
    std::vector<std::string> rest;
    while (db_get_next(slot, r.b) == DB_OK) rest.push_back(r.city());
    EXPECT_EQ(rest, (std::vector<std::string>{"NEWARK", "NEWARK", "TRENTON"}));  // runs to the end
    rec z(0, "", "ZZZ");
    EXPECT_EQ(db_get_partial(slot, z.b), DB_END);
    ASSERT_EQ(db_set_key(slot, 1), DB_OK);
    rec f(201, "", "");
    ASSERT_EQ(db_get_exact(slot, f.b), DB_OK);
    EXPECT_EQ(db_get_prev(slot, f.b), DB_TOP);
    ASSERT_EQ(db_get_last(slot, f.b), DB_OK);
    EXPECT_EQ(f.ac(), 973);
    EXPECT_EQ(db_get_next(slot, f.b), DB_END);
    ASSERT_EQ(db_reset(slot, f.b), DB_OK);
    EXPECT_EQ(f.ac(), 201);
}

TEST_P(Records, update_after_set_key_rereads_the_stored_record) {
    ASSERT_EQ(db_set_key(slot, 1), DB_OK);
    rec r(609, "NJ", "PRINCETON");
    ASSERT_EQ(db_update(slot, r.b), DB_OK);
    rec check(609, "", "");
    ASSERT_EQ(db_get_exact(slot, check.b), DB_OK);
    EXPECT_EQ(check.city(), "PRINCETON");
    EXPECT_EQ(db_exact_mode(slot), 1);
    ASSERT_EQ(db_unlock(slot), DB_OK);
    // No stored record has the value: nothing changes.
    ASSERT_EQ(db_set_key(slot, 1), DB_OK);
    rec missing(555, "ZZ", "NOWHERE");
    EXPECT_EQ(db_update(slot, missing.b), DB_NO_KEY);
    rec none(555, "", "");
    EXPECT_EQ(db_get_exact(slot, none.b), DB_NO_KEY);
    // After a read the positioned record is updated, even with its key changed.
    rec m(212, "", "");
    ASSERT_EQ(db_get_exact(slot, m.b), DB_OK);
    m.b[0] = 213 & 0xFF;
    m.b[1] = 0;
    ASSERT_EQ(db_update(slot, m.b), DB_OK);
    EXPECT_EQ(db_slot(slot)->current, 0);
    rec old(212, "", "");
    EXPECT_EQ(db_get_exact(slot, old.b), DB_NO_KEY);
}

TEST_P(Records, add_duplicate_and_check_unique) {
    ASSERT_EQ(db_set_key(slot, 3), DB_OK);
    EXPECT_EQ(add(slot, 201, "XX", "ELSEWHERE"), DB_DUPLICATE);
    EXPECT_EQ(db_slot(slot)->key_number, 0);
    EXPECT_EQ(add(slot, 202, "DC", "NEWARK"), DB_OK);  // duplicate city is fine

    rec fresh(300, "", "");
    EXPECT_EQ(db_check_unique(slot, fresh.b, 1), DB_OK);
    rec stored(718, "", "");
    EXPECT_EQ(db_check_unique(slot, stored.b, 1), DB_DUPLICATE);
    EXPECT_EQ(stored.city(), "");  // the caller's record is untouched
    EXPECT_EQ(db_slot(slot)->key_number, 0);
    // The lock it took is released: another open of the file can lock the record.
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    ASSERT_EQ(test::open_file(pb, "DZFILE.DAT"), BS_OK);
    uint8_t kb[255]{};
    std::memcpy(kb, stored.b, 2);
    int16_t len = 20;
    rec out;
    EXPECT_EQ(btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, out.b, &len, kb, 0), BS_OK);
    btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

TEST_P(Records, delete_then_walk_on) {
    ASSERT_EQ(db_set_key(slot, 1), DB_OK);
    rec r(609, "", "");
    ASSERT_EQ(db_get_partial(slot, r.b), DB_OK);
    ASSERT_EQ(db_delete(slot), DB_OK);
    ASSERT_EQ(db_get_next(slot, r.b), DB_OK);
    EXPECT_EQ(r.ac(), 718);
    EXPECT_EQ(db_get_exact(slot, r.b), DB_OK);
    EXPECT_EQ(db_get_next(slot, r.b), DB_NO_MORE);  // unique key: exact walk has one record
}

TEST_P(Records, bad_slots_are_refused) {
    rec r;
    for (int16_t s : {int16_t{-1}, int16_t{5}, int16_t{8}, int16_t{200}}) {
        EXPECT_EQ(db_get_next(s, r.b), DB_NOT_OPEN);
        EXPECT_EQ(db_add(s, r.b), DB_NOT_OPEN);
        EXPECT_EQ(db_close(s), DB_NOT_OPEN);
    }
    // A key number the file does not have is the record manager's error, never an overrun.
    ASSERT_EQ(db_set_key(slot, 40), DB_OK);
    EXPECT_EQ(first_message([&] { db_get_exact(slot, r.b); }), "BTRIEVE ERROR 6, FILE DZFILE.DAT, RTN EXACT");
}

// A tool without screens creates the file through db_file_spec: the same file as db_open's.
TEST_P(Access, file_spec_is_the_one_db_open_creates) {
    const int16_t slot = open_area();
    ASSERT_GE(slot, 0);
    uint8_t stored[FILE_SPEC_LENGTH];
    int16_t len = FILE_SPEC_LENGTH;
    uint8_t kb[255];
    ASSERT_EQ(btrv(B_STAT, db_slot(slot)->position_block, stored, &len, kb, 0), BS_OK);
    uint8_t built[FILE_SPEC_LENGTH];
    ASSERT_EQ(db_file_spec(area_keys, 20, built), BS_OK);
    ASSERT_GE(len, 16 + 3 * 16);
    EXPECT_EQ(std::memcmp(built, stored, 6), 0);                   // record length, page, keys
    EXPECT_EQ(std::memcmp(built + 16, stored + 16, len - 16), 0);  // the segments

    constexpr int16_t outside[] = {18, 4, 0, 0, 0, -1};
    EXPECT_EQ(db_file_spec(outside, 20, built), BS_BAD_KEY_POSITION);
    EXPECT_EQ(db_file_spec(area_keys, 0, built), BS_BAD_RECORD_LENGTH);
}

// The wait notice the access layer shows for the record manager: the holder named where
// the engine can tell, cut so the row still ends with the tail; the server's own wait;
// Esc answers "stop waiting", other keys are dropped.
TEST_F(AccessSqlite, the_wait_notice_names_the_holder_and_esc_stops_the_wait) {
    ASSERT_EQ(open_area(), 0);  // installs the hook
    win_open(1, 1, 24, 80);
    const std::string long_name(60, 'n');
    const struct {
        wait_cause cause;
        std::string holder;
        std::string row;  // columns 2-79
    } rows[] = {
        {wait_cause::record, "", "Record in use by another user - waiting ..."},
        {wait_cause::record, "ann (team) at 10.0.0.7", "Record in use by ann (team) at 10.0.0.7 - waiting ..."},
        {wait_cause::record, long_name, "Record in use by " + long_name.substr(0, 47) + " - waiting ..."},
        {wait_cause::server, "", "Waiting for the server ..."},
    };
    auto& screen = platform::use_memory_display();
    for (const auto& r : rows) {
        ASSERT_TRUE(installed_wait_hook()({wait_phase::begins, r.cause, r.holder.c_str()}));
        std::string shown(screen.row_text(23) + 1, 78);
        while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\0')) shown.pop_back();
        EXPECT_EQ(shown, r.row);
        ASSERT_TRUE(installed_wait_hook()({wait_phase::ends, r.cause, r.holder.c_str()}));
    }
    auto& keys = platform::use_scripted_keys();
    keys.push_text("x\r");
    EXPECT_TRUE(installed_wait_hook()({wait_phase::goes_on, wait_cause::record, ""})) << "other keys go on";
    EXPECT_TRUE(keys.queue.empty()) << "and are dropped";
    keys.push_text("y");
    keys.push(27, 1);
    EXPECT_FALSE(installed_wait_hook()({wait_phase::goes_on, wait_cause::record, ""}));
    (void)installed_wait_hook()({wait_phase::ends, wait_cause::record, ""});
    win_close();
}

}  // namespace
}  // namespace dz
