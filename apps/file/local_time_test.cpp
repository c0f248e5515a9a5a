#include "apps/file/local_time.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(LocalTime, InstantsAsIso8601) {
    constexpr unix_seconds july_1_17h = 1782925200;  // 2026-07-01T17:00:00Z
    const struct {
        const char* text;
        bool taken;
        unix_seconds at;
    } cases[] = {
        {"2026-07-01T17:00:00Z", true, july_1_17h},
        {"2026-07-01T17:00Z", true, july_1_17h},
        {"2026-07-01t17:00:00z", true, july_1_17h},
        {"2026-07-01 17:00:00Z", true, july_1_17h},
        {"2026-07-01T12:00:00-05:00", true, july_1_17h},
        {"2026-07-01T19:00:00+0200", true, july_1_17h},
        {"2026-07-01T22:30+05:30", true, july_1_17h},
        {"2026-07-01T17:00:30Z", true, july_1_17h + 30},
        {"2026-07-01T17:00:00", false, 0},  // no offset: no one instant
        {"2026-07-01", false, 0},
        {"2026-02-30T12:00Z", false, 0},
        {"2026-13-01T12:00Z", false, 0},
        {"2026-07-01T24:00Z", false, 0},
        {"2026-07-01T17:00:00Z junk", false, 0},
        {"2026-07-01T17:00:00+5", false, 0},
        {"tomorrow", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        unix_seconds at = 0;
        EXPECT_EQ(parse_instant(c.text, at), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(at, c.at) << c.text;
        }
    }
}

TEST(LocalTime, AcrossADaylightSavingChangeAndWithout) {
    constexpr unix_seconds spring = 1772956800;  // 2026-03-08T08:00:00Z, 02:00 CST becomes 03:00 CDT
    constexpr unix_seconds autumn = 1793516400;  // 2026-11-01T07:00:00Z, 02:00 CDT becomes 01:00 CST
    const struct {
        const char* zone;
        unix_seconds at;
        const char* shown;
        const char* iso;
    } cases[] = {
        {"America/Chicago", spring - 1, "Sun 01:59 CST", "2026-03-08T01:59:59-06:00"},
        {"America/Chicago", spring, "Sun 03:00 CDT", "2026-03-08T03:00:00-05:00"},
        {"America/Chicago", autumn - 1, "Sun 01:59 CDT", "2026-11-01T01:59:59-05:00"},
        {"America/Chicago", autumn, "Sun 01:00 CST", "2026-11-01T01:00:00-06:00"},
        {"America/Phoenix", spring, "Sun 01:00 MST", "2026-03-08T01:00:00-07:00"},
        {"America/St_Johns", spring, "Sun 05:30 NDT", "2026-03-08T05:30:00-02:30"},  // changed at 04:30Z
        {"Pacific/Guam", spring, "Sun 18:00 ChST", "2026-03-08T18:00:00+10:00"},
    };
    for (const auto& c : cases) {
        const zone_time t = local_time(c.zone, c.at);
        EXPECT_TRUE(t.known) << c.zone;
        EXPECT_EQ(t.shown, c.shown) << c.zone << " " << c.at;
        EXPECT_EQ(t.iso, c.iso) << c.zone << " " << c.at;
    }
    EXPECT_FALSE(local_time("America/Nowhere", spring).known);
    EXPECT_FALSE(local_time("", spring).known);
}

}  // namespace
}  // namespace dz
