// Test support for the help system: a scratch directory as the current directory, the
// in-memory display and scripted keys, topic blocks built byte by byte, and a screen
// snapshot taken when the scripted keys run out (the program then ends, in a child).
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "runtime/help/files/help_file.h"
#include "runtime/help/files/help_installed.h"
#include "runtime/help/view/help_prompts.h"
#include "runtime/help/view/help_view.h"
#include "runtime/platform/files.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"
#include "tests/toolkit/temp_dir.h"

namespace dz::help_test {

// BIOS pairs of the keys the help window uses.
struct key {
    uint8_t ch, scan;
};
inline constexpr key ENTER{13, 28}, ESC{27, 1}, SPACE{32, 57}, F2{0, 60}, F10{0, 68};
inline constexpr key UP{0, 72}, DOWN{0, 80}, LEFT{0, 75}, RIGHT{0, 77};
inline constexpr key HOME{0, 71}, END{0, 79}, PGUP{0, 73}, PGDN{0, 81};
inline key letter(char c) { return {static_cast<uint8_t>(c), 0}; }

// A 40-byte topic header from its thirteen digits ("0c01500c01104" is the default).
inline std::string header(const std::string& digits = "0c01500c01104") {
    return digits + std::string(40 - digits.size(), '0');
}
inline std::string block(const std::string& text, const std::string& digits = "0c01500c01104") {
    return header(digits) + text + "\f";
}

// Files by name without regard to letter case, as the help system names them.
inline std::string read_all(const std::string& path) {
    std::ifstream in(platform::file_lookup(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream(platform::file_lookup(path), std::ios::binary | std::ios::trunc) << bytes;
}
inline bool exists(const std::string& path) { return platform::file_exists(path); }
inline void remove_file(const std::string& path) { platform::file_delete(path); }

// Index bytes: header record then {offset, length} records, little-endian.
inline std::string index_bytes(int16_t compact, std::initializer_list<std::pair<uint32_t, int>> entries) {
    std::string out(4, '\0');
    out += static_cast<char>(compact & 0xFF);
    out += static_cast<char>((compact >> 8) & 0xFF);
    for (auto [offset, length] : entries) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((offset >> (8 * i)) & 0xFF);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>((length >> 8) & 0xFF);
    }
    return out;
}

struct shot {
    platform::memory_display::cell cells[25][80];
    // Screen row (1-based) as text.
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(cells[r - 1][c].ch);
        return s;
    }
    uint8_t ch(int r, int c) const { return cells[r - 1][c - 1].ch; }
};

inline bool in_test = false;
inline std::string dump_path;
inline void guard_exit() {
    // A test whose scripted keys ran out ends the program with status 0; never a pass.
    if (in_test) _exit(3);
}
inline void dump_screen() {
    // Whatever file size limit the test set, the screen is written in full.
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_FSIZE, &lim);
    auto& d = static_cast<platform::memory_display&>(platform::video());
    std::ofstream(dump_path, std::ios::binary).write(reinterpret_cast<const char*>(d.cells), sizeof d.cells);
}

struct Help : ::testing::Test {
    std::filesystem::path dir;
    std::optional<test::in_temp_dir> cwd;
    platform::memory_display& display = platform::use_memory_display();
    platform::scripted_keys& keys = platform::use_scripted_keys();

    void SetUp() override {
        cwd.emplace("dzhelp");
        ASSERT_TRUE(cwd->entered());
        dir = cwd->path();
        static bool registered = (std::atexit(guard_exit), true);
        (void)registered;
        in_test = true;
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        help_install_prompts();
        win_open(1, 1, 24, 80);
    }
    void TearDown() override {
        in_test = false;
        cwd.reset();
    }

    void press(std::initializer_list<key> list) {
        for (key k : list) keys.push(k.ch, k.scan);
    }
    void press_n(key k, int n) {
        for (int i = 0; i < n; ++i) keys.push(k.ch, k.scan);
    }

    // Runs body in a child until the scripted keys run out (or body returns) and gives the
    // screen as it stood then.
    shot screen_when_keys_end(const std::function<void()>& body) {
        std::string path = (dir / "screen.bin").string();
        pid_t pid = fork();
        if (pid == 0) {
            in_test = false;
            keys.ended_is_input_end = true;
            dump_path = path;
            std::atexit(dump_screen);
            body();
            std::exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        shot s{};
        std::string bytes = read_all(path);
        EXPECT_EQ(bytes.size(), sizeof s.cells);
        if (bytes.size() == sizeof s.cells) std::memcpy(s.cells, bytes.data(), sizeof s.cells);
        return s;
    }

    std::string text() const {
        const char* b = help_text_buffer();
        return std::string(b, std::strchr(b, '\f'));
    }
};

// Appends to files fail past `bytes` (writes return EFBIG) while it lives.
struct file_size_limit {
    rlimit old{};
    explicit file_size_limit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~file_size_limit() { setrlimit(RLIMIT_FSIZE, &old); }
};

}  // namespace dz::help_test
