// A wait inside an engine said aloud: the engine keeps an engine_wait for as long as it
// waits (for a record lock, for another writer's lock on the file) and checks it between
// attempts; once the wait has lasted half a second the hook of btrv_set_wait_hook hears
// true, and false when the wait ends. Header-only, so every engine library has it
// without linking the layers above.
#pragma once
#include <chrono>

#include "runtime/data/record/btrv.h"

namespace dz {

// The hook btrv_set_wait_hook installed (one per process).
inline btrv_wait_hook& installed_wait_hook() {
    static btrv_wait_hook hook = nullptr;
    return hook;
}

class engine_wait {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds NOTICE_AFTER{500};

    engine_wait() : start_(clock::now()) {}
    ~engine_wait() {
        // The hook that heard true hears false, even if another was installed meanwhile.
        if (told_) told_(false);
    }
    engine_wait(const engine_wait&) = delete;
    engine_wait& operator=(const engine_wait&) = delete;

    // Tells the hook once the half second has passed; true from then on.
    bool check() {
        if (!noticed_ && clock::now() - start_ >= NOTICE_AFTER) tell();
        return noticed_;
    }
    // Tells the hook now: for a wait that timed its first half second itself.
    void tell() {
        if (noticed_) return;
        noticed_ = true;
        told_ = installed_wait_hook();
        if (told_) told_(true);
    }
    // How long until check tells the hook (zero once it has).
    clock::duration until_notice() const {
        const auto left = NOTICE_AFTER - (clock::now() - start_);
        return noticed_ || left < clock::duration::zero() ? clock::duration::zero() : left;
    }
    clock::duration elapsed() const { return clock::now() - start_; }

private:
    clock::time_point start_;
    bool noticed_ = false;
    btrv_wait_hook told_ = nullptr;
};

}  // namespace dz
