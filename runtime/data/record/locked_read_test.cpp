#include "runtime/data/record/locked_read.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dz {
namespace {

// Steps that follow a script and write down what the rule asked of them.
class scripted_steps final : public locked_read_steps {
public:
    int64_t locked = -1;
    std::string locks;              // per lock: 'o' at once, 'w' after a wait, 'x' refused (84)
    std::vector<int64_t> versions;  // per snapshot
    std::vector<int64_t> reads;     // per read: the id found, 0 for none
    std::string log;

    int64_t held() const override { return locked; }
    void release() override {
        if (locked >= 0) log += "release ";
        locked = -1;
    }
    int16_t lock(int64_t id, bool& at_once) override {
        const char how = locks.at(lock_n_++);
        log += "lock" + std::to_string(id) + " ";
        if (how == 'x') return BS_RECORD_IN_USE;
        at_once = how == 'o';
        locked = id;
        return BS_OK;
    }
    int64_t begin_snapshot() override {
        log += "snap ";
        return versions.at(snap_n_++);
    }
    void end_snapshot() override { log += "end "; }
    int16_t read(found_record& row, bool& found) override {
        const int64_t id = reads.at(read_n_++);
        log += "read ";
        found = id != 0;
        if (found) row.id = id;
        return BS_OK;
    }
    void fresh(const found_record& row, int64_t version) override {
        log += "fresh" + std::to_string(row.id) + "@" + std::to_string(version) + " ";
    }

private:
    size_t lock_n_ = 0, snap_n_ = 0, read_n_ = 0;
};

TEST(LockedRead, locks_then_proves_the_record_fresh) {
    struct row {
        const char* what;
        int64_t held;
        int64_t read_version;  // of the snapshot the record (id 1) was read in
        const char* locks;
        std::vector<int64_t> versions, reads;
        int16_t status;
        int64_t id, locked;  // the record returned, the lock held afterwards
        const char* log;
    };
    // clang-format off
    const row rows[] = {
        {"held since before the read", 1, 5, "", {}, {}, BS_OK, 1, 1, ""},
        {"at once, nothing committed", -1, 5, "o", {5}, {}, BS_OK, 1, 1, "lock1 snap fresh1@5 end "},
        {"at once, another committed", -1, 5, "o", {6}, {1}, BS_OK, 1, 1, "lock1 snap read fresh1@6 end "},
        {"after a wait", -1, 5, "w", {5}, {1}, BS_OK, 1, 1, "lock1 snap read fresh1@5 end "},
        {"version unknown", -1, -1, "o", {-1}, {1}, BS_OK, 1, 1, "lock1 snap read fresh1@-1 end "},
        {"another lock given back first", 7, 5, "o", {5}, {}, BS_OK, 1, 1, "release lock1 snap fresh1@5 end "},
        {"another record took its place", -1, 5, "wo", {6, 6}, {2}, BS_OK, 2, 2,
         "lock1 snap read end release lock2 snap fresh2@6 end "},
        {"the record is gone", -1, 5, "w", {6}, {0}, BS_END_OF_FILE, 1, -1, "lock1 snap read release end "},
        {"held through another open", -1, 5, "x", {}, {}, BS_RECORD_IN_USE, 1, -1, "lock1 "},
    };
    // clang-format on
    for (const auto& r : rows) {
        scripted_steps steps;
        steps.locked = r.held;
        steps.locks = r.locks;
        steps.versions = r.versions;
        steps.reads = r.reads;
        found_record rec;
        rec.id = 1;
        EXPECT_EQ(lock_then_recheck(steps, rec, r.read_version, BS_END_OF_FILE), r.status) << r.what;
        EXPECT_EQ(rec.id, r.id) << r.what;
        EXPECT_EQ(steps.locked, r.locked) << r.what;
        EXPECT_EQ(steps.log, r.log) << r.what;
    }
}

}  // namespace
}  // namespace dz
