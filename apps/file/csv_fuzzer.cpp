// Arbitrary import files through the CSV reader and the row checks: nothing may read or
// write out of bounds, and every row taken must come back as the same record after an
// export of it is read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/file/csv.h"
#include "apps/file/row_check.h"
#include "runtime/entry/code_page.h"

namespace {

void round_trip(const uint8_t (&record)[dz::DZFILE_RECORD_LENGTH]) {
    const std::string ac = std::to_string(dz::ac_get(record));
    const std::string state =
        dz::cp437_to_utf8(reinterpret_cast<const char*>(record + dz::STATE_POS), dz::STATE_LEN);
    const std::string city = dz::cp437_to_utf8(reinterpret_cast<const char*>(record + dz::CITY_POS), dz::CITY_LEN);
    std::string text;
    dz::csv_append_record(text, {ac, state, city});
    std::FILE* in = fmemopen(text.data(), text.size(), "rb");
    if (!in) return;
    dz::csv_reader reader(in);
    dz::csv_record again;
    if (reader.next(again) != dz::csv_result::record) std::abort();
    uint8_t back[dz::DZFILE_RECORD_LENGTH];
    std::string why;
    if (!dz::check_row(again.fields, back, why)) std::abort();
    if (std::memcmp(back, record, sizeof back) != 0) std::abort();
    std::fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string copy(reinterpret_cast<const char*>(data), size);
    std::FILE* in = fmemopen(copy.data(), copy.size(), "rb");
    if (!in) return 0;
    dz::csv_reader reader(in);
    dz::csv_record row;
    long last_line = 0;
    for (dz::csv_result got; (got = reader.next(row)) != dz::csv_result::end;) {
        if (got == dz::csv_result::read_error || got == dz::csv_result::unending) break;
        if (row.line < last_line) std::abort();
        last_line = row.line;
        if (got != dz::csv_result::record) continue;
        size_t bytes = 0;
        for (const auto& f : row.fields) bytes += f.size();
        if (bytes > dz::CSV_MAX_RECORD) std::abort();
        uint8_t record[dz::DZFILE_RECORD_LENGTH];
        std::string why;
        if (dz::check_row(row.fields, record, why)) round_trip(record);
    }
    std::fclose(in);
    return 0;
}
