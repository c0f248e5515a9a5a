#include "apps/common/program/program_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/support/secrets_guard.h"

namespace dz {

namespace {
constexpr const char* product = "DialZone Registry";
constexpr const char* version = DZ_VERSION;  // the project's version, from the build
constexpr const char* screen_details = "Works on DZFILE.DAT in the current directory.\n";
// The screen programs' one option of their own, after the common option lines.
constexpr const char* screen_options =
    "  --no-mouse  leave mouse and paste to the terminal (as DZ_MOUSE=0 does)\n";
// What the screen programs read from the environment, after the option lines.
constexpr const char* screen_environment =
    "Environment:\n"
    "  DZ_SERVER  the registry on a PostgreSQL server (a libpq connection string)\n"
    "             instead of DZFILE.DAT in the current directory\n"
    "  DZ_SERVER_TIMEOUT\n"
    "             seconds to wait for the server's answer (15 unless set); Esc\n"
    "             gives a wait up at once\n"
    "  TERM       the terminal type; it must be able to move the cursor\n"
    "  NO_COLOR   when set and not empty, no colours\n"
    "  COLORTERM  truecolor or 24bit: the exact colours of the PC screen\n"
    "  VISUAL, EDITOR\n"
    "             the editor for help texts; else the preset editor name (spfpc\n"
    "             in dzmain; dzview and dzedit ask for one), and where that is\n"
    "             not on PATH, sensible-editor or editor\n"
    "  DZ_MOUSE   0: mouse and paste left to the terminal, also for the programs\n"
    "             dzmain starts; paste: the mouse alone left to it; else clicks\n"
    "             choose items and list rows, the wheel scrolls, a paste fills a\n"
    "             field (Shift+drag still selects text in most terminals)\n";
constexpr const char* no_mouse = "--no-mouse";

bool asks_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

void print_help(const program_help& help) {
    std::printf(
        "Usage: %s\n%s, the %s.\n%s"
        "  -h, --help  show this text\n"
        "  --version   show the version\n"
        "%s%s",
        help.synopsis ? help.synopsis : help.name, product, help.purpose, help.details ? help.details : "",
        help.options ? help.options : "", help.environment ? help.environment : "");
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
    char synopsis[64];
    std::snprintf(synopsis, sizeof synopsis, "%s [--no-mouse] [-h | --help | --version]", name);
    program_args(argc, argv,
                 program_help{name, purpose, synopsis, screen_details, screen_environment, screen_options});
    for (int i = 1; i < argc; ++i) {
        // The terminal's own selection and paste instead; the environment carries the choice
        // to the programs dzmain starts.
        if (std::strcmp(argv[i], no_mouse) == 0) {
            setenv("DZ_MOUSE", "0", 1);
            continue;
        }
        // Anything else is a mistake of the caller's, said before the screen takes the terminal.
        std::fprintf(stderr, "Usage: %s\n", synopsis);
        std::exit(2);
    }
}

void program_usage(std::FILE* to, const program_help& help) {
    std::fprintf(to, "Usage: %s\nTry '%s --help' for more information.\n",
                 help.synopsis ? help.synopsis : help.name, help.name);
}

}  // namespace dz
