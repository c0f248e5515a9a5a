#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

#include "runtime/data/record/engine_wait.h"
#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz::sqlite {

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct busy_state {
    std::optional<engine_wait> wait;  // from the first busy moment of a call to its end
    clock::time_point since;          // this statement's wait
    record_lock_file* announced = nullptr;  // where the wait is announced, until the call ends
};
busy_state busy;

// Short sleeps first: writers hold the database for moments.
constexpr milliseconds STEPS[] = {milliseconds(1),  milliseconds(2),  milliseconds(5),  milliseconds(10),
                                  milliseconds(15), milliseconds(20), milliseconds(25), milliseconds(50)};

// SQLite asks again after every refusal; `count` starts at 0 for each statement's wait.
int on_busy(void* locks, int count) {
    const auto now = clock::now();
    if (count == 0) busy.since = now;
    if (locks && !busy.announced) {
        busy.announced = static_cast<record_lock_file*>(locks);
        busy.announced->announce_waiting(true);
    }
    if (!busy.wait) busy.wait.emplace();
    const auto left = milliseconds(state().busy_limit_ms) - (now - busy.since);
    if (left <= clock::duration::zero()) return 0;  // status 85
    if (!busy.wait->go_on()) return 0;              // left with Esc: status 85 too
    clock::duration step = STEPS[std::min<size_t>(static_cast<size_t>(count), std::size(STEPS) - 1)];
    step = std::min(step, left);
    if (const auto notice = busy.wait->until_notice(); notice > clock::duration::zero())
        step = std::min(step, notice);
    std::this_thread::sleep_for(step);
    return busy.wait->go_on() ? 1 : 0;
}

}  // namespace

void wait_when_busy(sqlite3* db, record_lock_file* locks) { sqlite3_busy_handler(db, on_busy, locks); }

busy_wait_end::~busy_wait_end() {
    busy.wait.reset();
    if (busy.announced) busy.announced->announce_waiting(false);
    busy.announced = nullptr;
}

}  // namespace dz::sqlite
