#include "apps/file/zone_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "apps/file/csv.h"
#include "runtime/support/installed_dir.h"

namespace dz {

std::string zone_table_path() { return installed_data_dir() + "/area-code-zones.csv"; }

bool zone_table::load(const std::string& path, std::string& error) {
    zones_.clear();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    csv_reader reader(in.get());
    csv_record row;
    bool header = true;
    for (;;) {
        const csv_result got = reader.next(row);
        if (got == csv_result::end) break;
        const std::string at = path + ":" + std::to_string(row.line) + ": ";
        if (got == csv_result::read_error) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (got == csv_result::malformed || got == csv_result::unending) {
            error = at + reader.problem();
            return false;
        }
        if (header) {
            header = false;
            if (row.fields.size() != 2 || row.fields[0] != "area_code" || row.fields[1] != "time_zone") {
                error = at + "the header must be 'area_code,time_zone'";
                return false;
            }
            continue;
        }
        const std::string& code = row.fields.size() == 2 ? row.fields[0] : std::string();
        if (code.empty() || code.size() > 3 || code.find_first_not_of("0123456789") != std::string::npos ||
            row.fields[1].empty()) {
            error = at + "expected an area code and a time zone";
            return false;
        }
        zones_[static_cast<int16_t>(std::stoi(code))].push_back(row.fields[1]);
    }
    if (header) {
        error = path + ": empty file";
        return false;
    }
    return true;
}

const std::vector<std::string>& zone_table::zones_of(int16_t area_code) const {
    static const std::vector<std::string> none;
    const auto found = zones_.find(area_code);
    return found == zones_.end() ? none : found->second;
}

}  // namespace dz
