// Arbitrary help text and index files (a damaged or hand-made pair) through one whole help
// request on the in-memory display: open the pair (rebuilding the index when it is
// missing), find or create the topic, show and scroll it with scripted keys, and close
// (compacting when the index says so). Nothing may be read or written outside a buffer,
// and the window stack must come back as it was. It works in a scratch directory of its own
// (the help base name is short): give the corpus and artifacts as absolute paths. The input
// layout is in help_fuzz_input.h; help_fuzz_seeds writes a seed corpus of real pairs.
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

#include "runtime/base/byte_order.h"
#include "runtime/help/files/help_file.h"
#include "runtime/help/view/help_fuzz_input.h"
#include "runtime/help/files/help_installed.h"
#include "runtime/help/view/help_prompts.h"
#include "runtime/help/view/help_view.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"
#include "tests/toolkit/scripted_keys.h"

namespace {

using dz::help_fuzz::KEYS;
constexpr dz::help_fuzz::key ENTER = KEYS[dz::help_fuzz::ENTER], ESC = KEYS[dz::help_fuzz::ESC];
constexpr size_t CLOSING_ROUNDS = 3000;  // Esc, Esc, Enter: beyond that a key loop is a hang

void write_file(const char* name, const uint8_t* data, size_t size) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The queue for one input: its scripted keys, then CLOSING_ROUNDS of Esc, Esc, Enter. The
// closing keys a run left unread are kept for the next one, so only those it read are pushed
// again (thousands of pushes a run spared); every run still sees the same queue.
void script_keys(dz::platform::scripted_keys& keys, const uint8_t* scripted, size_t count) {
    auto& q = keys.queue;
    // The closing keys are the last ones: what stands before them is scripted keys a run
    // left unread, and a cut round at the front goes too.
    while (q.size() > 3 * CLOSING_ROUNDS || q.size() % 3 != 0) q.pop_front();
    while (q.size() < 3 * CLOSING_ROUNDS) {
        keys.push(ESC.ch, ESC.scan);
        keys.push(ESC.ch, ESC.scan);
        keys.push(ENTER.ch, ENTER.scan);
    }
    for (size_t i = count; i-- > 0;) {
        const auto k = KEYS[scripted[i] % std::size(KEYS)];
        q.push_front({k.ch, k.scan});
    }
}

// A memory file system where there is one: the pair is written and read several times a run.
const char* scratch_parent() { return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp"; }

}  // namespace

// "Edit text" starts the editor with fork, whose cost grows with the memory the process has
// touched: a 32 MB quarantine instead of the 256 MB default keeps it near 100 MB and the run
// rate about a third higher. ASAN_OPTIONS still decides when it is set.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::platform::scripted_keys* keys = [] {
        static std::string dir = std::string(scratch_parent()) + "/dzhelpfuzzXXXXXX";
        if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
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
    const size_t key_count = std::min<size_t>(data[2] % (dz::help_fuzz::MAX_KEYS + 1), size - at);
    script_keys(*keys, data + at, key_count);
    at += key_count;
    size_t index_size = 0;
    if (size - at >= 2) {
        index_size = std::min<size_t>(dz::get_le16(data + at), size - at - 2);
        at += 2;
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove(entry.path(), ignored);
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
    dz::help_install_prompts();
    dz::help_request("v.hlp", topic);
    if (dz::current_window != before) std::abort();
    if (dz::help_text_handle() != -1 || dz::help_index_handle() != -1) std::abort();
    return 0;
}
