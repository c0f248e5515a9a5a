#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/file/csv.h"
#include "apps/file/file_command.h"
#include "apps/file/local_time.h"
#include "apps/file/registry.h"
#include "apps/file/script_text.h"
#include "apps/file/zone_table.h"
#include "runtime/entry/nanp_number.h"

namespace dz {

namespace {

// A line of a number list: no number needs more than a few dozen bytes. A longer line is
// refused and the rest of it skipped, but no further than LOOKUP_MAX_SKIP bytes: input that
// runs on beyond that (a file with no line breaks, /dev/zero) ends the reading.
constexpr size_t LOOKUP_MAX_LINE = 1024;
constexpr size_t LOOKUP_MAX_SKIP = 1 << 20;

enum class got_line { line, too_long, runs_on, end };

got_line next_line(std::FILE* in, std::string& line) {
    line.clear();
    size_t size = 0;
    for (int c; (c = std::getc(in)) != EOF;) {
        if (c == '\n') return size > LOOKUP_MAX_LINE ? got_line::too_long : got_line::line;
        if (++size <= LOOKUP_MAX_LINE)
            line += static_cast<char>(c);
        else if (size > LOOKUP_MAX_LINE + LOOKUP_MAX_SKIP)
            return got_line::runs_on;
    }
    if (size > LOOKUP_MAX_LINE) return got_line::too_long;
    return size == 0 ? got_line::end : got_line::line;
}

struct answer {
    std::string query;
    bool parsed = false, found = false;
    int16_t area_code = 0;
    std::string state, city;
    std::vector<std::string> zones;
    std::vector<zone_time> times;
};

class lookup {
public:
    lookup(const file_command& cmd, registry& file, const zone_table& zones, unix_seconds at)
        : cmd_(cmd), file_(file), zones_(zones), at_(at) {}

    void begin() {
        if (cmd_.format == lookup_format::csv) {
            std::string header;
            csv_append_record(header, {"query", "area_code", "state", "city", "time_zone", "local_time"});
            std::fputs(header.c_str(), stdout);
        } else if (cmd_.format == lookup_format::json) {
            std::fputs("[", stdout);
        }
    }

    void end() {
        if (cmd_.format == lookup_format::json) std::fputs(count_ == 0 ? "]\n" : "\n]\n", stdout);
    }

    // False when the registry could not be read: the run ends.
    // A line too long to be a number is answered as not one, whatever it starts with.
    bool ask(const std::string& query, bool too_long = false) {
        answer a;
        a.query = query;
        a.parsed = !too_long && nanp_area_code(query, a.area_code);
        if (too_long) {
            complain("lookup: '%s': longer than %zu bytes: not a North American number or area code",
                     quoted_input(query).c_str(), LOOKUP_MAX_LINE);
            ++missed_;
        } else if (!a.parsed) {
            complain("lookup: '%s': not a North American number or area code", quoted_input(query).c_str());
            ++missed_;
        } else {
            uint8_t record[DZFILE_RECORD_LENGTH];
            int16_t st = file_.snapshot(true);
            if (st == BS_OK) {
                st = file_.find(a.area_code, record);
                (void)file_.snapshot(false);
            }
            if (st == BS_OK) {
                a.found = true;
                a.state = field_utf8(record + STATE_POS, STATE_LEN);
                a.city = field_utf8(record + CITY_POS, CITY_LEN);
                a.zones = zones_.zones_of(a.area_code);
                for (const auto& z : a.zones) a.times.push_back(local_time(z, at_));
            } else if (st == BS_KEY_NOT_FOUND) {
                complain("lookup: '%s': area code %d is not in the registry", quoted_input(query).c_str(),
                         a.area_code);
                ++missed_;
            } else {
                complain_status(st);
                return false;
            }
        }
        show(a);
        ++count_;
        return true;
    }

