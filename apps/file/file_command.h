// DZFILE: the registry's shell tool. Its command line (export, import, check, lookup, info
// and their options), the three commands and the messages they write in the manner of Unix tools.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "apps/common/program/program_args.h"

namespace dz {

extern const program_help dzfile_help;

// Exit statuses.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAULT = 1;  // a row rejected, a fault found, a file that failed
constexpr int EXIT_USAGE = 2;

enum class file_action : uint8_t { none, export_csv, import_csv, check, lookup, info, history, revert };
enum class lookup_format : uint8_t { text, csv, json };

struct file_command {
    file_action action = file_action::none;
    int16_t key = 1;                             // export: key 1..3
    bool replace = false;                        // import: write over stored records
    bool sync = false;                           // import: also delete the stored records the file does not hold
    bool dry_run = false;                        // import: say what would change, change nothing
    bool lf = false;                             // export: lines end with a line feed alone
    std::string path;                            // export: empty for standard output; import: "-" for stdin
    std::vector<std::string> numbers;            // lookup: numbers or area codes, "-" for stdin
    lookup_format format = lookup_format::text;  // lookup
    std::string at;                              // lookup: the instant (ISO 8601), empty for now
    int16_t area_code = -1;                      // history: only this code's entries (-1: all)
    std::string since;                           // history: entries from this date or time on
    std::string prune_before;                    // history --prune: remove the entries before
    int64_t entry_id = 0;                        // revert
    bool force = false;                          // revert: also over a later change
};

// argv[1..] into cmd; false with the message for a command line that does not fit.
bool parse_command(int argc, char** argv, file_command& cmd, std::string& error);

// The name a key goes by in options and messages.
struct key_name {
    const char* option;  // --key area
    const char* words;   // "area code"
};
inline constexpr key_name key_names[] = {{"area", "area code"}, {"state", "state"}, {"city", "major city"}};

// "dzfile: " and the formatted message on standard error.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "dzfile: DZFILE.DAT: " and the words for a record-manager status.
void complain_status(int16_t status);

class registry;
// Opens the registry (creating it when asked); false after saying why not.
bool open_registry(registry& file, bool create);

int run_export(const file_command& cmd);
int run_import(const file_command& cmd);
int run_check();
int run_lookup(const file_command& cmd);
int run_info();
int run_history(const file_command& cmd);
int run_revert(const file_command& cmd);

}  // namespace dz
