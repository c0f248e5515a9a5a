#include <string>

#include <gtest/gtest.h>

#include "runtime/data/access/status.h"
#include "runtime/screen/message_probe_test_util.h"

namespace dz {
namespace {

using test::first_message;

TEST(StatusMessages, every_code_of_every_mapper) {
    platform::use_memory_display();
    struct row {
        int16_t (*mapper)(int16_t);
        int16_t code;
        const char* message;  // "<none>": nothing shown
        int16_t result;
    };
    const row rows[] = {
        {show_status, 0, "<none>", 0},
        {show_status, -1, "I/O ERROR", 1},
        {show_status, -2, "Can't Find File", 1},
        {show_status, -3, "Screen Error -3", 1},
        {show_status, -4, "Enter a Value of ESC to Exit", 1},
        {show_status, -5, "Record Does Not Exist", 1},
        {show_status, -6, "Record Exists - Duplicate Key Value", 1},
        {show_status, -7, "Top of File", 1},
        {show_status, -8, "End of File", 1},
        {show_status, -9, "Record Locked by Another User", 1},
        {show_status, -11, "No More Matching Records", 1},
        {show_status, -90, "Enter a Value of ESC to Exit", 1},
        {show_status, -99, "Screen Error -99", 1},
        {report_status, 0, "<none>", 0},
        {report_status, -1, "I/O ERROR", 1},
        {report_status, -2, "Can't Find File", 1},
        {report_status, -5, "<none>", 1},
        {report_status, -8, "<none>", 1},
        {report_status, -6, "Report Error -6", 1},
        {batch_status, 0, "<none>", 0},
        {batch_status, -1, "I/O ERROR", 1},
        {batch_status, -2, "Can't Find File", 1},
        {batch_status, -5, "<none>", 1},
        {batch_status, -8, "<none>", 1},
        {batch_status, -6, "Batch Error -6", 1},
        {batch_status, -11, "Batch Error -11", 1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(first_message([&] { r.mapper(r.code); }), r.message) << r.code;
        // The result, with a message answered by Enter; no message leaves the Enter queued.
        auto& keys = platform::use_scripted_keys();
        keys.push(13, 28);
        EXPECT_EQ(r.mapper(r.code), r.result) << r.code;
        EXPECT_EQ(keys.queue.empty(), std::string(r.message) != "<none>") << r.code;
    }
}

}  // namespace
}  // namespace dz