    int missed() const { return missed_; }
    void miss() { ++missed_; }

private:
    void show(const answer& a) {
        const std::string ac = std::to_string(a.area_code);
        switch (cmd_.format) {
            case lookup_format::text: {
                if (!a.found) return;
                const std::string head = ac + "  " + a.state + "  " + (a.city.empty() ? "-" : a.city) + "  ";
                if (a.zones.empty()) std::printf("%stime zone unknown\n", head.c_str());
                for (size_t i = 0; i < a.zones.size(); ++i) {
                    const zone_time& t = a.times[i];
                    std::printf("%s%s  %s\n", head.c_str(), a.zones[i].c_str(),
                                t.known ? t.shown.c_str() : "(not in the system's time-zone database)");
                }
                break;
            }
            case lookup_format::csv: {
                if (!a.found) return;
                std::string out;
                if (a.zones.empty()) csv_append_record(out, {a.query, ac, a.state, a.city, "", ""});
                for (size_t i = 0; i < a.zones.size(); ++i)
                    csv_append_record(out, {a.query, ac, a.state, a.city, a.zones[i], a.times[i].iso});
                std::fputs(out.c_str(), stdout);
                break;
            }
            case lookup_format::json: {
                std::string o = count_ == 0 ? "\n  {" : ",\n  {";
                o += "\"query\": " + json_string(a.query) + ", \"found\": " + (a.found ? "true" : "false");
                o += ", \"area_code\": " + (a.parsed ? ac : std::string("null"));
                o += ", \"state\": " + (a.found ? json_string(a.state) : "null");
                o += ", \"city\": " + (a.found ? json_string(a.city) : "null");
                o += ", \"zones\": [";
                for (size_t i = 0; i < a.zones.size(); ++i) {
                    const zone_time& t = a.times[i];
                    o += (i ? ", " : "") + std::string("{\"zone\": ") + json_string(a.zones[i]) +
                         ", \"local_time\": " + (t.known ? json_string(t.iso) : "null") + "}";
                }
                o += "]}";
                std::fputs(o.c_str(), stdout);
                break;
            }
        }
    }

    const file_command& cmd_;
    registry& file_;
    const zone_table& zones_;
    unix_seconds at_;
    int count_ = 0, missed_ = 0;
};

}  // namespace

int run_lookup(const file_command& cmd) {
    unix_seconds at = instant_now();
    if (!cmd.at.empty() && !parse_instant(cmd.at, at)) {
        complain("lookup: --at '%s': not a time such as 2026-07-01T17:00:00Z (a date, a time and Z or an offset)",
                 cmd.at.c_str());
        return EXIT_USAGE;
    }
    registry file;
    if (!open_registry(file, false)) return EXIT_FAULT;
    zone_table zones;
    std::string why;
    // The registry still answers without the table; every code's zone is then unknown.
    if (!zones.load(zone_table_path(), why)) complain("%s: time zones unknown", why.c_str());

    lookup ask(cmd, file, zones, at);
    ask.begin();
    bool read_on = true;
    for (const auto& number : cmd.numbers) {
        if (number != "-") {
            read_on = ask.ask(number);
        } else {
            std::string line;
            for (got_line got; read_on && (got = next_line(stdin, line)) != got_line::end;) {
                if (got == got_line::runs_on) {
                    complain(
                        "lookup: standard input: a line that does not end (no line break in 1 MiB): "
                        "nothing more read");
                    ask.miss();
                    break;
                }
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (got == got_line::line && line.find_first_not_of(" \t") == std::string::npos) continue;
                read_on = ask.ask(line, got == got_line::too_long);
                std::fflush(stdout);  // an answer per line, for a pipe that waits on it
            }
            if (std::ferror(stdin)) {
                complain("standard input: %s", std::strerror(errno));
                ask.miss();
            }
        }
        if (!read_on) break;
    }
    ask.end();
    if (std::fflush(stdout) != 0) {
        complain("standard output: %s", std::strerror(errno));
        return EXIT_FAULT;
    }
    return read_on && ask.missed() == 0 ? EXIT_DONE : EXIT_FAULT;
}

}  // namespace dz
