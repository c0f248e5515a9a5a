// Clicks and the wheel as the keys a user would have typed: a screen part that waits for a
// key names, in a click map, which keys a click on each of its places stands for, and reads
// its key with get_key(map). A click there comes back as those keys, one a call; any other
// click, and every click while get_key() reads without a map, is swallowed.
#pragma once
#include <cstdint>

namespace dz {

struct window;

// The places of one waiting screen part, in the current window when the map was made
// (1-based window rows and columns, as drawing takes them).
class click_map {
public:
    click_map();
    // Forgets the places and the wheel (the part is about to name them again).
    void clear();
    // A left click on width cells from (row, col) types key count times, then `then` (0:
    // nothing more). Places beyond the map's room are left out.
    void add(int16_t row, int16_t col, int16_t width, int16_t key, int16_t count = 1, int16_t then = 0);
    // A notch of the wheel anywhere on the screen: up_key for up, down_key for down.
    void wheel(int16_t up_key, int16_t down_key);

    // The keys a mouse report at the 0-based screen cell stands for, written to keys (at most
    // max); their number, 0 when it stands for none. button and press as the keyboard reports.
    int keys_of(uint8_t button, bool press, int16_t row, int16_t col, int16_t* keys, int max) const;

private:
    struct place {
        int16_t row, col, width, key, count, then;
    };
    static constexpr int MAX_PLACES = 16;
    place places_[MAX_PLACES];
    int count_ = 0;
    int16_t wheel_up_ = 0, wheel_down_ = 0;
    const window* win_;
};

// Composes, waits for a key and returns its code, as get_key() does; a click on one of the
// map's places (or a notch of the wheel the map takes) comes back as its keys.
int16_t get_key(const click_map& clicks);

}  // namespace dz
