// Arbitrary terminal bytes through the key decoder, in chunks, with the clock moved on
// by the input: every key, mouse report and paste must come out of a bounded buffer, and
// pending bytes (a paste too) must always drain once their delay has passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using dz::platform::key_decoder;
    if (size < 2) return 0;
    const uint8_t erase = (data[0] & 1) ? 127 : 8;
    key_decoder decoder(erase, data[0] & 2, 25 + (data[0] >> 4), data[0] & 4, (data[0] & 8) ? 8 : 0);
    size_t at = 1;
    long now = 0;
    key_decoder::input in{};
    auto check = [&] {
        using dz::platform::key_event;
        if (in.what == key_event::paste) {
            const auto& p = decoder.paste();
            if (p.len < 0 || p.len > dz::platform::paste_text::MAX) std::abort();
        } else if (in.what == key_event::mouse) {
            if (in.mouse.row < 0 || in.mouse.col < 0) std::abort();
        } else if (in.what != key_event::key) {
            std::abort();
        }
    };
    // Each step: one control byte (chunk length, clock step), then the chunk.
    while (at < size) {
        const uint8_t control = data[at++];
        size_t chunk = control & 0x0F;
        if (chunk > size - at) chunk = size - at;
        now += (control >> 4) * 4;
        decoder.feed(data + at, chunk, now);
        at += chunk;
        for (int n = 0; decoder.next(in, now); ++n) {
            if (n > 512) std::abort();  // more inputs than bytes ever fed
            check();
        }
        const long wait = decoder.wait_ms(now);
        if (wait < -1) std::abort();
    }
    // Once the delay is over nothing may stay pending.
    now += key_decoder::PASTE_IDLE_MS;
    while (decoder.next(in, now)) check();
    if (decoder.wait_ms(now) != -1) std::abort();
    return 0;
}
