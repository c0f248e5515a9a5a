// Instants and the local time of a tz database zone at one: the --at argument read as
// ISO 8601, and a zone's wall time, weekday, abbreviation and offset, taken from the
// system's time-zone database (tzdata) through the date library. No exception leaves it.
#pragma once
#include <cstdint>
#include <string>

namespace dz {

// Seconds since 1970-01-01T00:00:00Z.
using unix_seconds = int64_t;

// "2026-07-01T17:00:00Z", "2026-07-01T12:00-05:00", "2026-07-01 17:00:00+0000": a date, a
// time to the minute or second, and Z or an offset; true with at set, else false.
bool parse_instant(const std::string& text, unix_seconds& at);

// The instant now.
unix_seconds instant_now();

struct zone_time {
    bool known = false;  // false: the zone is not in the system's database
    std::string iso;     // "2026-07-01T12:00:00-05:00"
    std::string shown;   // "Wed 12:00 CDT"
};

// The local time of zone (a tz database name such as "America/Chicago") at the instant.
zone_time local_time(const std::string& zone, unix_seconds at);

}  // namespace dz
