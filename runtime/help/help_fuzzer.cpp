// Arbitrary help text and index files (a damaged or hand-made pair) through one whole help
// request on the in-memory display: open the pair (rebuilding the index when it is
// missing), find or create the topic, show and scroll it with scripted keys, and close
// (compacting when the index says so). Nothing may be read or written outside a buffer,
// and the window stack must come back as it was. It works in a scratch directory of its own
// (the help base name is short): give the corpus and artifacts as absolute paths.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/help/help.h"
#include "runtime/platform/memory_display.h"
#include "runtime/platform/scripted_keys.h"
#include "runtime/screen/window.h"

namespace {

struct key {
    uint8_t ch, scan;
};
// The keys of the help window and its prompts (not F2: its options start an editor).
constexpr key KEYS[] = {{0, 72}, {0, 80}, {0, 75}, {0, 77}, {0, 71}, {0, 79},
                        {0, 73}, {0, 81}, {13, 28}, {27, 1}, {0, 68}, {'x', 45}};
constexpr key ENTER{13, 28}, ESC{27, 1};

void write_file(const char* name, const uint8_t* data, size_t size) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::platform::scripted_keys* keys = [] {
        char tmpl[] = "/tmp/dzhelpfuzzXXXXXX";
        if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        dz::platform::use_memory_display();
        dz::platform::scripted_keys* k = &dz::platform::use_scripted_keys();
        dz::win_open(1, 1, 24, 80);
        return k;
    }();
    if (size < 5) return 0;
    const bool with_index = data[0] & 1;
    const auto topic = static_cast<int16_t>(data[1] % 64 + 1);
    size_t at = 3;
    const size_t key_count = std::min<size_t>(data[2] % 33, size - at);
    keys->queue.clear();
    for (size_t i = 0; i < key_count; ++i) {
        const key k = KEYS[data[at++] % std::size(KEYS)];
        keys->push(k.ch, k.scan);
    }
    // Every prompt, message and window ends on Enter or Esc.
    for (int i = 0; i < 400; ++i) {
        keys->push(ENTER.ch, ENTER.scan);
        keys->push(ESC.ch, ESC.scan);
    }
    size_t index_size = 0;
    if (size - at >= 2) {
        index_size = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        at += 2;
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove(entry.path(), ignored);
    if (with_index) write_file("v.NDX", data + at, index_size);
    at += index_size;
    write_file("v.HLP", data + at, size - at);

    dz::window* before = dz::current_window;
    dz::help_request("v.hlp", topic);
    if (dz::current_window != before) std::abort();
    if (dz::help_text_handle() != -1 || dz::help_index_handle() != -1) std::abort();
    return 0;
}
