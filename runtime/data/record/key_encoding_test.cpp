#include "runtime/data/record/key_encoding.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(KeyEncoding, encodings_keep_the_order) {
    struct row {
        uint8_t type;
        std::vector<uint8_t> lo, hi;  // little-endian values, lo < hi
    };
    auto f32 = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // clang-format off
    const row rows[] = {
        {KT_INTEGER, {0xFF, 0xFF}, {0x00, 0x00}},          // -1 < 0
        {KT_INTEGER, {0x63, 0x00}, {0xC9, 0x00}},          // 99 < 201
        {KT_INTEGER, {0x00, 0x80}, {0xFF, 0x7F}},          // -32768 < 32767
        {KT_INTEGER, {0xFF, 0x00, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},  // 255 < 256
        {KT_FLOAT, f32(-2.5f), f32(-1.0f)},
        {KT_FLOAT, f32(-0.5f), f32(0.25f)},
        {KT_FLOAT, f64(1.0), f64(1e10)},
        {KT_STRING, {'N', 0}, {'N', 'J'}},
    };
    // clang-format on
    for (const auto& r : rows) {
        key_layout_def key;
        key.segments.push_back({0, static_cast<int16_t>(r.lo.size()), r.type});
        key.length = static_cast<int16_t>(r.lo.size());
        key_bytes a, b;
        encode_key(key, r.lo.data(), a);
        encode_key(key, r.hi.data(), b);
        EXPECT_LT(std::memcmp(a.bytes, b.bytes, r.lo.size()), 0) << "type " << int(r.type);
    }
}

}  // namespace
}  // namespace dz
