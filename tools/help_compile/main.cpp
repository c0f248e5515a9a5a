// dzhelpc: compiles a help source into its help pair, for the build.
//   dzhelpc SOURCE TEXT_FILE INDEX_FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/help/format/help_source.h"

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
    // A new file beside the old one, renamed over it, so a failed build leaves no cut pair.
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dzhelpc SOURCE TEXT_FILE INDEX_FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    dz::help_pair_bytes pair;
    dz::help_source_error error;
    if (!dz::help_compile(source, pair, error)) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
        return 1;
    }
    if (!write_file(argv[2], pair.text) || !write_file(argv[3], pair.index)) {
        std::perror("dzhelpc");
        return 1;
    }
    return 0;
}
