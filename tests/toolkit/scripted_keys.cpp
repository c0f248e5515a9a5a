#include "tests/toolkit/scripted_keys.h"

namespace dz::platform {

key_event scripted_keys::read(bios_key& key) {
    if (queue.empty()) {
        if (ended_is_input_end) return key_event::ended;
        throw key_script_ran_out();
    }
    key = queue.front();
    queue.pop_front();
    if (key.ch != 0xFF) return key_event::key;
    if (key.scan == 0xFE && !mice.empty()) {
        last_mouse = mice.front();
        mice.pop_front();
        return key_event::mouse;
    }
    if (key.scan == 0xFD && !pastes.empty()) {
        const std::string& p = pastes.front();
        last_paste.len = 0;
        last_paste.cut = p.size() > static_cast<size_t>(paste_text::MAX);
        for (char c : p)
            if (last_paste.len < paste_text::MAX) last_paste.ch[last_paste.len++] = static_cast<uint8_t>(c);
        pastes.pop_front();
        return key_event::paste;
    }
    return key.scan == 0xFF ? key_event::resized : key_event::key;
}

void scripted_keys::push_mouse(const mouse_report& m) {
    mice.push_back(m);
    push(0xFF, 0xFE);
}

void scripted_keys::push_click(int row, int col) {
    const auto r = static_cast<int16_t>(row - 1), c = static_cast<int16_t>(col - 1);
    push_mouse({mouse::LEFT, true, false, r, c});
    push_mouse({mouse::LEFT, false, false, r, c});
}

void scripted_keys::push_press(int row, int col) {
    push_mouse({mouse::LEFT, true, false, static_cast<int16_t>(row - 1), static_cast<int16_t>(col - 1)});
}

void scripted_keys::push_wheel(bool up, int row, int col) {
    push_mouse({up ? mouse::WHEEL_UP : mouse::WHEEL_DOWN, true, false, static_cast<int16_t>(row - 1),
                static_cast<int16_t>(col - 1)});
}

void scripted_keys::push_paste(const std::string& text) {
    pastes.push_back(text);
    push(0xFF, 0xFD);
}

// Keys before the next size change stay queued.
key_event scripted_keys::wait_news() {
    for (auto it = queue.begin(); it != queue.end(); ++it)
        if (it->ch == 0xFF && it->scan == 0xFF) {
            queue.erase(it);
            return key_event::resized;
        }
    if (ended_is_input_end) return key_event::ended;
    throw key_script_ran_out();
}

scripted_keys& use_scripted_keys() {
    auto* k = new scripted_keys;
    install_keys(k);
    return *k;
}

void scripted_keys::push_text(const char* text) {
    for (; *text; ++text) {
        if (*text == '\r')
            push(13, 28);
        else
            push(static_cast<uint8_t>(*text), 0);
    }
}

}  // namespace dz::platform
