// Test helpers for the keyed-file engine: a scratch directory per test, file
// descriptions, area-code style records and the fixtures the engine tests share.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "tests/toolkit/temp_dir.h"

namespace dz::test {

// An engine the engine suites run against (engine_suite_test_util.h).
struct engine_factory {
    const char* name;  // in the test's name: letters, digits and underscores
    // The engine, ready for a test of its own (a fresh store: the test's scratch directory
    // is not made yet); nullptr with `why` set when it cannot run here.
    record_engine* (*start)(std::string& why);
    // After the test (may be nullptr).
    void (*stop)();
    // In a process forked by the test, before its first call (may be nullptr): an engine
    // whose connections a child must not share makes its own here.
    void (*in_child)();
};

// The engine of the running suite test; nullptr outside the suites.
inline const engine_factory*& current_engine() {
    static const engine_factory* current = nullptr;
    return current;
}

// Called first in every process a test forks.
inline void in_child() {
    if (current_engine() && current_engine()->in_child) current_engine()->in_child();
}

// Runs the test inside a fresh directory, removed afterwards.
class scratch_dir : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_.emplace("dz_data");
        ASSERT_TRUE(cwd_->entered());
        dir_ = cwd_->path();
    }
    void TearDown() override { cwd_.reset(); }
    std::string dir_;
    std::optional<test::in_temp_dir> cwd_;
};

struct seg_spec {
    int16_t position;  // from 1
    int16_t length;
    int16_t flags;
    uint8_t type;
};

