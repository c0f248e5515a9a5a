// A data file's history as its store records it: one entry per add, change and delete of
// a record, written in the same transaction as the change, holding when (UTC), who, which
// operation and the record's bytes before and after.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dz {

enum class history_op : uint8_t { add, change, remove };

struct history_entry {
    int64_t id = 0;    // rises with every entry, never used again
    std::string time;  // UTC, "2026-12-25T14:05:09.123Z"
    std::string who;   // the writer as the engine knows it
    history_op op = history_op::add;
    bool has_before = false, has_after = false;  // an add has no before, a delete no after
    std::vector<uint8_t> before, after;          // the record's bytes
};

// An instant as history entries write it ("2026-12-25T14:05:09.000Z"), from seconds since
// 1970-01-01T00:00:00Z, so that entries and bounds compare as text.
std::string history_time(int64_t unix_seconds);

}  // namespace dz
