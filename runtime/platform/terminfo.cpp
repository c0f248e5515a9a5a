#include "runtime/platform/terminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dz::platform {
namespace {

// Positions in the standard capability order of compiled entries.
constexpr int BOOL_AM = 1;
constexpr int BOOL_XENL = 4;
constexpr int BOOL_BCE = 28;
constexpr int NUM_COLORS = 13;
constexpr int STR_CSR = 3;
constexpr int STR_CUP = 10;
constexpr int STR_ECH = 37;
constexpr int STR_KBS = 55;
constexpr int STR_REP = 121;

constexpr int MAGIC_16 = 0432;   // numbers stored as 16-bit values
constexpr int MAGIC_32 = 01036;  // numbers stored as 32-bit values

bool read_whole(const std::string& path, std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[4096];
    size_t n;
    data.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() < (1u << 20))
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return !data.empty();
}

int le16(const std::vector<uint8_t>& d, size_t at) {
    if (at + 2 > d.size()) return -1;
    return static_cast<int16_t>(d[at] | (d[at + 1] << 8));
}

long le32(const std::vector<uint8_t>& d, size_t at) {
    if (at + 4 > d.size()) return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
                                (static_cast<uint32_t>(d[at + 2]) << 16) |
                                (static_cast<uint32_t>(d[at + 3]) << 24));
}

bool parse(const std::vector<uint8_t>& d, terminal_caps& caps) {
    int magic = le16(d, 0);
    if (magic != MAGIC_16 && magic != MAGIC_32) return false;
    int names = le16(d, 2), bools = le16(d, 4), nums = le16(d, 6), strs = le16(d, 8), table = le16(d, 10);
    if (names < 0 || bools < 0 || nums < 0 || strs < 0 || table < 0) return false;
    size_t at = 12 + static_cast<size_t>(names);
    size_t bool_at = at;
    at += static_cast<size_t>(bools);
    if (at % 2) ++at;
    size_t num_at = at;
    size_t num_size = magic == MAGIC_32 ? 4 : 2;
    at += static_cast<size_t>(nums) * num_size;
    size_t str_at = at;
    size_t table_at = str_at + static_cast<size_t>(strs) * 2;
    if (table_at + static_cast<size_t>(table) > d.size()) return false;

    caps.found = true;
    auto flag = [&](int index) { return index < bools && d[bool_at + static_cast<size_t>(index)] == 1; };
    caps.bce = flag(BOOL_BCE);
    caps.am = flag(BOOL_AM);
    caps.xenl = flag(BOOL_XENL);
    if (NUM_COLORS < nums) {
        long v = num_size == 4 ? le32(d, num_at + NUM_COLORS * 4) : le16(d, num_at + NUM_COLORS * 2);
        caps.colors = v > 0 ? static_cast<int>(v) : 0;
    }
    auto string_cap = [&](int index) -> std::string {
        if (index >= strs) return {};
        int off = le16(d, str_at + static_cast<size_t>(index) * 2);
        if (off < 0 || off >= table) return {};
        const char* s = reinterpret_cast<const char*>(d.data() + table_at + static_cast<size_t>(off));
        size_t max = static_cast<size_t>(table - off);
        return std::string(s, strnlen(s, max));
    };
    // Only the plain ECMA-48 forms are used, so accept exactly those.
    caps.ech = string_cap(STR_ECH) == "\x1b[%p1%dX";
    caps.csr = string_cap(STR_CSR) == "\x1b[%i%p1%d;%p2%dr";
    // Any form will do: the screen is drawn with ANSI moves, but a terminal without one of its
    // own (dumb, a printing terminal) cannot show a screen at all.
    caps.cup = !string_cap(STR_CUP).empty();
    caps.rep = string_cap(STR_REP).find("\x1b[%p2%{1}%-%db") != std::string::npos;
    const std::string kbs = string_cap(STR_KBS);
    caps.kbs = kbs.size() == 1 ? static_cast<uint8_t>(kbs[0]) : 0;
    return true;
}

bool try_dir(const std::string& dir, const char* term, terminal_caps& caps) {
    if (dir.empty()) return false;
    std::vector<uint8_t> data;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
        if (read_whole(dir + "/" + sub + "/" + term, data) && parse(data, caps)) return true;
    }
    return false;
}

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

terminal_caps guess(const char* term) {
    terminal_caps caps;
    caps.cup = std::strcmp(term, "dumb") != 0;
    // clang-format off
    const char* colour_families[] = {"xterm", "screen", "tmux", "rxvt", "linux", "vte", "gnome",
                                     "konsole", "alacritty", "kitty", "foot", "st-", "putty",
                                     "cygwin", "ansi", "wezterm"};
    // clang-format on
    for (const char* f : colour_families)
        if (starts(term, f)) caps.colors = 8;
    if (std::strstr(term, "color")) caps.colors = std::strstr(term, "256") ? 256 : 8;
    if (std::strstr(term, "mono")) caps.colors = 0;
    return caps;
}

}  // namespace

bool parse_terminfo(const uint8_t* data, size_t size, terminal_caps& caps) {
    std::vector<uint8_t> d(data, data + size);
    return parse(d, caps);
}

bool linux_console_from_environment() {
    const char* term = std::getenv("TERM");
    return term && std::strncmp(term, "linux", 5) == 0;
}

terminal_caps read_terminal_caps(const char* term) {
    terminal_caps caps;
    if (!term || !*term || term[0] == '.' || std::strchr(term, '/')) return caps;
    if (const char* t = std::getenv("TERMINFO"); t && try_dir(t, term, caps)) return caps;
    if (const char* h = std::getenv("HOME"); h && try_dir(std::string(h) + "/.terminfo", term, caps)) return caps;
    if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
        std::string all = dirs;
        size_t start = 0;
        while (start <= all.size()) {
            size_t colon = all.find(':', start);
            if (colon == std::string::npos) colon = all.size();
            std::string dir = all.substr(start, colon - start);
            if (dir.empty()) dir = "/usr/share/terminfo";
            if (try_dir(dir, term, caps)) return caps;
            start = colon + 1;
        }
    }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        if (try_dir(d, term, caps)) return caps;
    return guess(term);
}

}  // namespace dz::platform
