#include "runtime/screen/clicks.h"

#include "runtime/platform/keyboard.h"
#include "runtime/screen/window.h"

namespace dz {

click_map::click_map() : places_{}, win_(current_window) {}

void click_map::clear() {
    count_ = 0;
    wheel_up_ = wheel_down_ = 0;
}

void click_map::add(int16_t row, int16_t col, int16_t width, int16_t key, int16_t count, int16_t then) {
    if (count_ >= MAX_PLACES || width <= 0) return;
    places_[count_++] = {row, col, width, key, count, then};
}

void click_map::wheel(int16_t up_key, int16_t down_key) {
    wheel_up_ = up_key;
    wheel_down_ = down_key;
}

int click_map::keys_of(uint8_t button, bool press, int16_t row, int16_t col, int16_t* keys, int max) const {
    if (!press || max <= 0) return 0;
    if (button == platform::mouse::WHEEL_UP || button == platform::mouse::WHEEL_DOWN) {
        const int16_t key = button == platform::mouse::WHEEL_UP ? wheel_up_ : wheel_down_;
        if (key == 0) return 0;
        keys[0] = key;
        return 1;
    }
    // The map speaks for its window only while that window is on top, where nothing covers it.
    if (button != platform::mouse::LEFT || win_ == nullptr || win_ != current_window) return 0;
    const int16_t r = static_cast<int16_t>(row - win_->screen_row + 1);
    const int16_t c = static_cast<int16_t>(col - win_->screen_col + 1);
    if (r < 1 || r > win_->rows || c < 1 || c > win_->row_bytes / 2) return 0;
    for (int i = 0; i < count_; ++i) {
        const place& p = places_[i];
        if (r != p.row || c < p.col || c >= p.col + p.width) continue;
        int n = 0;
        for (int k = 0; k < p.count && n < max; ++k) keys[n++] = p.key;
        if (p.then != 0 && n < max) keys[n++] = p.then;
        return n;
    }
    return 0;
}

}  // namespace dz
