#include "apps/common/program_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dz {

namespace {
constexpr const char* product = "DialZone Registry";
constexpr const char* version = "1.1";
}  // namespace

void program_args(int argc, char** argv, const char* name, const char* purpose) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: %s\n%s, the %s.\n"
                        "Works on DZFILE.DAT in the current directory; takes no arguments.\n"
                        "  --help     show this text\n"
                        "  --version  show the version\n",
                        name, product, purpose);
            std::exit(0);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (%s) %s\n", name, product, version);
            std::exit(0);
        }
    }
    // Anything else is a mistake of the caller's, said before the screen takes the terminal.
    if (argc > 1) {
        std::fprintf(stderr, "Usage: %s [--help | --version]\n", name);
        std::exit(2);
    }
}

}  // namespace dz
