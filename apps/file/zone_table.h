// The area codes' time zones as area-code-zones.csv ships them (header area_code,time_zone;
// one row per code and zone, the code's main zone first), read once into memory.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dz {

// Where the table is installed beside the programs.
std::string zone_table_path();

class zone_table {
public:
    // Reads the file; false with the reason ("FILE: why" or "FILE:LINE: why") when it cannot.
    bool load(const std::string& path, std::string& error);
    // The code's zones, main zone first; empty when the table has none for it.
    const std::vector<std::string>& zones_of(int16_t area_code) const;

private:
    std::map<int16_t, std::vector<std::string>> zones_;
};

}  // namespace dz
