// The help pairs installed with the programs: where they are, and the copy of one into the
// current directory, made before the first change there (installed files are never written).
#include "runtime/help/files/help_installed.h"

#include <cerrno>
#include <string>

#include "runtime/platform/files.h"

namespace dz {
namespace {

struct installed_state {
    std::string dir;  // "" for none
};

installed_state installed;

bool copy_file(const std::string& from, const std::string& to) {
    platform::unique_fd in(platform::file_open(from, platform::open_mode::read));
    if (!in) return false;
    platform::unique_fd out(platform::file_open(to, platform::open_mode::create_truncate));
    if (!out) return false;
    char chunk[8192];
    for (;;) {
        long got = platform::file_read(in.get(), chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) break;
        if (platform::file_write(out.get(), chunk, got) != got) return false;
    }
    return platform::file_close(out.release()) == 0;
}

}  // namespace

void help_set_installed_dir(const char* dir) { installed.dir = dir ? dir : ""; }

std::string help_installed_path(const char* base, const char* ext) {
    if (installed.dir.empty()) return "";
    return installed.dir + "/" + base + ext;
}

bool help_copy_installed(const char* base) {
    std::string from_text = help_installed_path(base, ".HLP");
    std::string from_index = help_installed_path(base, ".NDX");
    if (from_text.empty()) return false;
    // The scratch names and the order of a compaction: both copies complete, then the text
    // renamed into place before the index. An interrupted copy is then finished or undone at
    // the next opening just as an interrupted compaction is.
    std::string b(base);
    std::string ohf = b + ".ohf", onf = b + ".onf";
    bool ok =
        copy_file(from_text, ohf) && copy_file(from_index, onf) && platform::file_rename(ohf, b + ".HLP") == 0;
    if (ok) {
        ok = platform::file_rename(onf, b + ".NDX") == 0;
        return ok;
    }
    int saved = errno;
    platform::file_delete(onf);
    platform::file_delete(ohf);
    errno = saved;
    return false;
}

}  // namespace dz