inline std::vector<uint8_t> make_spec(int16_t record_length, int16_t keys, const std::vector<seg_spec>& segs,
                                      int16_t page = 512) {
    std::vector<uint8_t> fspec(std::max<size_t>(FILE_SPEC_LENGTH, 16 + 16 * segs.size()), 0);
    auto put = [&](int at, int v) {
        fspec[static_cast<size_t>(at)] = static_cast<uint8_t>(v & 0xFF);
        fspec[static_cast<size_t>(at) + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    put(0, record_length);
    put(2, page);
    put(4, keys);
    for (size_t i = 0; i < segs.size(); ++i) {
        const int at = 16 + 16 * static_cast<int>(i);
        put(at, segs[i].position);
        put(at + 2, segs[i].length);
        put(at + 4, segs[i].flags);
        fspec[static_cast<size_t>(at) + 10] = segs[i].type;
    }
    return fspec;
}

// The area-code layout: ac (integer, unique), state and city (strings, duplicates).
inline std::vector<uint8_t> area_spec() {
    return make_spec(20, 3, {{1, 2, 258, KT_INTEGER}, {3, 2, 259, KT_STRING}, {5, 15, 259, KT_STRING}});
}

struct rec {
    uint8_t b[20]{};
    rec() = default;
    rec(int16_t ac, const char* state, const char* city) {
        const auto u = static_cast<uint16_t>(ac);
        b[0] = static_cast<uint8_t>(u & 0xFF);
        b[1] = static_cast<uint8_t>(u >> 8);
        std::memcpy(b + 2, state, strnlen(state, 2));
        std::memcpy(b + 4, city, strnlen(city, 15));
    }
    int16_t ac() const { return static_cast<int16_t>(b[0] | b[1] << 8); }
    std::string state() const {
        return std::string(reinterpret_cast<const char*>(b + 2), strnlen(reinterpret_cast<const char*>(b + 2), 2));
    }
    std::string city() const {
        return std::string(reinterpret_cast<const char*>(b + 4),
                           strnlen(reinterpret_cast<const char*>(b + 4), 15));
    }
};

inline int16_t create_file(const char* name, std::vector<uint8_t> fspec) {
    int16_t len = FILE_SPEC_LENGTH;
    std::vector<char> key(name, name + std::strlen(name) + 1);
    return btrv(B_CREATE, nullptr, fspec.data(), &len, key.data(), 0);
}

inline int16_t open_file(uint8_t* pb, const char* name) {
    std::vector<char> key(name, name + std::strlen(name) + 1);
    int16_t len = 0;
    return btrv(B_OPEN, pb, nullptr, &len, key.data(), 0);
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `child` in a forked process that works in steps: each call of the step it is given
// waits there until `between` has run in this process. `child` ends the process itself (an
// exit status of its own). The child's wait status, or -1 when it could not be started.
inline int run_stepped_child(const std::function<void(const std::function<void()>& step)>& child,
                             const std::function<void()>& between) {
    int down[2], up[2];
    if (::pipe(down) != 0) return -1;
    if (::pipe(up) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return -1;
    }
    std::fflush(nullptr);  // nothing buffered here is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(down[1]);
        ::close(up[0]);
        child([&] {
            char c = 0;
            (void)!::write(up[1], "s", 1);
            (void)!::read(down[0], &c, 1);
        });
        ::_exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    char c = 0;
    while (pid > 0 && ::read(up[0], &c, 1) == 1) {
        between();
        (void)!::write(down[1], "g", 1);
    }
    ::close(up[0]);
    ::close(down[1]);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// An open area-code file DZFILE.DAT, empty, in a fresh directory.
class Engine : public scratch_dir {
protected:
    void SetUp() override {
        scratch_dir::SetUp();
        ASSERT_EQ(create_file("DZFILE.DAT", area_spec()), BS_OK);
        ASSERT_EQ(open_file(pb, "DZFILE.DAT"), BS_OK);
    }
    void TearDown() override {
        int16_t len = 0;
        btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0);
        scratch_dir::TearDown();
    }
    int16_t op(int16_t code, rec& r, int16_t key, uint8_t* pos = nullptr) {
        int16_t len = 20;
        return btrv(code, pos ? pos : pb, r.b, &len, kb, key);
    }
    int16_t add(int16_t ac, const char* st, const char* city, int16_t key = 0) {
        rec r(ac, st, city);
        return op(B_INSERT, r, key);
    }
    // The area codes met walking the whole file by `key` with next reads.
    std::vector<int16_t> walk(int16_t key, int16_t first = B_GET_FIRST, int16_t step = B_GET_NEXT) {
        std::vector<int16_t> out;
        rec r;
        for (int16_t s = op(first, r, key); s == BS_OK; s = op(step, r, key)) out.push_back(r.ac());
        return out;
    }
    uint8_t pb[POSITION_BLOCK_SIZE]{};
    uint8_t kb[255]{};
};

// Two processes: the child holds a lock until told to let go (or dies); the parent's
// locked read of that record must wait, then go on and see the child's change.
class TwoProcess : public scratch_dir {
protected:
    void SetUp() override {
        scratch_dir::SetUp();
        ASSERT_EQ(create_file("DZFILE.DAT", area_spec()), BS_OK);
        uint8_t pb[POSITION_BLOCK_SIZE]{};
        ASSERT_EQ(open_file(pb, "DZFILE.DAT"), BS_OK);
        rec r(201, "NJ", "NEWARK");
        uint8_t kb[255]{};
        int16_t len = 20;
        ASSERT_EQ(btrv(B_INSERT, pb, r.b, &len, kb, 0), BS_OK);
        ASSERT_EQ(btrv(B_CLOSE, pb, nullptr, &len, nullptr, 0), BS_OK);
    }

    // Child: lock record 201, report "L", then on "u" update the city and unlock; on "x"
    // die holding the lock. The pipes bound every wait: a closed pipe ends it.
    pid_t start_holder(int& to_child, int& from_child) {
        int down[2], up[2];
        EXPECT_EQ(::pipe(down), 0);
        EXPECT_EQ(::pipe(up), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            in_child();
            ::close(down[1]);
            ::close(up[0]);
            alarm(20);
            uint8_t pb[POSITION_BLOCK_SIZE]{};
            uint8_t kb[255]{};
            rec r(201, "", "");
            std::memcpy(kb, r.b, 2);
            int16_t len = 20;
            if (open_file(pb, "DZFILE.DAT") != BS_OK ||
                btrv(B_GET_EQUAL + B_LOCK_BIAS, pb, r.b, &len, kb, 0) != BS_OK)
                ::_exit(2);
            (void)!::write(up[1], "L", 1);
            char c = 0;
            if (::read(down[0], &c, 1) != 1 || c == 'x') ::_exit(0);
            std::memcpy(r.b + 4, "CHANGED\0", 8);
            if (btrv(B_UPDATE, pb, r.b, &len, kb, 0) != BS_OK) ::_exit(3);
            (void)!::write(up[1], "U", 1);
            (void)!::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_child = down[1];
        from_child = up[0];
        return pid;
    }
};

}  // namespace dz::test
