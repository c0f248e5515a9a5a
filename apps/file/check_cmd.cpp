#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/file/file_command.h"
#include "apps/file/registry.h"

namespace dz {

namespace {

using record_bytes = std::array<uint8_t, DZFILE_RECORD_LENGTH>;

// Whether b may follow a in the walk of key: area codes rise (the key is unique), states
// and cities do not fall in the byte order of their zero-padded fields.
bool in_order(int16_t key, const record_bytes& a, const record_bytes& b) {
    switch (key) {
        case BY_AREA_CODE: return ac_get(a.data()) < ac_get(b.data());
        case BY_STATE: return std::memcmp(a.data() + STATE_POS, b.data() + STATE_POS, STATE_LEN) <= 0;
        default: return std::memcmp(a.data() + CITY_POS, b.data() + CITY_POS, CITY_LEN) <= 0;
    }
}

class checker {
public:
    explicit checker(registry& file) : file_(file) {}

    // "key 2 (state)"
    static std::string key_words(int16_t key) {
        return "key " + std::to_string(key) + " (" + key_names[key - 1].words + ")";
    }

    void fault(const std::string& what) {
        complain("check: %s", what.c_str());
        ++faults_;
    }
    int faults() const { return faults_; }

    // Walks the key from first to last; its records, in walk order.
    std::vector<record_bytes> walk(int16_t key) {
        std::vector<record_bytes> seen;
        record_bytes r{};
        uint8_t buffer[DZFILE_RECORD_LENGTH];
        int16_t st = file_.first(key, buffer);
        long out_of_order = 0;
        for (; st == BS_OK; st = file_.next(key, buffer)) {
            std::memcpy(r.data(), buffer, sizeof buffer);
            if (!seen.empty() && !in_order(key, seen.back(), r)) {
                if (++out_of_order <= 5)
                    fault(key_words(key) + ": record " + std::to_string(seen.size() + 1) + " (area code " +
                          std::to_string(ac_get(r.data())) + ") comes after area code " +
                          std::to_string(ac_get(seen.back().data())) + " out of order");
            }
            seen.push_back(r);
        }
        if (out_of_order > 5)
            fault(key_words(key) + ": " + std::to_string(out_of_order) + " records out of order");
        if (st != BS_END_OF_FILE)
            fault(key_words(key) + ": reading after record " + std::to_string(seen.size()) + ": " +
                  status_text(st));
        return seen;
    }

private:
    registry& file_;
    int faults_ = 0;
};

}  // namespace

int run_check() {
    const std::string data_name = registry_file_name();
    registry file;
    if (!open_registry(file, false)) return EXIT_FAULT;
    checker check(file);
    // One state of the file for every walk, so users at work meanwhile cause no false alarm.
    int16_t st = file.snapshot(true);
    if (st != BS_OK) {
        complain_status(st);
        return EXIT_FAULT;
    }
    uint32_t counted = 0;
    st = file.record_count(counted);
    if (st != BS_OK) check.fault("the record count: " + status_text(st));
    std::printf("%s: %u records\n", data_name.c_str(), counted);

    std::vector<record_bytes> by_area;
    for (int16_t key = BY_AREA_CODE; key <= BY_CITY; ++key) {
        const int before = check.faults();
        std::vector<record_bytes> seen = check.walk(key);
        if (seen.size() != counted)
            check.fault(checker::key_words(key) + ": the walk meets " + std::to_string(seen.size()) +
                        " records, the file counts " + std::to_string(counted));
        std::sort(seen.begin(), seen.end());
        if (key == BY_AREA_CODE)
            by_area = seen;
        else if (seen != by_area)
            check.fault(checker::key_words(key) + ": its records differ from those of " +
                        checker::key_words(BY_AREA_CODE));
        if (check.faults() == before)
            std::printf("%s: %zu records in order\n", checker::key_words(key).c_str(), seen.size());
    }
    // In the same snapshot as the count and the walks: all of it is one state of the file.
    std::string report;
    st = file.integrity_check(report);
    if (st == BS_OK)
        std::printf("engine integrity check: ok\n");
    else
        check.fault("the engine's integrity check: " + (report.empty() ? status_text(st) : report));
    (void)file.snapshot(false);

    if (check.faults() != 0) {
        complain("%s: %d fault%s found", data_name.c_str(), check.faults(), check.faults() == 1 ? "" : "s");
        return EXIT_FAULT;
    }
    std::printf("%s: no faults found\n", data_name.c_str());
    return EXIT_DONE;
}

}  // namespace dz
