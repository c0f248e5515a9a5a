#include "apps/common/program/program_args.h"

#include <cstdlib>
#include <cstring>

#include "runtime/support/secrets_guard.h"

namespace dz {

namespace {
constexpr const char* product = "DialZone Registry";
constexpr const char* version = DZ_VERSION;  // the project's version, from the build
constexpr const char* screen_details = "Works on DZFILE.DAT in the current directory; takes no arguments.\n";
// What the screen programs read from the environment, after the option lines.
constexpr const char* screen_environment =
    "Environment:\n"
    "  DZ_SERVER  the registry on a PostgreSQL server (a libpq connection string)\n"
    "             instead of DZFILE.DAT in the current directory\n"
    "  TERM       the terminal type; it must be able to move the cursor\n"
    "  NO_COLOR   when set and not empty, no colours\n"
    "  COLORTERM  truecolor or 24bit: the exact colours of the PC screen\n"
    "  VISUAL, EDITOR\n"
    "             the editor for help texts; else the preset editor name, then\n"
    "             sensible-editor or editor\n";

bool asks_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

void print_help(const program_help& help) {
    std::printf(
        "Usage: %s\n%s, the %s.\n%s"
        "  -h, --help  show this text\n"
        "  --version   show the version\n"
        "%s",
        help.synopsis ? help.synopsis : help.name, product, help.purpose, help.details ? help.details : "",
        help.environment ? help.environment : "");
    std::exit(0);
}

}  // namespace

void program_args(int argc, char** argv, const program_help& help) {
    // First of all: a password in the environment stays out of any core dump.
    guard_secrets();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return;
        if (asks_help(argv[i])) print_help(help);
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (%s) %s\n", help.name, product, version);
            std::exit(0);
        }
    }
}

void program_args(int argc, char** argv, const char* name, const char* purpose) {
    program_args(argc, argv, program_help{name, purpose, nullptr, screen_details, screen_environment});
    // Anything else is a mistake of the caller's, said before the screen takes the terminal.
    if (argc > 1) {
        std::fprintf(stderr, "Usage: %s [-h | --help | --version]\n", name);
        std::exit(2);
    }
}

void program_usage(std::FILE* to, const program_help& help) {
    std::fprintf(to, "Usage: %s\nTry '%s --help' for more information.\n",
                 help.synopsis ? help.synopsis : help.name, help.name);
}

}  // namespace dz
