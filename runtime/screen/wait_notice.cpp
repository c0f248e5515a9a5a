#include "runtime/screen/wait_notice.h"

#include "runtime/screen/draw.h"
#include "runtime/screen/window.h"

namespace dz {
namespace {

constexpr int16_t MESSAGE_ATTR = 6;

struct notice_state {
    window* shown = nullptr;  // the notice's own window while it stands
} state;

}  // namespace

void wait_notice_show(const char* text) {
    if (!state.shown) {
        if (!current_window) return;
        win_open(24, 1, 1, 80);
        state.shown = current_window;
    }
    win_hline(1, 1, MESSAGE_ATTR, 80, ' ');
    win_put_field(1, 2, MESSAGE_ATTR, 78, text);
    screen_update();
}

void wait_notice_clear() {
    if (!state.shown) return;
    // Only the notice is closed: a wait opens no window of its own between show and clear.
    if (current_window == state.shown) {
        win_close();
        screen_update();
    }
    state.shown = nullptr;
}

void wait_notice_reset() { state = notice_state{}; }

}  // namespace dz
