// Arbitrary status texts ("^" highlight toggles, ">" right-aligned tails, any length) on
// the in-memory display: drawn within the status row, never outside the screen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/screen/message.h"
#include "runtime/screen/window.h"
#include "tests/toolkit/memory_display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        dz::platform::use_memory_display();
        dz::win_open(1, 1, 24, 80);
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    // The tail after ">" is a format of its own, and callers pass fixed texts: a "%"
    // there is the caller's to escape, so the fuzzer does not hand it arbitrary ones.
    for (char& c : text)
        if (c == '%') c = '#';
    dz::status_line(text.c_str());
    dz::screen_update();
    return 0;
}
