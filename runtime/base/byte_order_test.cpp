#include "runtime/base/byte_order.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(ByteOrder, LowByteFirstBothWays) {
    struct row {
        uint32_t value;
        uint8_t bytes[4];
    };
    const row rows[] = {
        {0x00000000u, {0x00, 0x00, 0x00, 0x00}},
        {0x00008000u, {0x00, 0x80, 0x00, 0x00}},  // a 16-bit field's top bit, as a 32768-byte help text stores it
        {0x0000FFFFu, {0xFF, 0xFF, 0x00, 0x00}},
        {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(get_le32(r.bytes), r.value);
        EXPECT_EQ(get_le16(r.bytes), r.value & 0xFFFF);
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        put_le32(out, r.value);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], r.bytes[i]) << r.value << " byte " << i;
        uint8_t half[3] = {0xAA, 0xAA, 0xAA};
        put_le16(half, static_cast<uint16_t>(r.value));
        EXPECT_EQ(half[0], r.bytes[0]);
        EXPECT_EQ(half[1], r.bytes[1]);
        EXPECT_EQ(half[2], 0xAA) << "a 16-bit put writes two bytes only";
    }
    // Signed fields read back through int16_t keep their sign.
    const uint8_t minus_one[2] = {0xFF, 0xFF};
    EXPECT_EQ(static_cast<int16_t>(get_le16(minus_one)), -1);
}

}  // namespace
}  // namespace dz
