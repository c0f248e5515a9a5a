#include "runtime/platform/row_damage.h"

#include <gtest/gtest.h>

#include <string>

namespace dz::platform {
namespace {

using damage = row_damage<3, 10>;

std::string spans(const damage& d) {
    std::string s;
    for (int r = 0; r < 3; ++r)
        s += d.dirty(r) ? std::to_string(d.first(r)) + "-" + std::to_string(d.last(r)) + " " : "clean ";
    return s;
}

TEST(RowDamage, StoresWidenTheRowsSpanUntilItIsSent) {
    damage d;
    EXPECT_EQ(spans(d), "clean clean clean ");
    d.stored(1, 4);
    d.stored(1, 2);
    d.stored(1, 7);
    d.stored(2, 9);
    EXPECT_EQ(spans(d), "clean 2-7 9-9 ");
    d.clean(1);
    EXPECT_EQ(spans(d), "clean clean 9-9 ");
    d.stored_row(0);
    EXPECT_EQ(spans(d), "0-9 clean 9-9 ");
}

TEST(RowDamage, ALostScreenRedrawsOnlyTheRowsTheProgramWrote) {
    damage d;
    d.stored(0, 3);
    d.stored_row(2);
    d.whole(1);  // moved by a scroll, never written by the program
    for (int r = 0; r < 3; ++r) d.clean(r);
    d.all_written();
    EXPECT_EQ(spans(d), "0-9 clean 0-9 ");
}

}  // namespace
}  // namespace dz::platform
