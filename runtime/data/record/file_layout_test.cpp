#include "runtime/data/record/file_layout.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/engine_test_util.h"

namespace dz {
namespace {

TEST(FileLayout, refuses_specs_it_cannot_hold) {
    struct row {
        const char* what;
        std::vector<uint8_t> fspec;
        int16_t status;
    };
    // clang-format off
    const row rows[] = {
        {"record length 0", test::make_spec(0, 1, {{1, 2, 258, 0}}), 28},
        {"record length too long", test::make_spec(5000, 1, {{1, 2, 258, 0}}), 28},
        {"page size", test::make_spec(20, 1, {{1, 2, 258, 0}}, 700), 24},
        {"no keys", test::make_spec(20, 0, {}), 26},
        {"key past the record", test::make_spec(20, 1, {{19, 4, 258, 0}}), 27},
        {"key at 0", test::make_spec(20, 1, {{0, 4, 258, 0}}), 27},
        {"integer of 3 bytes", test::make_spec(20, 1, {{1, 3, 258, 1}}), 29},
        {"unknown type", test::make_spec(20, 1, {{1, 2, 258, 9}}), 29},
        {"key longer than 255", test::make_spec(600, 1, {{1, 200, 274, 0}, {201, 200, 258, 0}}), 29},
        {"65 segments", [] {
             std::vector<test::seg_spec> s(65, {1, 1, 274, 0});
             return test::make_spec(100, 1, s);
         }(), 26},
        {"good", test::area_spec(), 0},
    };
    // clang-format on
    for (const auto& r : rows) {
        file_layout out;
        EXPECT_EQ(parse_file_spec(r.fspec.data(), static_cast<int>(r.fspec.size()), out), r.status) << r.what;
    }
}

}  // namespace
}  // namespace dz
