#include "runtime/screen/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/platform/display.h"
#include "runtime/screen/clicks.h"
#include "runtime/screen/draw.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"

namespace dz {

void status_line(const char* text) {
    if (!current_window || !text) return;
    int16_t compose = status_row_ensure(current_window);
    win_hline(0, 1, 5, 80, ' ');
    bool highlight = false;
    int16_t col = 2;
    for (const char* p = text; col <= 80 && *p; ++p) {
        if (*p == '^') {
            highlight = !highlight;
        } else if (*p == '>') {
            auto length = static_cast<int16_t>(std::strlen(p));
            // The tail is a format of its own, as every win_puts text is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            win_puts(0, static_cast<int16_t>(81 - length), 2, p + 1);
#pragma GCC diagnostic pop
            break;
        } else {
            win_putc(0, col, highlight ? 2 : 5, static_cast<uint8_t>(*p));
            ++col;
        }
    }
    if (compose) screen_update();
}

void beep() {
    screen_update();
    platform::video().bell();
}

int16_t pause_message(const char* format, ...) {
    win_open(24, 1, 1, 80);
    win_hline(1, 1, 6, 80, ' ');
    va_list args;
    va_start(args, format);
    char message[text_buffer_size];
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::memcpy(text_buffer, message, sizeof message);
    win_put_field(1, 2, 6, 64, text_buffer);
    win_puts(1, 66, 6, "CR to Continue ");
    beep();
    click_map clicks;
    clicks.add(1, 1, 80, KEY_ENTER);  // a click on the message is Enter
    while (get_key(clicks) != KEY_ENTER) {
    }
    std::fflush(stdout);
    win_close();
    return 1;
}

}  // namespace dz
