#include "runtime/screen/keys.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/platform/display.h"
#include "runtime/platform/keyboard.h"
#include "runtime/platform/tty.h"
#include "runtime/screen/clicks.h"
#include "runtime/screen/window.h"

namespace dz {

int16_t last_exit_key = 0;

namespace {

struct scan_entry {
    int8_t scan;
    int16_t key;
};

namespace scan = platform::scan;
// clang-format off
constexpr scan_entry scan_table[] = {
    {scan::F1, KEY_F1},     {scan::F2, KEY_F2},     {scan::F3, KEY_F3},     {scan::F4, KEY_F4},
    {scan::F5, KEY_F5},     {scan::F6, KEY_F6},     {scan::F7, KEY_F7},     {scan::F8, KEY_F8},
    {scan::F9, KEY_F9},     {scan::F10, KEY_F10},   {scan::HOME, KEY_HOME}, {scan::UP, KEY_UP},
    {scan::PGUP, KEY_PGUP}, {scan::LEFT, KEY_LEFT}, {scan::RIGHT, KEY_RIGHT}, {scan::END, KEY_END},
    {scan::DOWN, KEY_DOWN}, {scan::PGDN, KEY_PGDN}, {scan::INS, KEY_INS},   {scan::DEL, KEY_DEL},
};
// clang-format on

struct char_entry {
    int8_t ch;
    int16_t key;
};

constexpr char_entry char_table[] = {
    {8, KEY_BS}, {9, KEY_TAB}, {10, KEY_ENTER}, {13, KEY_ENTER}, {27, KEY_ESC}, {127, KEY_DEL},
};

constexpr int8_t ctrl_c = 3;

struct key_wait_state {
    void (*hook)() = nullptr;
    // Keys a click stood for, handed out one a call before the keyboard is read again.
    static constexpr int PENDING_MAX = 32;
    int16_t pending[PENDING_MAX] = {};
    int pending_at = 0, pending_count = 0;
    // Clicks made while the terminal was too small were on its notice, not on the screen
    // shown after: they stand for nothing until the input that waited meanwhile is read.
    bool clicks_unseen = false;
};
key_wait_state key_wait;

// Where a paste goes: the caller's buffer, or nowhere (pastes are dropped).
struct paste_sink {
    char* into = nullptr;
    int16_t size = 0;
};

// Ctrl-C and a terminal size change: the whole screen again. The display forgets what it
// believes the terminal shows (something else may have written there), and screen_resume
// rewrites every composed cell. screen_resume restores the shape of the last suspend (hidden
// when there was none), which would take the cursor away from a field being typed into, so
// the shape in force is put back.
void repaint() {
    const int16_t shape = cursor_shape(0);
    platform::video().contents_lost();
    screen_resume();
    cursor_shape(shape);
}

// The keyboard is gone for good (terminal hung up, input closed): nobody can answer any
// prompt, so the program ends as an orderly end does, with the terminal given back.
// exit() rather than _exit(): buffered record files are flushed and closed on the way.
[[noreturn]] void input_ended() {
    platform::video().flush();
    platform::video_end();
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

int16_t key_translate(int16_t scan, int16_t ch) {
    auto s = static_cast<int8_t>(scan);
    for (const scan_entry& e : scan_table)
        if (e.scan == s) return e.key;
    auto c = static_cast<int8_t>(ch);
    for (const char_entry& e : char_table)
        if (e.ch == c) return e.key;
    return c;
}

namespace {

// A paste's characters into the caller's buffer; bytes 0 (characters CP437 lacks) are left
// out, as typing them gives no character either.
void take_paste(const platform::paste_text& p, const paste_sink& sink) {
    int16_t n = 0;
    for (int i = 0; i < p.len && n < sink.size - 1; ++i)
        if (p.ch[i] != 0) sink.into[n++] = static_cast<char>(p.ch[i]);
    sink.into[n] = '\0';
}

// One input from the source that has brought one: true with a key code in key; false when it
// stood for nothing here (a click's keys are then pending), or for a size change repainted.
bool take_input(platform::key_source& source, platform::key_event event, const platform::bios_key& bios,
                const click_map* clicks, const paste_sink& sink, int16_t& key) {
    switch (event) {
        case platform::key_event::ended: input_ended();
        case platform::key_event::resized: repaint(); return false;
        case platform::key_event::mouse:
            // A drag is no click (button events only are asked for; some terminals send more).
            if (const platform::mouse_report m = source.mouse(); clicks && !m.motion) {
                key_wait.pending_at = 0;
                key_wait.pending_count = clicks->keys_of(m.button, m.press, m.row, m.col, key_wait.pending,
                                                         key_wait_state::PENDING_MAX);
            }
            return false;
        case platform::key_event::paste:
            if (!sink.into || sink.size <= 0) return false;
            take_paste(source.paste(), sink);
            key = KEY_PASTE;
            return true;
        case platform::key_event::key: break;
    }
    auto c = static_cast<int8_t>(bios.ch);
    if (c > 31 && c != 127) {
        key = c;
        return true;
    }
    if (c == ctrl_c) {
        repaint();
        return false;
    }
    key = key_translate(bios.scan, bios.ch);
    return true;
}

bool take_pending(int16_t& key) {
    if (key_wait.pending_at >= key_wait.pending_count) return false;
    key = key_wait.pending[key_wait.pending_at++];
    return true;
}

int16_t read_key(const click_map* clicks, const paste_sink& sink) {
    for (;;) {
        screen_update();
        platform::video().flush();
        int16_t key = 0;
        if (take_pending(key)) return key;
        // The user may take minutes over the next key: what the engine holds beyond the
        // record on screen goes back now, not when the key comes.
        if (key_wait.hook && !platform::keyboard().poll()) key_wait.hook();
        platform::bios_key bios{};
        // While the terminal is too small its notice stands instead of the screen, and keys
        // wait until the screen can be seen again.
        platform::key_source& source = platform::keyboard();
        const bool visible = platform::video().screen_visible();
        if (!visible)
            key_wait.clicks_unseen = true;
        else if (key_wait.clicks_unseen && !source.poll())
            key_wait.clicks_unseen = false;
        const platform::key_event event = visible ? source.read(bios) : source.wait_news();
        if (take_input(source, event, bios, key_wait.clicks_unseen ? nullptr : clicks, sink, key)) return key;
    }
}

}  // namespace

int16_t get_key() { return read_key(nullptr, {}); }

int16_t get_key(const click_map& clicks) { return read_key(&clicks, {}); }

int16_t get_key_or_paste(char* into, int16_t size) { return read_key(nullptr, {into, size}); }

void wait_key_suspended(const char* prompt) {
    platform::raw_input raw;
    // The prompt only after the mode change: a key typed on seeing it is read as a key,
    // never echoed as a line.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // A report or paste left from before the modes went off (the release of the click that
    // led here) is no key pressed: the message would go unseen.
    platform::bios_key key{};
    for (;;) {
        const platform::key_event event = platform::keyboard().read(key);
        if (event == platform::key_event::key || event == platform::key_event::ended) return;
    }
}

bool key_escape_typed() {
    platform::video().flush();
    platform::key_source& source = platform::keyboard();
    bool escape = false;
    while (source.poll()) {
        platform::bios_key key{};
        const platform::key_event event = source.read(key);
        if (event == platform::key_event::ended) return true;
        if (event == platform::key_event::resized ||
            (event == platform::key_event::key && static_cast<int8_t>(key.ch) == ctrl_c)) {
            repaint();
            continue;
        }
        // Clicks and pastes meant nothing here either.
        if (event == platform::key_event::key && key_translate(key.scan, key.ch) == KEY_ESC) escape = true;
    }
    // Back from a Ctrl-Z (or a size change) while the wait goes on: the screen, with its
    // notice, comes back now, not when the wait ends.
    if (platform::tty::take_repaint_request()) repaint();
    return escape;
}

void set_key_wait_hook(void (*hook)()) { key_wait.hook = hook; }

int16_t key_poll() {
    platform::video().flush();
    int16_t key = 0;
    if (take_pending(key)) return key;
    platform::key_source& source = platform::keyboard();
    // A click or paste that stands for nothing here is taken and the look goes on: it never
    // leaves get_key waiting on a keyboard with nothing typed.
    while (source.poll()) {
        screen_update();
        platform::bios_key bios{};
        const platform::key_event event = source.read(bios);
        if (take_input(source, event, bios, nullptr, {}, key)) return key;
    }
    return 0;
}

void keys_reset() {
    key_wait = key_wait_state{};
    last_exit_key = 0;
}

}  // namespace dz
