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
// The keys of the help window, its options menu, setup dialog and prompts.
constexpr key KEYS[] = {{0, 72}, {0, 80}, {0, 75}, {0, 77}, {0, 71}, {0, 79}, {0, 73},
                        {0, 81}, {13, 28}, {27, 1}, {0, 68}, {0, 60}, {'x', 45}, {' ', 57}};
constexpr key ENTER{13, 28}, ESC{27, 1};

void write_file(const char* name, const uint8_t* data, size_t size) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::platform::scripted_keys* keys = [] {
        static char tmpl[] = "/tmp/dzhelpfuzzXXXXXX";
        if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(tmpl, ignored);
        });
        // "Edit text" runs an editor that leaves the scratch file as it was written.
        unsetenv("VISUAL");
        setenv("EDITOR", "true", 1);
        dz::platform::use_memory_display();
        dz::platform::scripted_keys* k = &dz::platform::use_scripted_keys();
        // Keys running out ends the program, which libFuzzer reports with the input: a
        // loop that no Esc or Enter ends.
        k->ended_is_input_end = true;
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
    // Every prompt, message, menu and window ends on Enter or Esc: two Escs leave a menu
    // and the dialog it opened, Enter a message.
    for (int i = 0; i < 3000; ++i) {
        keys->push(ESC.ch, ESC.scan);
        keys->push(ESC.ch, ESC.scan);
        keys->push(ENTER.ch, ENTER.scan);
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
    // Texts near and past the 32768-byte buffer from small inputs: the text file's bytes
    // repeated (flag bits 1..3 give the count).
    std::string text(reinterpret_cast<const char*>(data + at), size - at);
    const int copies = 1 << ((data[0] >> 1) & 7);
    std::string all;
    for (int i = 0; i < copies && all.size() < 200000; ++i) all += text;
    write_file("v.HLP", reinterpret_cast<const uint8_t*>(all.data()), all.size());

    dz::window* before = dz::current_window;
    dz::help_request("v.hlp", topic);
    if (dz::current_window != before) std::abort();
    if (dz::help_text_handle() != -1 || dz::help_index_handle() != -1) std::abort();
    return 0;
}
