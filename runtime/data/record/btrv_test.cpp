#include "runtime/data/record/btrv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/data/record/record_engine.h"

namespace dz {
namespace {

// A file of one 4-byte record length and one unique string key over it.
std::vector<uint8_t> small_description() {
    std::vector<uint8_t> description(FILE_SPEC_LENGTH, 0);
    put16(description.data() + SPEC_RECORD_LENGTH, 4);
    put16(description.data() + SPEC_PAGE_SIZE, 512);
    put16(description.data() + SPEC_KEY_COUNT, 1);
    uint8_t* seg = description.data() + SPEC_HEADER;
    put16(seg + SEG_POSITION, 1);
    put16(seg + SEG_LENGTH, 4);
    put16(seg + SEG_FLAGS, KF_EXTENDED);
    seg[SEG_EXT_TYPE] = KT_STRING;
    return description;
}

// An engine that counts what reaches it; its file finds nothing and stores nothing.
struct counting_engine final : record_engine {
    struct file final : engine_file {
        counting_engine& e;
        explicit file(counting_engine& owner) : e(owner) {}
        int16_t find(const read_request& r, bool, found_record&) override { return ++e.calls, r.not_found; }
        int16_t insert(const uint8_t*, const std::vector<key_bytes>&, stored_record&) override {
            return ++e.calls, BS_IO_ERROR;
        }
        int16_t update(int64_t, const uint8_t*, const std::vector<key_bytes>&, stored_record&) override {
            return ++e.calls, BS_IO_ERROR;
        }
        int16_t erase(int64_t) override { return ++e.calls, BS_IO_ERROR; }
        int16_t unlock() override { return ++e.calls, BS_OK; }
        int16_t count(int64_t& n) override { return ++e.calls, n = 0, BS_OK; }
        int16_t snapshot(bool) override { return ++e.calls, BS_OK; }
        int16_t check(std::string&) override { return ++e.calls, BS_OK; }
        int16_t close() override { return ++e.calls, BS_OK; }
    };
    file f{*this};
    int calls = 0;
    int16_t open(const std::string&, engine_file*& out) override {
        ++calls;
        std::vector<uint8_t> description = small_description();
        f.fspec.clear();
        if (int16_t st = read_description(FORMAT_TAG, description.data(), FILE_SPEC_LENGTH, f.layout, f.fspec);
            st != BS_OK)
            return st;
        out = &f;
        return BS_OK;
    }
    int16_t create(const std::string&, const file_layout&, const std::vector<uint8_t>&) override {
        return ++calls, BS_OK;
    }
    int16_t remove(const std::string&) override { return ++calls, BS_OK; }
};

TEST(Btrv, AnOperationTheCoreDoesNotKnowNeverReachesTheEngine) {
    counting_engine engine;
    btrv_use_engine(&engine);
    char block[POSITION_BLOCK_SIZE] = {};
    char name[] = "SMALL.DAT";
    char data[16] = {};
    char key[MAX_KEY_LENGTH] = {};
    int16_t len = sizeof data;
    ASSERT_EQ(btrv(B_OPEN, block, data, &len, name, 0), BS_OK);
    const int opened = engine.calls;
    for (const int16_t op :
         {int16_t(8), int16_t(10), int16_t(11), int16_t(16), int16_t(26), int16_t(28), int16_t(99),
          int16_t(B_LOCK_BIAS + 8), int16_t(2 * B_LOCK_BIAS + B_GET_FIRST), int16_t(-1)}) {
        len = sizeof data;
        EXPECT_EQ(btrv(op, block, data, &len, key, 0), BS_BAD_OPERATION) << op;
    }
    len = sizeof data;
    EXPECT_EQ(btrv(B_OPEN + B_LOCK_BIAS, block, data, &len, name, 0), BS_BAD_OPERATION);
    EXPECT_EQ(btrv(B_CREATE + B_LOCK_BIAS, block, data, &len, name, 0), BS_BAD_OPERATION);
    EXPECT_EQ(engine.calls, opened);
    // The position is as it was: a walk still has nowhere to go on from.
    EXPECT_EQ(btrv(B_GET_NEXT, block, data, &len, key, 0), BS_NO_POSITION);
    EXPECT_EQ(btrv(B_CLOSE, block, data, &len, key, 0), BS_OK);
    EXPECT_EQ(btrv(B_CLOSE, block, data, &len, key, 0), BS_NOT_OPEN);
    btrv_use_engine(nullptr);
}

TEST(Btrv, ReadsAndWritesTheCoreRefusesNeverReachTheEngine) {
    counting_engine engine;
    btrv_use_engine(&engine);
    char block[POSITION_BLOCK_SIZE] = {};
    char name[] = "SMALL.DAT";
    char data[16] = {};
    char key[MAX_KEY_LENGTH] = {};
    int16_t len = sizeof data;
    ASSERT_EQ(btrv(B_OPEN, block, data, &len, name, 0), BS_OK);
    const int opened = engine.calls;
    struct row {
        int16_t op;
        int16_t length;
        int16_t key_number;
        int16_t status;
    };
    const row rows[] = {
        {B_GET_FIRST, 16, 1, BS_BAD_KEY_NUMBER}, {B_GET_NEXT, 16, 0, BS_NO_POSITION},
        {B_INSERT, 3, 0, BS_BUFFER_SHORT},       {B_INSERT, 16, 2, BS_BAD_KEY_NUMBER},
        {B_UPDATE, 16, 0, BS_NO_POSITION},       {B_DELETE, 16, 0, BS_NO_POSITION},
        {B_STAT, 10, 0, BS_BUFFER_SHORT},
    };
    for (const row& r : rows) {
        len = r.length;
        EXPECT_EQ(btrv(r.op, block, data, &len, key, r.key_number), r.status) << r.op;
    }
    EXPECT_EQ(engine.calls, opened);
    EXPECT_EQ(btrv(B_CLOSE, block, data, &len, key, 0), BS_OK);
    btrv_use_engine(nullptr);
}

// An engine whose every call fails the way an engine runs out of memory.
struct throwing_engine final : record_engine {
    struct file final : engine_file {
        int16_t find(const read_request&, bool, found_record&) override { throw std::bad_alloc(); }
        int16_t insert(const uint8_t*, const std::vector<key_bytes>&, stored_record&) override {
            throw std::bad_alloc();
        }
        int16_t update(int64_t, const uint8_t*, const std::vector<key_bytes>&, stored_record&) override {
            throw std::bad_alloc();
        }
        int16_t erase(int64_t) override { throw std::bad_alloc(); }
        int16_t unlock() override { throw std::bad_alloc(); }
        int16_t count(int64_t&) override { throw std::bad_alloc(); }
        int16_t snapshot(bool) override { throw std::bad_alloc(); }
        int16_t check(std::string&) override { throw std::bad_alloc(); }
        int16_t close() override { throw std::bad_alloc(); }
        bool read_only() const override { throw std::bad_alloc(); }
    };
    file f;
    bool open_throws = false;
    int16_t open(const std::string&, engine_file*& out) override {
        if (open_throws) throw std::bad_alloc();
        std::vector<uint8_t> description = small_description();
        if (int16_t st = read_description(FORMAT_TAG, description.data(), FILE_SPEC_LENGTH, f.layout, f.fspec);
            st != BS_OK)
            return st;
        out = &f;
        return BS_OK;
    }
    int16_t create(const std::string&, const file_layout&, const std::vector<uint8_t>&) override {
        throw std::bad_alloc();
    }
    int16_t remove(const std::string&) override { throw std::bad_alloc(); }
};

TEST(Btrv, AnExceptionInsideTheEngineIsAFailedCall) {
    throwing_engine engine;
    btrv_use_engine(&engine);
    char block[POSITION_BLOCK_SIZE] = {};
    char name[] = "SMALL.DAT";
    char data[16] = {};
    char report[16] = "x";
    int16_t len = sizeof data;
    ASSERT_EQ(btrv(B_OPEN, block, data, &len, name, 0), BS_OK);
    EXPECT_EQ(btrv(B_GET_FIRST, block, data, &len, name, 0), BS_IO_ERROR);
    EXPECT_EQ(btrv(B_CLOSE, block, nullptr, &len, nullptr, 0), BS_IO_ERROR);
    EXPECT_EQ(btrv_remove_file("DZFILE.DAT"), BS_IO_ERROR);
    EXPECT_EQ(btrv_integrity_check(block, report, sizeof report), BS_IO_ERROR);
    EXPECT_EQ(report[0], '\0');
    EXPECT_EQ(btrv_snapshot(block, true), BS_IO_ERROR);
    EXPECT_FALSE(btrv_read_only(block));
    std::vector<uint8_t> description = small_description();
    len = FILE_SPEC_LENGTH;
    EXPECT_EQ(btrv(B_CREATE, block, description.data(), &len, name, 0), BS_IO_ERROR);
    engine.open_throws = true;
    char other[POSITION_BLOCK_SIZE] = {};
    EXPECT_EQ(btrv(B_OPEN, other, data, &len, name, 0), BS_IO_ERROR);
    btrv_use_engine(nullptr);
    EXPECT_EQ(btrv(B_CLOSE, block, nullptr, &len, nullptr, 0), BS_NOT_STARTED);
}

// The engine comes from above: the chooser is asked at the first call that needs an engine,
// once until a reset; with nothing installed the program ends instead of guessing one.
counting_engine* chooser_answer = nullptr;
int chooser_asked = 0;
record_engine* counting_chooser() { return ++chooser_asked, chooser_answer; }

TEST(Btrv, TheChooserFromAboveIsAskedOnceAtTheFirstCall) {
    counting_engine engine;
    chooser_answer = &engine;
    chooser_asked = 0;
    btrv_reset();
    btrv_choose_engine_with(counting_chooser);
    EXPECT_EQ(chooser_asked, 0);
    char block[POSITION_BLOCK_SIZE] = {};
    char name[] = "SMALL.DAT";
    char data[16] = {};
    int16_t len = sizeof data;
    ASSERT_EQ(btrv(B_OPEN, block, data, &len, name, 0), BS_OK);
    EXPECT_EQ(btrv(B_CLOSE, block, nullptr, &len, nullptr, 0), BS_OK);
    EXPECT_EQ(chooser_asked, 1);
    EXPECT_EQ(engine.calls, 2);
    // A chooser that finds no engine that can start: every call gives 20, as before.
    chooser_answer = nullptr;
    btrv_reset();
    btrv_choose_engine_with(counting_chooser);
    EXPECT_EQ(btrv(B_OPEN, block, data, &len, name, 0), BS_NOT_STARTED);
    EXPECT_EQ(btrv_remove_file("SMALL.DAT"), BS_NOT_STARTED);
    EXPECT_EQ(chooser_asked, 2);
    btrv_reset();
}

TEST(BtrvDeathTest, ACallWithNoEngineInstalledEndsTheProgram) {
    btrv_reset();
    EXPECT_EXIT(
        {
            char block[POSITION_BLOCK_SIZE] = {};
            char name[] = "SMALL.DAT";
            int16_t len = 0;
            (void)btrv(B_OPEN, block, nullptr, &len, name, 0);
        },
        testing::ExitedWithCode(1), "record manager called before an engine was installed");
    // Asking what it would say needs no engine.
    btrv_idle();
    EXPECT_EQ(btrv_exit_words(), "");
    EXPECT_FALSE(btrv_write_in_doubt());
}

}  // namespace
}  // namespace dz
