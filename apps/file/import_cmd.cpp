#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "apps/file/csv.h"
#include "apps/file/file_command.h"
#include "apps/file/progress.h"
#include "apps/file/registry.h"
#include "apps/file/row_check.h"

namespace dz {

namespace {

// The input stream and how it is named in messages.
struct input {
    std::FILE* stream = nullptr;
    std::string name;
    uint64_t size = 0;  // 0 when not a regular file
    bool owned = false;
    ~input() {
        if (owned && stream) std::fclose(stream);
    }
};

// The bytes still to come of a regular file (a redirected standard input too), else 0.
uint64_t size_to_come(const std::string& path, std::FILE* stream) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    const auto n = std::filesystem::file_size(path, ec);
    const long at = std::ftell(stream);
    if (ec || at < 0 || static_cast<uint64_t>(at) > n) return 0;
    return n - static_cast<uint64_t>(at);
}

bool open_input(const std::string& path, input& in) {
    if (path == "-") {
        in.stream = stdin;
        in.name = "(standard input)";
        in.size = size_to_come("/dev/stdin", stdin);
        return true;
    }
    in.name = path;
    in.stream = std::fopen(path.c_str(), "rb");
    if (!in.stream) {
        complain("%s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    in.owned = true;
    in.size = size_to_come(path, in.stream);
    return true;
}

bool is_header(const csv_record& r) {
    return r.fields.size() == 3 && r.fields[0] == CSV_HEADER[0] && r.fields[1] == CSV_HEADER[1] &&
           r.fields[2] == CSV_HEADER[2];
}

struct tally {
    long added = 0, replaced = 0, rejected = 0;

    // "3 records added, 0 replaced" and, at the end, ", 1 row rejected".
    std::string words(bool with_rejected) const {
        std::string w = std::to_string(added) + (added == 1 ? " record" : " records") + " added, " +
                        std::to_string(replaced) + " replaced";
        if (with_rejected) w += ", " + std::to_string(rejected) + (rejected == 1 ? " row" : " rows") + " rejected";
        return w;
    }
};

// Told by the engine when a write has waited half a second for a record or the file
// another user holds, so a silent import is not taken for a hung one.
progress_bar* waiting_bar = nullptr;
void tell_wait(bool waiting) {
    if (!waiting) return;
    if (waiting_bar) waiting_bar->clear();
    complain("%s: in use by another user - waiting ...", registry_file_name().c_str());
}

}  // namespace

int run_import(const file_command& cmd) {
    input in;
    if (!open_input(cmd.path, in)) return EXIT_FAULT;
    const char* name = in.name.c_str();
    csv_reader reader(in.stream);
    csv_record row;

    // The header first: a file that is not ours creates no registry.
    switch (reader.next(row)) {
        case csv_result::end:
            complain("%s: empty file: no header line 'area_code,state,major_city'", name);
            return EXIT_FAULT;
        case csv_result::read_error: complain("%s: %s", name, std::strerror(errno)); return EXIT_FAULT;
        case csv_result::malformed: complain("%s:%ld: %s", name, row.line, reader.problem()); return EXIT_FAULT;
        case csv_result::record:
            if (!is_header(row)) {
                complain("%s:%ld: the header must be 'area_code,state,major_city'", name, row.line);
                return EXIT_FAULT;
            }
            break;
    }

    const std::string data_name = registry_file_name();
    registry file;
    if (!open_registry(file, true)) return EXIT_FAULT;

    progress_bar bar(stderr, ::isatty(STDERR_FILENO) == 1, in.size, progress_bar::steady_ms);
    struct wait_told {
        explicit wait_told(progress_bar& b) {
            waiting_bar = &b;
            btrv_set_wait_hook(tell_wait);
        }
        ~wait_told() {
            btrv_set_wait_hook(nullptr);
            waiting_bar = nullptr;
        }
    } told(bar);
    tally count;
    long rows = 0;
    std::map<int16_t, long> line_of;  // the rows taken, by area code
    auto reject = [&](long line, const std::string& why) {
        bar.clear();
        complain("%s:%ld: %s", name, line, why.c_str());
        ++count.rejected;
    };
    for (;;) {
        const csv_result got = reader.next(row);
        if (got == csv_result::end) break;
        if (got == csv_result::read_error) {
            bar.clear();
            complain("%s: %s", name, std::strerror(errno));
            return EXIT_FAULT;
        }
        ++rows;
        bar.update(reader.bytes_read(), rows);
        if (got == csv_result::malformed) {
            reject(row.line, reader.problem());
            continue;
        }
        uint8_t record[DZFILE_RECORD_LENGTH];
        std::string why;
        if (!check_row(row.fields, record, why)) {
            reject(row.line, why);
            continue;
        }
        const int16_t ac = ac_get(record);
        if (auto seen = line_of.find(ac); seen != line_of.end()) {
            reject(row.line, "area_code: " + std::to_string(ac) + " is on line " + std::to_string(seen->second) +
                                 " already");
            continue;
        }
        bool replaced = false;
        const int16_t st = cmd.replace ? file.replace(record, replaced) : file.add(record);
        if (st == BS_DUPLICATE) {
            reject(row.line,
                   "area_code: " + std::to_string(ac) + " is in the registry already (--replace writes over it)");
            continue;
        }
        if (st != BS_OK) {
            bar.clear();
            complain("%s:%ld: not written: %s: %s", name, row.line, data_name.c_str(), status_text(st).c_str());
            complain("%s: %s before the failure", name, count.words(false).c_str());
            return EXIT_FAULT;
        }
        line_of.emplace(ac, row.line);
        ++(replaced ? count.replaced : count.added);
    }
    bar.clear();
    complain("%s: %s", name, count.words(true).c_str());
    return count.rejected == 0 ? EXIT_DONE : EXIT_FAULT;
}

}  // namespace dz
