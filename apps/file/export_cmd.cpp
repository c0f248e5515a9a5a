#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/file/csv.h"
#include "apps/file/file_command.h"
#include "apps/file/output_file.h"
#include "apps/file/registry.h"
#include "apps/file/row_check.h"
#include "runtime/entry/code_page.h"

namespace dz {

namespace {

// Written out in pieces of about this size.
constexpr size_t FLUSH_AT = 64 * 1024;

void append_record(std::string& out, const uint8_t (&record)[DZFILE_RECORD_LENGTH], std::string_view line_end) {
    const std::string ac = std::to_string(ac_get(record));
    const std::string state = cp437_to_utf8(reinterpret_cast<const char*>(record + STATE_POS), STATE_LEN);
    const std::string city = cp437_to_utf8(reinterpret_cast<const char*>(record + CITY_POS), CITY_LEN);
    csv_append_record(out, {ac, state, city}, line_end);
}

// True when path is the registry or a file the engine keeps beside it ("DZFILE.DAT-wal" and
// the like, in any case of letters the engine may find them by), under whatever name (a link,
// say): the CSV written over it would destroy the records being exported.
bool is_registry_file(const std::string& path) {
    struct stat out;
    if (::stat(path.c_str(), &out) != 0) return false;
    const std::string data = registry_file_name();
    DIR* dir = ::opendir(".");
    if (!dir) return false;
    bool same = false;
    while (dirent* e = ::readdir(dir)) {
        bool beside = false;
        for (const char* companion : {"", "-wal", "-shm", "-lck", "-journal"})
            beside = beside || ::strcasecmp(e->d_name, (data + companion).c_str()) == 0;
        if (!beside) continue;
        struct stat st;
        if (::stat(e->d_name, &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) same = true;
    }
    ::closedir(dir);
    return same;
}

}  // namespace

int run_export(const file_command& cmd) {
    registry file;
    if (!open_registry(file, false)) return EXIT_FAULT;
    const bool to_stdout = cmd.path.empty();
    const std::string out_name = to_stdout ? "standard output" : cmd.path;
    if (!to_stdout && is_registry_file(cmd.path)) {
        complain("%s: is the registry itself; not written over", out_name.c_str());
        return EXIT_FAULT;
    }
    output_file out;
    if (!to_stdout && !out.open(cmd.path)) {
        complain("%s: %s", out_name.c_str(), std::strerror(errno));
        return EXIT_FAULT;
    }
    std::FILE* to = to_stdout ? stdout : out.stream();
    int write_error = 0;
    std::string text;
    auto put = [&] {
        if (write_error == 0 && std::fwrite(text.data(), 1, text.size(), to) != text.size())
            write_error = errno != 0 ? errno : EIO;
        text.clear();
    };

    const std::string_view line_end = cmd.lf ? "\n" : "\r\n";
    csv_append_record(text, {CSV_HEADER[0], CSV_HEADER[1], CSV_HEADER[2]}, line_end);
    int16_t st = file.snapshot(true);
    if (st == BS_OK) {
        uint8_t record[DZFILE_RECORD_LENGTH];
        for (st = file.first(cmd.key, record); st == BS_OK && write_error == 0; st = file.next(cmd.key, record)) {
            append_record(text, record, line_end);
            if (text.size() >= FLUSH_AT) put();
        }
        if (st == BS_END_OF_FILE) st = BS_OK;
        file.snapshot(false);
    }
    put();
    if (to_stdout) {
        if (std::fflush(to) != 0 && write_error == 0) write_error = errno;
    } else if (write_error == 0 && st == BS_OK) {
        write_error = out.commit();
    }
    // Otherwise the output file is abandoned: the file it was to replace stays as it was.

    int status = EXIT_DONE;
    if (st != BS_OK) {
        complain_status(st);
        status = EXIT_FAULT;
    }
    if (write_error != 0) {
        complain("%s: %s", out_name.c_str(), std::strerror(write_error));
        status = EXIT_FAULT;
    }
    return status;
}

}  // namespace dz
