// Test helpers for the keyed-file engine: a scratch directory per test, file
// descriptions and area-code style records.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/btrv.h"

namespace dz::test {

// Called by a locked read of the engine between its read and taking the record's lock.
extern void (*between_read_and_lock)();

// Runs the test inside a fresh directory, removed afterwards.
class scratch_dir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dz_data_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
    std::filesystem::path old_;
};

struct seg_spec {
    int16_t position;  // from 1
    int16_t length;
    int16_t flags;
    uint8_t type;
};

inline std::vector<uint8_t> make_spec(int16_t record_length, int16_t keys,
                                      const std::vector<seg_spec>& segs, int16_t page = 512) {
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
    std::string state() const { return std::string(reinterpret_cast<const char*>(b + 2), strnlen(reinterpret_cast<const char*>(b + 2), 2)); }
    std::string city() const { return std::string(reinterpret_cast<const char*>(b + 4), strnlen(reinterpret_cast<const char*>(b + 4), 15)); }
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

}  // namespace dz::test
