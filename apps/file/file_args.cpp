#include <cstring>

#include "apps/file/file_command.h"

namespace dz {

const program_help dzfile_help = {
    "dzfile",
    "tool that exports, imports and checks the area-code file DZFILE.DAT",
    "dzfile export [--key area|state|city] [--lf] [FILE]\n"
    "       dzfile import [--replace | --sync] [--dry-run] FILE\n"
    "       dzfile check\n"
    "       dzfile lookup [--format text|csv|json] [--at TIME] NUMBER...\n"
    "       dzfile info\n"
    "       dzfile history [AREA_CODE] [--since DATE] [--format text|csv|json]\n"
    "       dzfile history --prune DATE\n"
    "       dzfile revert [--force] ID",
    "Works on DZFILE.DAT in the current directory (or the registry DZ_SERVER names).\n"
    "  export     write every record as CSV (area_code,state,major_city), in the order\n"
    "             of the key (area code by default), to FILE or standard output;\n"
    "             lines end with CR LF, or with LF alone after --lf\n"
    "  import     add the records of a CSV file with the same header (FILE '-': standard\n"
    "             input); a row equal to its stored record counts as unchanged;\n"
    "             --replace writes over stored records with the same area code;\n"
    "             --sync also deletes the stored records the file does not hold,\n"
    "             so the registry holds exactly its rows; --dry-run lists what\n"
    "             would be added, replaced or deleted and changes nothing\n"
    "  check      walk every key, compare the counts and orders, run the engine's check\n"
    "  lookup     for each North American number (+1 512 555 1234, (512) 555-1234,\n"
    "             512.555.1234, 5125551234) or bare area code: its state and major\n"
    "             city, its time zones and the local time there now (or at --at\n"
    "             TIME, such as 2026-07-01T17:00:00Z); '-' reads one a line from\n"
    "             standard input; --format csv or json for scripts\n"
    "  info       where the registry is, its engine, its number of records and its\n"
    "             last change\n"
    "  history    every add, change and delete, newest first (of one area code, from\n"
    "             a date on); --prune DATE removes the entries before it\n"
    "  revert     undo the change of one history entry as a new change; refused when\n"
    "             the record has changed since, unless --force\n",
};

namespace {

bool set_key(const char* value, file_command& cmd, std::string& error) {
    for (int16_t k = 0; k < 3; ++k) {
        if (std::strcmp(value, key_names[k].option) == 0) {
            cmd.key = static_cast<int16_t>(k + 1);
            return true;
        }
    }
    error = std::string("invalid key '") + value + "' (area, state or city)";
    return false;
}

}  // namespace

bool parse_command(int argc, char** argv, file_command& cmd, std::string& error) {
    cmd = file_command{};
    if (argc < 2) {
        error = "missing command";
        return false;
    }
    const char* verb = argv[1];
    static constexpr struct {
        const char* name;
        file_action action;
    } verbs[] = {{"export", file_action::export_csv}, {"import", file_action::import_csv},
                 {"check", file_action::check},       {"lookup", file_action::lookup},
                 {"info", file_action::info},         {"history", file_action::history},
                 {"revert", file_action::revert}};
    for (const auto& v : verbs)
        if (std::strcmp(verb, v.name) == 0) cmd.action = v.action;
    if (cmd.action == file_action::none) {
        error = verb[0] == '-' ? std::string("unrecognized option '") + verb + "'"
                               : std::string("unknown command '") + verb + "'";
        return false;
    }
    const bool is_export = cmd.action == file_action::export_csv;
    const bool is_import = cmd.action == file_action::import_csv;
    const bool is_lookup = cmd.action == file_action::lookup;
    const bool is_history = cmd.action == file_action::history;
    const bool is_revert = cmd.action == file_action::revert;
    // "--name value" or "--name=value"; true when a[i] is that option, with value set.
    auto option_value = [&](int& i, const char* name, std::string& value) {
        const char* a = argv[i];
        const size_t n = std::strlen(name);
        if (std::strncmp(a, name, n) != 0) return false;
        if (a[n] == '=') {
            value = a + n + 1;
            return true;
        }
        if (a[n] != '\0') return false;
        if (i + 1 >= argc) {
            error = std::string("option '") + name + "' needs an argument";
            value.clear();
            return true;
        }
        value = argv[++i];
        return true;
    };
    bool options_end = false;
    int operands = 0;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // A number may begin with '+' but never with '-'; "-" alone is standard input.
        if (!options_end && a[0] == '-' && a[1] != '\0') {
            std::string value;
            if (std::strcmp(a, "--") == 0) {
                options_end = true;
            } else if (is_export && option_value(i, "--key", value)) {
                if (!error.empty() || !set_key(value.c_str(), cmd, error)) return false;
            } else if (is_import && std::strcmp(a, "--replace") == 0) {
                cmd.replace = true;
            } else if (is_import && std::strcmp(a, "--sync") == 0) {
                cmd.sync = true;
            } else if (is_import && std::strcmp(a, "--dry-run") == 0) {
                cmd.dry_run = true;
            } else if ((is_lookup || is_history) && option_value(i, "--format", value)) {
                if (!error.empty()) return false;
                if (value == "text") {
                    cmd.format = lookup_format::text;
                } else if (value == "csv") {
                    cmd.format = lookup_format::csv;
                } else if (value == "json") {
                    cmd.format = lookup_format::json;
                } else {
                    error = "invalid format '" + value + "' (text, csv or json)";
                    return false;
                }
            } else if (is_lookup && option_value(i, "--at", value)) {
                if (!error.empty()) return false;
                cmd.at = value;
            } else if (is_export && std::strcmp(a, "--lf") == 0) {
                cmd.lf = true;
            } else if (is_history && option_value(i, "--since", value)) {
                if (!error.empty()) return false;
                cmd.since = value;
            } else if (is_history && option_value(i, "--prune", value)) {
                if (!error.empty()) return false;
                cmd.prune_before = value;
            } else if (is_revert && std::strcmp(a, "--force") == 0) {
                cmd.force = true;
            } else {
                error = std::string("unrecognized option '") + a + "' for " + verb;
                return false;
            }
            continue;
        }
        if (is_lookup) {
            cmd.numbers.push_back(a);
            continue;
        }
        if ((is_history || is_revert) && operands == 0) {
            const std::string text = a;
            const bool digits = !text.empty() && text.size() <= (is_history ? 3u : 18u) &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits) {
                error =
                    is_history ? "invalid area code '" + text + "'" : "invalid history entry id '" + text + "'";
                return false;
            }
            if (is_history) cmd.area_code = static_cast<int16_t>(std::stoi(text));
            if (is_revert) cmd.entry_id = std::stoll(text);
            ++operands;
            continue;
        }
        if (cmd.action == file_action::check || cmd.action == file_action::info || operands == 1) {
            error = std::string("extra operand '") + a + "'";
            return false;
        }
        cmd.path = a;
        ++operands;
    }
    if (is_import && operands == 0) {
        error = "import needs a FILE ('-' for standard input)";
        return false;
    }
    if (is_revert && operands == 0) {
        error = "revert needs the ID of a history entry";
        return false;
    }
    if (is_history && !cmd.prune_before.empty() && (operands != 0 || !cmd.since.empty())) {
        error = "history --prune takes no area code and no --since";
        return false;
    }
    if (is_lookup && cmd.numbers.empty()) {
        error = "lookup needs a NUMBER or area code ('-' for standard input)";
        return false;
    }
    if (is_export && cmd.path == "-") cmd.path.clear();
    return true;
}

}  // namespace dz
