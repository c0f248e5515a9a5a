#include "apps/file/local_time.h"

#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace dz {

namespace {

bool digits(const std::string& s, size_t at, size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

bool parse_instant(const std::string& text, unix_seconds& at) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(text, 0, 4, y) || text.size() < 16 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        !digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi))
        return false;
    size_t pos = 16;
    if (pos < text.size() && text[pos] == ':') {
        if (!digits(text, pos + 1, 2, sec)) return false;
        pos += 3;
    }
    int offset_minutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(text, pos + 1, 2, oh)) return false;
        pos += 3;
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (!digits(text, pos, 2, om)) return false;
        pos += 2;
        if (oh > 23 || om > 59) return false;
        offset_minutes = sign * (oh * 60 + om);
    } else {
        return false;  // a time without its offset names no one instant
    }
    if (pos != text.size() || h > 23 || mi > 59 || sec > 60) return false;
    const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                   date::day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return false;
    const auto days = date::sys_days{ymd};
    at = std::chrono::duration_cast<std::chrono::seconds>(days.time_since_epoch()).count() + h * 3600 + mi * 60 +
         sec - offset_minutes * 60;
    return true;
}

unix_seconds instant_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

zone_time local_time(const std::string& zone, unix_seconds at) {
    zone_time out;
    try {
        const date::time_zone* tz = date::locate_zone(zone);
        const date::sys_seconds instant{std::chrono::seconds{at}};
        const date::sys_info info = tz->get_info(instant);
        const auto local = date::local_seconds{instant.time_since_epoch() + info.offset};
        const long offset = static_cast<long>(info.offset.count());
        const long off = offset < 0 ? -offset : offset;
        char sign_hm[32];
        std::snprintf(sign_hm, sizeof sign_hm, "%c%02ld:%02ld", offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
        out.iso = date::format("%Y-%m-%dT%H:%M:%S", local) + sign_hm;
        out.shown = date::format("%a %H:%M ", local) + info.abbrev;
        out.known = true;
    } catch (const std::exception&) {
        out = zone_time{};  // not in the database the system has
    }
    return out;
}

}  // namespace dz
