// The soak's view of the area-code file: checking a file through the access layer, models
// and their differences, random field texts, scratch directories and the figures.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/record/btrv.h"
#include "runtime/data/access/db.h"
#include "runtime/data/access/db_test_util.h"
#include "runtime/data/record/file_layout.h"
#include "tests/soak/child.h"
#include "tests/soak/soak.h"

namespace dz::soak {

namespace {

std::string field(const uint8_t* rec, int pos, int len) {
    return std::string(reinterpret_cast<const char*>(rec + pos),
                       strnlen(reinterpret_cast<const char*>(rec + pos), static_cast<size_t>(len)));
}

// One walk of the whole file by a key: the records in key order, and the walk's end.
void walk(int fd, int16_t slot, int16_t key, std::vector<std::vector<uint8_t>>& out) {
    uint8_t rec[DZFILE_RECORD_LENGTH] = {};
    db_set_key(slot, key);
    int16_t rc = db_reset(slot, rec);
    while (rc == DB_OK) {
        out.emplace_back(rec, rec + DZFILE_RECORD_LENGTH);
        rc = db_get_next(slot, rec);
    }
    db_unlock(slot);
    if (rc != DB_END) say(fd, "ERR walk by key %d ended with %d after %zu records", key, rc, out.size());
}

bool in_order(const std::vector<std::vector<uint8_t>>& recs, int16_t key) {
    for (size_t i = 1; i < recs.size(); ++i) {
        const auto& a = recs[i - 1];
        const auto& b = recs[i];
        bool ok;
        if (key == BY_AREA_CODE)
            ok = ac_get(a.data()) < ac_get(b.data());
        else if (key == BY_STATE)
            ok = std::memcmp(&a[STATE_POS], &b[STATE_POS], STATE_LEN) <= 0;
        else
            ok = std::memcmp(&a[CITY_POS], &b[CITY_POS], CITY_LEN) <= 0;
        if (!ok) return false;
    }
    return true;
}

// The history, replayed from nothing, gives the records stored: no change without its
// entry, no entry without its change, whoever was killed when.
void replay(int fd, void* position_block, const std::vector<std::vector<uint8_t>>& records) {
    bool kept = false;
    std::vector<history_entry> entries;
    if (btrv_history_state(position_block, kept) != BS_OK) {
        say(fd, "ERR the history's state could not be read");
        return;
    }
    if (!kept) {
        say(fd, "ERR the file keeps no history");
        return;
    }
    if (btrv_history(position_block, "", entries) != BS_OK) {
        say(fd, "ERR the history could not be read");
        return;
    }
    std::map<int16_t, std::vector<uint8_t>> replayed, stored;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->has_before && e->before.size() == DZFILE_RECORD_LENGTH) replayed.erase(ac_get(e->before.data()));
        if (e->has_after && e->after.size() == DZFILE_RECORD_LENGTH) replayed[ac_get(e->after.data())] = e->after;
    }
    for (const auto& r : records) stored[ac_get(r.data())] = r;
    if (replayed != stored)
        say(fd, "ERR the history's %zu entries replayed give %zu records, the file holds %zu", entries.size(),
            replayed.size(), stored.size());
}

void report_file(int fd, bool replay_history) {
    const int16_t slot = dzfile_open();
    if (slot < 0) {
        say(fd, "ERR the file did not open (%d)", slot);
        return;
    }
    std::vector<std::vector<uint8_t>> by[3];
    for (int16_t key = 1; key <= 3; ++key) {
        walk(fd, slot, key, by[key - 1]);
        if (!in_order(by[key - 1], key)) say(fd, "ERR the walk by key %d is out of order", key);
    }
    uint8_t fspec[FILE_SPEC_LENGTH] = {};
    int16_t len = FILE_SPEC_LENGTH;
    uint8_t kb[MAX_KEY_LENGTH] = {};
    if (btrv(B_STAT, db_slot(slot)->position_block, fspec, &len, kb, 0) != BS_OK) {
        say(fd, "ERR stat failed");
    } else {
        uint32_t count;
        std::memcpy(&count, fspec + SPEC_RECORD_COUNT, 4);
        if (count != by[0].size())
            say(fd, "ERR the stored count says %u, the file holds %zu", count, by[0].size());
    }
    char report[512];
    if (btrv_integrity_check(db_slot(slot)->position_block, report, sizeof report) != BS_OK)
        say(fd, "ERR integrity check: %s", report);
    // The history, replayed from nothing, gives the records stored: no change without its
    // entry, no entry without its change, whoever was killed when.
    if (replay_history) replay(fd, db_slot(slot)->position_block, by[0]);
    db_close(slot);
    auto sorted = [](std::vector<std::vector<uint8_t>> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto all = sorted(by[0]);
    if (sorted(by[1]) != all || sorted(by[2]) != all) say(fd, "ERR the three keys do not hold the same records");
    for (const auto& r : by[0]) {
        if (r[RECORD_END_POS] != 0) say(fd, "ERR record %d has a non-zero last byte", ac_get(r.data()));
        say(fd, "R %d %s %s", ac_get(r.data()), field(r.data(), STATE_POS, STATE_LEN).c_str(),
            field(r.data(), CITY_POS, CITY_LEN).c_str());
    }
    say(fd, "END");
}

}  // namespace

