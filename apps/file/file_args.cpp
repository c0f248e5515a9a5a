#include <cstring>

#include "apps/file/file_command.h"

namespace dz {

const program_help dzfile_help = {
    "dzfile",
    "tool that exports, imports and checks the area-code file DZFILE.DAT",
    "dzfile export [--key area|state|city] [FILE]\n"
    "       dzfile import [--replace | --sync] [--dry-run] FILE\n"
    "       dzfile check",
    "Works on DZFILE.DAT in the current directory (or the registry DZ_SERVER names).\n"
    "  export     write every record as CSV (area_code,state,major_city), in the order\n"
    "             of the key (area code by default), to FILE or standard output\n"
    "  import     add the records of a CSV file with the same header (FILE '-': standard\n"
    "             input); a row equal to its stored record counts as unchanged;\n"
    "             --replace writes over stored records with the same area code;\n"
    "             --sync also deletes the stored records the file does not hold, so the\n"
    "             registry holds exactly its rows; --dry-run lists what would be added,\n"
    "             replaced or deleted and changes nothing\n"
    "  check      walk every key, compare the counts and orders, run the engine's check\n",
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
    if (std::strcmp(verb, "export") == 0) {
        cmd.action = file_action::export_csv;
    } else if (std::strcmp(verb, "import") == 0) {
        cmd.action = file_action::import_csv;
    } else if (std::strcmp(verb, "check") == 0) {
        cmd.action = file_action::check;
    } else {
        error = verb[0] == '-' ? std::string("unrecognized option '") + verb + "'"
                               : std::string("unknown command '") + verb + "'";
        return false;
    }
    bool options_end = false;
    int operands = 0;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (!options_end && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "--") == 0) {
                options_end = true;
            } else if (cmd.action == file_action::export_csv && std::strcmp(a, "--key") == 0) {
                if (i + 1 >= argc) {
                    error = "option '--key' needs an argument";
                    return false;
                }
                if (!set_key(argv[++i], cmd, error)) return false;
            } else if (cmd.action == file_action::export_csv && std::strncmp(a, "--key=", 6) == 0) {
                if (!set_key(a + 6, cmd, error)) return false;
            } else if (cmd.action == file_action::import_csv && std::strcmp(a, "--replace") == 0) {
                cmd.replace = true;
            } else if (cmd.action == file_action::import_csv && std::strcmp(a, "--sync") == 0) {
                cmd.sync = true;
            } else if (cmd.action == file_action::import_csv && std::strcmp(a, "--dry-run") == 0) {
                cmd.dry_run = true;
            } else {
                error = std::string("unrecognized option '") + a + "' for " + verb;
                return false;
            }
            continue;
        }
        if (cmd.action == file_action::check || operands == 1) {
            error = std::string("extra operand '") + a + "'";
            return false;
        }
        cmd.path = a;
        ++operands;
    }
    if (cmd.action == file_action::import_csv && operands == 0) {
        error = "import needs a FILE ('-' for standard input)";
        return false;
    }
    if (cmd.action == file_action::export_csv && cmd.path == "-") cmd.path.clear();
    return true;
}

}  // namespace dz
