// A wait inside an engine said aloud and left on request: the engine keeps an engine_wait
// for as long as it waits (for a record lock, for another writer's lock on the file, for
// the server's answer) and asks it between attempts, at least every ASK_EVERY. Once the
// wait has lasted half a second the hook of btrv_set_wait_hook hears it begin, then hears
// it go on at every ask, and its end; when the hook answers false the wait is over and the
// engine gives it up. Header-only, so every engine library has it without linking the
// layers above.
#pragma once
#include <chrono>
#include <string>

#include "runtime/data/record/btrv.h"

namespace dz {

// Where the hook btrv_set_wait_hook installed is kept (one per process): an engine loaded
// as a module is pointed at the program's slot when it starts (engine_module.h).
inline btrv_wait_hook*& wait_hook_slot() {
    static btrv_wait_hook own = nullptr;
    static btrv_wait_hook* slot = &own;
    return slot;
}
inline btrv_wait_hook& installed_wait_hook() { return *wait_hook_slot(); }

class engine_wait {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds NOTICE_AFTER{500};
    // How long a told wait may go without asking the hook: Esc is heard within this.
    static constexpr std::chrono::milliseconds ASK_EVERY{50};

    explicit engine_wait(wait_cause cause = wait_cause::record) : start_(clock::now()), cause_(cause) {}
    ~engine_wait() {
        // The hook that heard the wait begin hears it end, even if another was installed meanwhile.
        if (told_) told_({wait_phase::ends, cause_, holder_.c_str()});
    }
    engine_wait(const engine_wait&) = delete;
    engine_wait& operator=(const engine_wait&) = delete;

    // False once the user asked to stop waiting. Tells the hook once the half second has
    // passed, and asks it on every call from then on.
    bool go_on() {
        if (stopped_) return false;
        if (!noticed_) {
            if (clock::now() - start_ < NOTICE_AFTER) return true;
            noticed_ = true;
            told_ = installed_wait_hook();
            if (told_ && !told_({wait_phase::begins, cause_, holder_.c_str()})) stopped_ = true;
            return !stopped_;
        }
        if (told_ && !told_({wait_phase::goes_on, cause_, holder_.c_str()})) stopped_ = true;
        return !stopped_;
    }
    // Who holds what is waited for, as far as the engine can tell; heard from the next ask.
    void set_holder(std::string holder) { holder_ = std::move(holder); }

    bool noticed() const { return noticed_; }
    bool stopped() const { return stopped_; }
    // How long until go_on tells the hook (zero once it has).
    clock::duration until_notice() const {
        const auto left = NOTICE_AFTER - (clock::now() - start_);
        return noticed_ || left < clock::duration::zero() ? clock::duration::zero() : left;
    }
    // How long the engine may sleep before it asks again.
    clock::duration until_ask() const { return noticed_ ? clock::duration(ASK_EVERY) : until_notice(); }
    clock::duration elapsed() const { return clock::now() - start_; }

private:
    clock::time_point start_;
    wait_cause cause_;
    std::string holder_;
    bool noticed_ = false;
    bool stopped_ = false;
    btrv_wait_hook told_ = nullptr;
};

}  // namespace dz