void fill_record(uint8_t* rec, int16_t ac, const area_record& r) {
    std::memset(rec, 0, DZFILE_RECORD_LENGTH);
    ac_set(rec, ac);
    std::memcpy(rec + STATE_POS, r.state.data(), std::min<size_t>(r.state.size(), STATE_LEN));
    std::memcpy(rec + CITY_POS, r.city.data(), std::min<size_t>(r.city.size(), CITY_LEN));
}

area_record record_fields(const uint8_t* rec) {
    return {field(rec, STATE_POS, STATE_LEN), field(rec, CITY_POS, CITY_LEN)};
}

file_check check_file(const std::string& dir, bool replay_history) {
    file_check out;
    child c([&](int fd) {
        if (::chdir(dir.c_str()) != 0) {
            say(fd, "ERR cannot enter %s: %s", dir.c_str(), std::strerror(errno));
            return;
        }
        report_file(fd, replay_history);
    });
    const int status = c.finish();
    bool ended = false;
    for (const auto& l : c.lines()) {
        if (l.rfind("R ", 0) == 0) {
            std::istringstream in(l.substr(2));
            int ac;
            area_record r;
            in >> ac >> r.state >> r.city;
            out.records[static_cast<int16_t>(ac)] = r;
        } else if (l.rfind("ERR ", 0) == 0) {
            out.problems.push_back(l.substr(4));
        } else if (l.rfind("MSG ", 0) == 0) {
            out.problems.push_back("message: " + l.substr(4));
        } else if (l == "END") {
            ended = true;
        }
    }
    if (!ended) out.problems.push_back("the check ended early (status " + std::to_string(status) + ")");
    return out;
}

bool fresh_file(const std::string& dir) {
    child c([&](int fd) {
        if (::chdir(dir.c_str()) != 0) ::_exit(2);
        const int16_t slot = db_open(DZFILE_NAME, DZFILE_RECORD_LENGTH, DB_OPEN_REPLACE, dzfile_keys);
        if (slot < 0) say(fd, "ERR replacing the file gave %d", slot);
        db_close(slot);
    });
    c.finish();
    return c.text().empty();
}

bool data_file_in_directory(const options& opt) {
    scratch dir(opt, "where");
    check_file(dir.path());
    return std::filesystem::exists(dir.file("DZFILE.DAT"));
}

long model_distance(const area_model& a, const area_model& b) {
    long n = 0;
    for (const auto& [ac, r] : a) {
        auto it = b.find(ac);
        if (it == b.end() || !(it->second == r)) ++n;
    }
    for (const auto& [ac, r] : b)
        if (!a.count(ac)) ++n;
    return n;
}

std::string model_diff(const area_model& want, const area_model& have) {
    std::string out;
    int shown = 0;
    auto line = [&](const std::string& s) {
        if (++shown <= 8) out += (out.empty() ? "" : "; ") + s;
    };
    for (const auto& [ac, r] : want) {
        auto it = have.find(ac);
        if (it == have.end())
            line(std::to_string(ac) + " " + r.state + " " + r.city + " missing");
        else if (!(it->second == r))
            line(std::to_string(ac) + " is " + it->second.state + " " + it->second.city + ", not " + r.state +
                 " " + r.city);
    }
    for (const auto& [ac, r] : have)
        if (!want.count(ac)) line(std::to_string(ac) + " " + r.state + " " + r.city + " was never acknowledged");
    if (shown > 8) out += "; ... " + std::to_string(shown - 8) + " more";
    return out;
}

std::string random_state(std::mt19937& rng) {
    static constexpr const char* states[] = {"NJ", "NY", "CA", "TX", "FL", "OH", "MA", "WA"};
    return states[rng() % std::size(states)];
}

std::string random_city(std::mt19937& rng, bool digits) {
    static constexpr const char* names[] = {"SPRINGFIELD", "SALEM",   "FRANKLIN",
                                            "CLINTON",     "MADISON", "GREENVILLE"};
    std::string city = names[rng() % std::size(names)];
    if (digits)
        city += std::to_string(rng() % 1000);
    else
        city += static_cast<char>('A' + rng() % 26);
    return city.substr(0, CITY_LEN);
}

scratch::scratch(const options& opt, const char* what) {
    std::string tmpl = opt.work_dir + "/dz-soak-" + what + "-XXXXXX";
    if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
}

scratch::~scratch() {
    if (path_.empty() || keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void figures::fail(const std::string& part, const std::string& what) {
    failures.push_back(part + ": " + what);
    if (failures.size() <= 50) std::fprintf(stderr, "FAIL %s: %s\n", part.c_str(), what.c_str());
}

}  // namespace dz::soak
